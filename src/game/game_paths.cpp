#include "game/game_paths.hpp"

#include <algorithm>

namespace zorvane {

namespace {

// After the folder's own components (an empty one from a trailing separator skipped): the position
// in `path`, or none when the path doesn't start with them.
std::optional<Path::iterator> after_folder(const Path& path, const Path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f) {
        if (f->empty()) continue;
        if (p == path.end() || *p != *f) return std::nullopt;
        ++p;
    }
    return p;
}

}  // namespace

std::optional<Path> path_below(const Path& path, const Path& folder) {
    auto at = after_folder(path, folder);
    if (!at) return std::nullopt;
    Path rest;
    for (auto p = *at; p != path.end(); ++p) {
        if (!p->empty()) rest /= *p;
    }
    if (rest.empty()) return std::nullopt;
    return rest;
}

bool is_same_or_below(const Path& path, const Path& folder) { return after_folder(path, folder).has_value(); }

bool has_dot_components(const Path& path) {
    return std::any_of(path.begin(), path.end(), [](const Path& part) { return part == ".." || part == "."; });
}

}  // namespace zorvane
