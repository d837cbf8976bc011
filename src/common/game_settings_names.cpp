/*
 * Both tests look for one exact element in the list, so a name that only contains the word, or
 * differs in case, does not count.
 */
#include "common/game_settings_names.hpp"

#include <algorithm>

namespace zorvane {

bool mentions_mod_settings(const std::vector<std::string>& names) {
    return std::ranges::find(names, "Embra") != names.end();
}

bool mentions_normal_settings(const std::vector<std::string>& names) {
    return std::ranges::find(names, "normal") != names.end();
}

}  // namespace zorvane
