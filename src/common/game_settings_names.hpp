#pragma once
// Tests on a list of game settings file names, as the doctor gathers them: "Embra" names the mod's
// own settings file, "normal" the game's normal one.
#include <string>
#include <vector>

namespace zorvane {

// Whole, case-sensitive texts.
bool mentions_mod_settings(const std::vector<std::string>& names);
bool mentions_normal_settings(const std::vector<std::string>& names);

}  // namespace zorvane
