#pragma once
// Path comparisons the game client and the guard share: component by component, names exactly.
#include <optional>

#include "platform/fs.hpp"

namespace zorvane {

using Path = platform::Path;

// The components of `path` after `folder` when the path lies strictly inside the folder; none
// otherwise (also for the folder itself). A trailing separator on the folder says nothing.
std::optional<Path> path_below(const Path& path, const Path& folder);
// The path is the folder itself or lies inside it.
bool is_same_or_below(const Path& path, const Path& folder);
// Whether any component is "." or "..".
bool has_dot_components(const Path& path);

}  // namespace zorvane
