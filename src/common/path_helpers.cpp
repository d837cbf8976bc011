/*
 * Splits path texts into parts and builds the comparisons and prefix tests on those parts:
 * lies_inside rests on path_inside, which rests on path_below, and each comparison takes its parts
 * from path_parts. Canonical forms come from platform::canonical, tried on the whole path and then
 * on each ancestor in turn.
 */
#include "common/path_helpers.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace zorvane {

std::vector<std::string> path_parts(const platform::Path& path) {
    const std::string& text = path.native();
    std::vector<std::string> out;
    // The root marker goes in first, so for an absolute path out is never empty and a "." right
    // after the root is dropped like any later one.
    if (!text.empty() && text.front() == '/') out.emplace_back("/");
    std::size_t start = 0;
    // Using <= takes the part after the last separator too. For "a//b/": parts "a", "", "b", ""
    // are cut, the two empty ones drop out, and the loop ends when start reaches 6.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        // A "." is kept only as the very first part of a relative path, where out is still empty.
        if (!part.empty() && !(part == "." && !out.empty())) out.push_back(std::move(part));
        start = end + 1;
    }
    return out;
}

bool paths_equal(const platform::Path& a, const platform::Path& b) {
    // The plain text test comes first, so equal texts are never split.
    return a.native() == b.native() || path_parts(a) == path_parts(b);
}

std::optional<platform::Path> path_below(const platform::Path& path, const platform::Path& folder) {
    const auto whole = path_parts(path);
    const auto head = path_parts(folder);
    if (head.size() > whole.size()) return std::nullopt;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (whole[i] != head[i]) return std::nullopt;
    }
    platform::Path rest;
    // The remaining parts are joined again; the folder itself leaves rest empty.
    for (std::size_t i = head.size(); i < whole.size(); ++i) rest /= whole[i];
    return rest;
}

std::optional<platform::Path> path_inside(const platform::Path& path, const platform::Path& folder) {
    auto rest = path_below(path, folder);
    if (!rest || rest->empty()) return std::nullopt;
    return rest;
}

bool lies_inside(const platform::Path& path, const platform::Path& folder) {
    auto rest = path_inside(path, folder);
    // The dot test uses platform::Path iteration on the remainder, not path_parts.
    return rest && !has_dot_components(*rest);
}

bool has_dot_components(const platform::Path& path) {
    return std::any_of(path.begin(), path.end(),
                       [](const platform::Path& part) { return part == ".." || part == "."; });
}

std::string with_forward_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

platform::Path canonicalize_existing_prefix(const platform::Path& path) {
    platform::Path ancestor = path;
    std::vector<platform::Path> missing;  // innermost first
    for (;;) {
        if (!ancestor.empty()) {
            if (auto resolved = platform::canonical(ancestor)) {
                platform::Path out = *resolved;
                // missing holds the innermost name first, so it is walked backwards. For
                // "/x/new/f.txt" with only /x existing: missing is {"f.txt", "new"}, giving
                // canonical("/x")/new/f.txt.
                for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
                return out;
            }
        }
        platform::Path parent = ancestor.parent_path();
        // The parent of a root is the root itself, which ends the climb.
        if (parent == ancestor || ancestor.empty()) return path;
        // A trailing separator gives an empty file name; it names the same folder.
        if (!ancestor.filename().empty()) missing.push_back(ancestor.filename());
        ancestor = std::move(parent);
    }
}

bool same_path_ignoring_case(const platform::Path& a, const platform::Path& b) {
    auto resolved = [](const platform::Path& p) {
        auto c = platform::canonical(p);
        // A path that can't be resolved is compared by its own text.
        return c ? c->native() : p.native();
    };
    return text::to_lower(resolved(a)) == text::to_lower(resolved(b));
}

}  // namespace zorvane
