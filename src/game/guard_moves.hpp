#pragma once
// Moving things out of the game's reach without deleting anything: "nerk-out" moves the maker's
// offline-only files into a batch of the app folder's moved-out folder, "plugins-aside" moves the
// player's client plugins into a batch of its plugins-aside folder. Every move is on record in
// the batch's moved.json before it happens.
#include <expected>
#include <vector>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_local.hpp"

namespace zorvane {

Path moved_out_path(const AppContext& ctx);

// {"moved": 0, "message"} or {"moved", "to", "message"}; "game_running", "moved_out_linked",
// "move_out" or "move_out_partial" otherwise.
std::expected<Json, AppError> guard_move_nerk_out(const AppContext& ctx);
// {"moved": 0} or {"moved", "to"}; "game_running", "move_out" or "move_out_partial" otherwise.
std::expected<Json, AppError> guard_plugins_aside(const AppContext& ctx);

// Moves each unit into the existing batch folder, at its place below `root` (or its bare name),
// recording it first. The moved list, or "move_out_partial" naming every unit that stayed.
std::expected<std::vector<Moved>, AppError> move_into_folder(const std::vector<Path>& units, const Path& root,
                                                             const Path& batch);

// The first link on the way down from `base` to `path` (examined without following links), or
// `path` itself when there is none or the path doesn't lie below the base.
Path first_link_below(const Path& base, const Path& path);

// Whether the path is the folder or lies inside it: both resolved as far as they exist, then
// compared as text with full Unicode lower-casing, as the game's own file lookups ignore case.
bool is_same_or_inside(const Path& path, const Path& folder);

}  // namespace zorvane
