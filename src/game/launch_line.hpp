#pragma once
// Play's launch line: the line under config.json's "launchArgs" -> "t6zm" that makes the game load
// the mod, a note (launch-args.json in the app folder) of what was there before, and the restore
// that puts the player's value back while the line is still the app's.
#include <expected>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"

namespace zorvane {

// "+set fs_game mods/{folder}", " +set logfile 1" unless the old line has a logfile token, then the
// old line's tokens without its own fs_game settings.
std::string make_launch_line(std::string_view folder_name, std::string_view old_line);

// Notes the former "launchArgs" and puts the mod's line in config.json. A note left behind is
// restored first.
std::expected<void, AppError> set_launch_line(const AppContext& ctx);

// Writes config.json compact, through a unique sibling renamed over it. A config.json the player
// keeps as a link stays one: the file it leads to is written, through a sibling of that file. The
// siblings earlier writers of this process, or of one that has ended, left behind are removed.
std::expected<void, AppError> write_plutonium_config(const Path& config, const Json& object);

// The object with the key taken out and its last key moved into the key's place (the other keys
// keep their order). An object without the key comes back unchanged.
Json remove_key_moving_last(const Json& object, std::string_view key);

// Puts back what one note recorded, when config.json still holds the app's line; the note is
// gone afterwards. False when there was no note to read.
std::expected<bool, AppError> restore_launch_note(const AppContext& ctx, const Path& note);
// The older edition's note, then the app folder's. True when either was handled.
std::expected<bool, AppError> restore_launch_line(const AppContext& ctx);
// The app folder's note, or the older edition's, is a regular file.
bool launch_note_exists(const AppContext& ctx);

}  // namespace zorvane
