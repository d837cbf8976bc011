#include "platform/wine_paths.hpp"

#include <algorithm>
#include <vector>

#include "platform/system.hpp"

namespace zorvane::platform {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_prefix_folder(const Path& folder) { return is_folder(folder / "drive_c") && is_folder(folder / "dosdevices"); }

std::optional<Path> prefix_above(Path folder) {
    folder = folder.lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();
    while (true) {
        Path parent = folder.parent_path();
        if (parent.empty() || parent == folder) return std::nullopt;
        folder = std::move(parent);
        if (is_prefix_folder(folder)) return folder;
    }
}

// The names of a path, without its root and without empty names.
std::vector<std::string> names_of(const Path& path) {
    std::vector<std::string> names;
    for (const auto& part : path.relative_path()) {
        if (!part.empty()) names.push_back(part.native());
    }
    return names;
}

// The parts of a Windows path after its drive, with "." dropped and ".." taking off the part before
// it, as Windows reads them.
std::vector<std::string> windows_parts(std::string_view rest) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::optional<Path> enclosing_wine_prefix(const Path& folder) {
    if (auto prefix = prefix_above(folder)) return prefix;
    // A folder reached through a link may still lie in a prefix where the link leads.
    if (auto real = platform::canonical(folder); real && *real != folder) return prefix_above(*real);
    return std::nullopt;
}

std::optional<Path> default_wine_prefix() {
    if (auto named = env_var("WINEPREFIX"); named && !named->empty() && Path(*named).is_absolute()) return Path(*named);
    if (auto home = env_var("HOME"); home && !home->empty()) return Path(*home) / ".wine";
    return std::nullopt;
}

std::optional<Path> wine_prefix_of(const Path& folder) {
    if (auto prefix = enclosing_wine_prefix(folder)) return prefix;
    return default_wine_prefix();
}

std::optional<Path> wine_path_to_host(const std::optional<Path>& prefix, std::string_view text) {
    const bool drive_form = text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':' &&
                            (text.size() == 2 || text[2] == '\\' || text[2] == '/');
    if (!drive_form) {
        if (text.starts_with('\\')) return std::nullopt;
        return Path(std::string(text));
    }
    if (!prefix) return std::nullopt;
    auto link = find_ignoring_case(*prefix / "dosdevices", std::string{ascii_lower(text[0]), ':'});
    if (!link || !*link) return std::nullopt;
    auto root = platform::canonical(**link);
    if (!root || !is_folder(*root)) return std::nullopt;

    Path out = *root;
    bool matching = true;
    for (const auto& part : windows_parts(text.substr(2))) {
        if (matching) {
            if (auto found = find_ignoring_case(out, part); found && *found) {
                out = **found;
                continue;
            }
            // Nothing below a missing part can match either.
            matching = false;
        }
        out /= part;
    }
    return out;
}

std::optional<std::string> host_path_to_wine(const Path& prefix, const Path& folder) {
    const Path real = platform::canonical(folder).value_or(folder.lexically_normal());
    if (!real.is_absolute()) return std::nullopt;
    const std::vector<std::string> names = names_of(real);
    auto entries = list_folder(prefix / "dosdevices");
    if (!entries) return std::nullopt;
    std::sort(entries->begin(), entries->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });

    std::optional<char> best_drive;
    std::size_t best_length = 0;
    for (const auto& entry : *entries) {
        // Only drive links: "c::" and the like name raw devices.
        if (entry.name.size() != 2 || !is_ascii_letter(entry.name[0]) || entry.name[1] != ':') continue;
        auto target = platform::canonical(entry.path);
        if (!target || !is_folder(*target)) continue;
        const std::vector<std::string> target_names = names_of(*target);
        if (target_names.size() > names.size() || !std::equal(target_names.begin(), target_names.end(), names.begin()))
            continue;
        if (!best_drive || target_names.size() > best_length) {
            best_drive = ascii_upper(entry.name[0]);
            best_length = target_names.size();
        }
    }
    if (!best_drive) return std::nullopt;
    std::string text{*best_drive, ':', '\\'};
    for (std::size_t i = best_length; i < names.size(); ++i) {
        if (i > best_length) text += '\\';
        text += names[i];
    }
    return text;
}

}  // namespace zorvane::platform
