#include "platform/wine_paths.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/system.hpp"

namespace zorvane::platform {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_separator(char c) { return c == '\\' || c == '/'; }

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

// Wine compares a name with a folder's entries one UTF-16 unit at a time through its own upper-case
// table: one character against one ("ß" never matches "ss"), a character past the BMP only against
// itself. That table holds the simple upper case of a character only where lower-casing it gives
// the character back, so forms that share a capital with another letter keep their own: "ς" and
// "σ" both upper-case to "Σ", but only "σ" is found as "Σ"; likewise "µ", "ı", "ǅ" stay apart, and
// "ẞ", the Kelvin and Ohm signs (which only lower-case) never meet "ß", "k" or "ω". Bytes that are no
// UTF-8 match only the same bytes.
UChar32 wine_upper(UChar32 c) {
    if (c > 0xFFFF) return c;
    const UChar32 upper = u_toupper(c);
    return u_tolower(upper) == c ? upper : c;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    const auto* sa = reinterpret_cast<const std::uint8_t*>(a.data());
    const auto* sb = reinterpret_cast<const std::uint8_t*>(b.data());
    const auto la = static_cast<std::int64_t>(a.size());
    const auto lb = static_cast<std::int64_t>(b.size());
    std::int64_t i = 0;
    std::int64_t j = 0;
    while (i < la && j < lb) {
        const std::int64_t i0 = i;
        const std::int64_t j0 = j;
        UChar32 ca;
        UChar32 cb;
        U8_NEXT(sa, i, la, ca);
        U8_NEXT(sb, j, lb, cb);
        if (ca < 0 || cb < 0) {
            if (a.substr(i0, i - i0) != b.substr(j0, j - j0)) return false;
        } else if (wine_upper(ca) != wine_upper(cb)) {
            return false;
        }
    }
    return i == la && j == lb;
}

// The entry of `folder` Wine takes for `name`: the exact one, else one that differs only in case
// (the lowest by bytes of several, so the answer is stable).
std::optional<Path> find_entry(const Path& folder, const std::string& name) {
    Path exact = folder / name;
    if (entry_exists(exact)) return exact;
    auto entries = list_folder(folder);
    if (!entries) return std::nullopt;
    std::optional<std::string> best;
    for (const auto& entry : *entries) {
        if (same_name_ignoring_case(entry.name, name) && (!best || entry.name < *best)) best = entry.name;
    }
    if (!best) return std::nullopt;
    return folder / *best;
}

// The names between the slashes, empty ones left out.
std::vector<std::string> split_parts(std::string_view rest) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = rest.size();
        if (end > start) parts.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A character no Windows name holds: Windows refuses these in a name, and a program in the prefix
// can't open a folder whose name holds one (only Wine's own \\?\unix form reaches it).
bool refused_in_windows_names(char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::string_view(":*?\"<>|").find(c) != std::string_view::npos;
}

bool windows_can_hold(std::string_view name) {
    return std::none_of(name.begin(), name.end(), refused_in_windows_names);
}

// A name Windows writes only in another form: its reading of a path drops a dot or space at the
// end, so "BO2." reads as "BO2".
bool windows_reads_otherwise(std::string_view name) {
    return !windows_can_hold(name) || name.ends_with('.') || name.ends_with(' ');
}

bool is_dot_part(std::string_view part) { return part == "." || part == ".."; }

// The parts of a Windows path after its drive, as Windows and Wine read them: "." dropped, ".."
// taking off the part before it, a dot at the end of a part that a slash follows dropped, and the
// spaces and dots at the end of the last part dropped unless the path ends with a slash
// ("C:\Games\BO2. " is "C:\Games\BO2"; "C:\Games\BO2 \" keeps its space). The test for "." and
// ".." comes first, so "..." before a slash reads as the name "..", which steps nowhere: no folder
// has that name, and the path names none. None too for a name Windows can't hold.
std::optional<std::vector<std::string>> windows_parts(std::string_view rest) {
    const bool ends_with_slash = !rest.empty() && is_separator(rest.back());
    std::vector<std::string> names = split_parts(rest);
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string& part = names[i];
        const bool slash_follows = i + 1 < names.size() || ends_with_slash;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (part != ".") {
            if (slash_follows && part.back() == '.') part.pop_back();
            if (is_dot_part(part)) return std::nullopt;
            parts.push_back(std::move(part));
        }
    }
    if (!ends_with_slash && !parts.empty()) {
        std::string& last = parts.back();
        while (!last.empty() && (last.back() == ' ' || last.back() == '.')) last.pop_back();
        if (last.empty()) parts.pop_back();
    }
    if (!std::all_of(parts.begin(), parts.end(), windows_can_hold)) return std::nullopt;
    return parts;
}

// The parts of a verbatim path (\\?\, \??\), taken as written: Windows reads "." and ".." there
// as no name at all, so a path holding one names nothing.
std::optional<std::vector<std::string>> verbatim_parts(std::string_view rest, bool windows_names) {
    std::vector<std::string> parts = split_parts(rest);
    for (const auto& part : parts) {
        if (is_dot_part(part) || part.find('\0') != std::string::npos) return std::nullopt;
        if (windows_names && !windows_can_hold(part)) return std::nullopt;
    }
    return parts;
}

// Whatever the parts held, the path found lies in the folder it was looked up from: below `root`
// are only plain names (never ".", ".." or a NUL, which a call would cut the path at). Links are
// followed as Wine follows them, so only the names are judged.
bool stays_under(const Path& root, const Path& path) {
    auto at = path.begin();
    for (const auto& name : root) {
        if (at == path.end() || *at != name) return false;
        ++at;
    }
    return std::all_of(at, path.end(), [](const Path& name) {
        const std::string& text = name.native();
        return !text.empty() && !is_dot_part(text) && text.find('\0') == std::string::npos;
    });
}

// The parts looked up from `root` on: each found as Wine finds it; below a part that matches
// nothing, nothing can match, so the rest stays as written.
Path follow_parts(Path out, const std::vector<std::string>& parts) {
    bool matching = true;
    for (const auto& part : parts) {
        if (matching) {
            if (auto found = find_entry(out, part)) {
                out = std::move(*found);
                continue;
            }
            matching = false;
        }
        out /= part;
    }
    return out;
}

std::optional<Path> follow_parts_under(const Path& root, const std::optional<std::vector<std::string>>& parts) {
    if (!parts) return std::nullopt;
    Path found = follow_parts(root, *parts);
    if (!stays_under(root, found)) return std::nullopt;
    return found;
}

bool has_drive(std::string_view text) {
    return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':' &&
           (text.size() == 2 || is_separator(text[2]));
}

// "unix" in any letter case, alone or before a slash: the start of Wine's own name for a path here.
bool is_unix_root(std::string_view text) {
    if (text.size() < 4 || (text.size() > 4 && !is_separator(text[4]))) return false;
    return std::equal(text.begin(), text.begin() + 4, "unix", [](char a, char b) { return ascii_lower(a) == b; });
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

std::string wine_user_name() {
    if (auto user = env_var("USER"); user && !user->empty()) return *user;
    return user_name();
}

std::optional<Path> wine_path_to_host(const std::optional<Path>& prefix, std::string_view text) {
    // The verbatim forms skip Windows' reading of the parts: no dots or spaces are dropped.
    const bool verbatim = text.starts_with("\\\\?\\") || text.starts_with("\\??\\");
    if (verbatim) {
        text.remove_prefix(4);
        // Wine's own form takes every name a path here can have.
        if (is_unix_root(text)) return follow_parts_under(Path("/"), verbatim_parts(text.substr(4), false));
    }
    if (!has_drive(text)) {
        if (verbatim || !text.starts_with('/')) return std::nullopt;
        const Path here{std::string(text)};
        for (const auto& name : here.relative_path()) {
            if (!windows_can_hold(name.native())) return std::nullopt;
        }
        return here;
    }
    if (!prefix) return std::nullopt;
    auto link = find_ignoring_case(*prefix / "dosdevices", std::string{ascii_lower(text[0]), ':'});
    if (!link || !*link) return std::nullopt;
    auto root = platform::canonical(**link);
    if (!root || !is_folder(*root)) return std::nullopt;
    const std::string_view rest = text.substr(2);
    return follow_parts_under(*root, verbatim ? verbatim_parts(rest, true) : windows_parts(rest));
}

std::expected<std::string, NoWindowsForm> host_path_to_wine(const Path& prefix, const Path& folder) {
    const Path real = platform::canonical(folder).value_or(folder.lexically_normal());
    if (!real.is_absolute()) return std::unexpected(NoWindowsForm::no_drives);
    const std::vector<std::string> names = names_of(real);
    auto entries = list_folder(prefix / "dosdevices");
    if (!entries) return std::unexpected(NoWindowsForm::no_drives);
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
    // A name Windows can't hold, or reads as another ("BO2." as "BO2"), is reached only by Wine's own
    // name for a path here, which every prefix reads; so is a folder no drive leads to.
    if (best_drive && std::any_of(names.begin() + static_cast<std::ptrdiff_t>(best_length), names.end(),
                                  [](const std::string& name) { return windows_reads_otherwise(name); }))
        best_drive.reset();
    std::string text = best_drive ? std::string{*best_drive, ':', '\\'} : std::string("\\\\?\\unix\\");
    for (std::size_t i = best_drive ? best_length : 0; i < names.size(); ++i) {
        // A backslash inside a name would read as two names: no form names this folder.
        if (names[i].find('\\') != std::string::npos) return std::unexpected(NoWindowsForm::backslash);
        if (!text.ends_with('\\')) text += '\\';
        text += names[i];
    }
    return text;
}

}  // namespace zorvane::platform
