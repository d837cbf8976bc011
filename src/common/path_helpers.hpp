#pragma once
// Small path functions that the files engine and the game client share: splitting a path into
// its parts, comparing paths, and canonical forms of paths that may not exist yet.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"

namespace zorvane {

// The parts of a path as the system splits it: the root as "/", then the names. Repeated and
// trailing separators say nothing and drop out, and so does a "." that isn't the first part.
std::vector<std::string> path_parts(const platform::Path& path);

// The same text, or else the same parts one by one.
bool paths_equal(const platform::Path& a, const platform::Path& b);

// The path with `folder` taken off its front, part by part; none when it doesn't start with it.
// The folder itself gives the empty path.
std::optional<platform::Path> path_below(const platform::Path& path, const platform::Path& folder);

// The same as path_below for a path strictly inside the folder; none for the folder itself.
std::optional<platform::Path> path_inside(const platform::Path& path, const platform::Path& folder);
// Strictly inside the folder by its text, with no "." or ".." part that could lead back out.
bool lies_inside(const platform::Path& path, const platform::Path& folder);
// Whether any part of the path is "." or "..".
bool has_dot_components(const platform::Path& path);
// A path text shown to the player with '/' for every '\'.
std::string with_forward_slashes(std::string text);

// The canonical form of a path that may not exist yet: its nearest existing ancestor resolved,
// the names below it appended unchanged. The path unchanged when no ancestor resolves.
platform::Path canonicalize_existing_prefix(const platform::Path& path);

// Whether two paths name the same file or folder: each resolved (or taken as it is when that
// fails), the texts compared after full Unicode lower-casing.
bool same_path_ignoring_case(const platform::Path& a, const platform::Path& b);

}  // namespace zorvane
