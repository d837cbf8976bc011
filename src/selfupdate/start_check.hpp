#pragma once
// The check made right before the app starts its new version. The game client's own start check is
// the one meant for this; the update takes it as a parameter so it never reaches up to that layer.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/app_error.hpp"

namespace zorvane {

// The new file, the running executable, the new version, the expected SHA-256 and the start
// arguments in; nothing, or a refusal whose message says why nothing was started.
using OwnUpdateStartCheck =
    std::function<Result<void>(const std::filesystem::path& new_file, const std::filesystem::path& exe,
                               const std::string& version, const std::string& sha256,
                               const std::vector<std::string>& args)>;

// What the update can check of its own: the file is the new version's name beside the executable,
// a plain file with the expected SHA-256, and the arguments are exactly "--finish-update" and a
// token of 1 to 64 letters or digits. Refuses "not_own_update".
Result<void> check_update_start_basics(const std::filesystem::path& new_file, const std::filesystem::path& exe,
                                       const std::string& version, const std::string& sha256,
                                       const std::vector<std::string>& args);

}  // namespace zorvane
