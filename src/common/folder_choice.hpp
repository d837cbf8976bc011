#pragma once
// The player's saved choice of the Plutonium folder, and the take-over of what an older edition
// kept in its folder beside the app folder.
#include <expected>
#include <optional>

#include "common/app_error.hpp"
#include "platform/fs.hpp"

namespace zorvane {

using Path = platform::Path;

// app folder/plutonium-folder.json
Path plutonium_choice_path(const Path& app_home);

// The saved choice; none for anything but a whole UTF-8 JSON object with a non-empty "path" text
// that holds no NUL.
std::optional<Path> saved_plutonium_folder(const Path& app_home);

// Tests and saves a new choice; none forgets it.
std::expected<void, AppError> set_plutonium_folder(const Path& app_home, const std::optional<Path>& folder);

// Moves the old edition's launch note, logs, set-aside and downloads into the new folder without
// ever replacing anything there. Never fails and never reports.
void migrate_app_folder(const Path& old_folder, const Path& new_folder);

}  // namespace zorvane
