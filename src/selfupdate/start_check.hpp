#pragma once
// The check made right before the app starts its new version.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/app_error.hpp"

namespace zorvane {

// The new file, the running executable, the new version, the expected SHA-256 and the start
// arguments in; nothing, or a refusal whose message says why nothing was started. A parameter of
// the update, so tests can put a refusing check in its place.
using OwnUpdateStartCheck = std::function<Result<void>(
    const std::filesystem::path& new_file, const std::filesystem::path& exe, const std::string& version,
    const std::string& sha256, const std::vector<std::string>& args)>;

// The game client's start check for the app's own new version, in the shape the update calls.
Result<void> check_own_update_start_for(const std::filesystem::path& new_file, const std::filesystem::path& exe,
                                        const std::string& version, const std::string& sha256,
                                        const std::vector<std::string>& args);

}  // namespace zorvane
