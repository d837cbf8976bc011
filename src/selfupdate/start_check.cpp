/*
 * Passes the five arguments of an update start, unchanged and in the same order, to the game
 * client's start check as one UpdateStart, and answers its result.
 */
#include "selfupdate/start_check.hpp"

#include "game/start_checks.hpp"

namespace zorvane {

Result<void> check_own_update_start_for(const std::filesystem::path& new_file, const std::filesystem::path& exe,
                                        const std::string& version, const std::string& sha256,
                                        const std::vector<std::string>& args) {
    return check_own_update_start(UpdateStart{new_file, exe, version, sha256, args});
}

}  // namespace zorvane
