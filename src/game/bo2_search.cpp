/*
 * Finds Black Ops II folders by turning a list of roots into Steam library folders, checking two
 * candidate places in each for the TranZit zone file, and then choosing the one to offer
 * Plutonium. The roots come from ZORVANE_BO2_SEARCH or from the Steam folder under HOME. When
 * Plutonium's folder has a Wine prefix, each found folder is turned into the name Plutonium would
 * see, and folders whose path holds a backslash are passed over.
 */
#include "game/bo2_search.hpp"

#include "common/file_utils.hpp"
#include "common/text.hpp"
#include "platform/system.hpp"
#include "platform/wine_paths.hpp"

namespace zorvane {

namespace {

// The root always comes first, so it is searched even when its libraryfolders.vdf is missing or
// unreadable. A listed library that repeats the root yields the same candidates, which
// find_bo2_folders counts once.
std::vector<Path> libraries_of(const Path& root) {
    std::vector<Path> libraries{root};
    if (auto text = platform::read_file(root / "steamapps" / "libraryfolders.vdf")) {
        auto listed = vdf_library_paths(*text);
        libraries.insert(libraries.end(), listed.begin(), listed.end());
    }
    return libraries;
}

std::string_view trim_line_end(std::string_view line) {
    // After the split at '\n', a file saved with CRLF line ends still has a '\r' at the end of
    // each line; only that one byte is removed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::optional<std::vector<Path>> search_roots_from_environment() {
    auto value = platform::env_var("ZORVANE_BO2_SEARCH");
    if (!value || value->empty()) return std::nullopt;
    std::vector<Path> roots;
    std::size_t start = 0;
    // The '<=' lets a trailing ':' give a last empty piece: "a::b:" gives a, the empty path, b and
    // the empty path. After the last piece, start is size + 1 and the loop ends.
    while (start <= value->size()) {
        std::size_t end = value->find(':', start);
        if (end == std::string::npos) end = value->size();
        roots.emplace_back(value->substr(start, end - start));
        start = end + 1;
    }
    return roots;
}

std::optional<Path> steam_path_from_registry() {
    auto home = platform::env_var("HOME");
    if (!home || home->empty()) return std::nullopt;
    Path steam = Path(*home) / ".steam" / "steam";
    // Only the first place is checked. The second is answered without looking; if that folder is
    // missing, the search simply finds nothing there.
    if (platform::metadata(steam)) return steam;
    return Path(*home) / ".local" / "share" / "Steam";
}

std::vector<Path> builtin_steam_roots(const std::optional<Path>& steam_folder, bool windows_roots,
                                      std::span<const char> fixed_drives) {
    std::vector<Path> roots;
    if (steam_folder) roots.push_back(*steam_folder);
    if (!windows_roots) return roots;
    roots.emplace_back("C:\\Program Files (x86)\\Steam");
    roots.emplace_back("C:\\Program Files\\Steam");
    for (char drive : fixed_drives) {
        const std::string base = std::string(1, drive) + ":\\";
        for (const char* name :
             {"SteamLibrary", "Steam", "Games\\Steam", "Games\\SteamLibrary", "Program Files (x86)\\Steam"})
            roots.emplace_back(base + name);
    }
    return roots;
}

std::vector<Path> vdf_library_paths(std::string_view text) {
    std::vector<Path> paths;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim_line_end(text.substr(start, end - start));
        start = end + 1;

        std::vector<std::string_view> pieces;
        std::size_t at = 0;
        // Splitting at every quote leaves the quoted strings and the gaps between them. Blank gaps
        // are dropped, so a line with "path", two tabs and then "D:\\Games" gives the pieces path
        // and D:\\Games. Pieces are not trimmed, so spaces inside the quotes are kept.
        while (at <= line.size()) {
            std::size_t quote = line.find('"', at);
            if (quote == std::string_view::npos) quote = line.size();
            std::string_view piece = line.substr(at, quote - at);
            if (!text::trim_white_space(piece).empty()) pieces.push_back(piece);
            at = quote + 1;
        }
        if (pieces.size() < 2 || text::trim_white_space(pieces[0]) != "path") continue;
        std::string folder;
        std::string_view value = pieces[1];
        for (std::size_t i = 0; i < value.size(); ++i) {
            folder += value[i];
            // A pair of backslashes in the file becomes one, so the text D:\\Games gives D:\Games.
            // A single backslash is kept as it is.
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
        }
        paths.emplace_back(folder);
    }
    return paths;
}

bool has_tranzit_zone(const Path& folder) {
    auto meta = platform::metadata(folder / "zone" / "all" / "zm_transit.ff");
    return meta && meta->is_file();
}

std::vector<Path> find_bo2_folders() {
    auto roots = search_roots_from_environment();
    // A variable that is set but empty also falls through to the built-in roots, because
    // search_roots_from_environment answers none for it.
    if (!roots) roots = builtin_steam_roots(steam_path_from_registry(), false, fixed_drive_letters(0));

    std::vector<Path> candidates;
    std::vector<std::string> taken;
    auto add = [&](const Path& candidate) {
        // Paths whose native text gives the same text::ascii_lower key count once, and the first
        // one keeps its place in the order. So a library reached from two roots is checked only
        // once.
        std::string key = text::ascii_lower(candidate.native());
        if (std::find(taken.begin(), taken.end(), key) != taken.end()) return;
        taken.push_back(std::move(key));
        candidates.push_back(candidate);
    };
    for (const auto& root : *roots) {
        for (const auto& library : libraries_of(root)) {
            add(library / "steamapps" / "common" / std::string(bo2_folder_name));
            add(library / std::string(bo2_folder_name));
        }
    }
    std::vector<Path> found;
    for (const auto& candidate : candidates) {
        if (has_tranzit_zone(candidate)) found.push_back(candidate);
    }
    return found;
}

std::optional<Bo2FolderFound> first_bo2_folder_for_plutonium(const Path& plutonium_folder) {
    auto found = find_bo2_folders();
    if (found.empty()) return std::nullopt;
    const auto prefix = platform::wine_prefix_of(plutonium_folder);
    if (!prefix) return Bo2FolderFound{os_text_lossy(found.front())};
    // A folder Plutonium can't be given doesn't hide one found after it that it can.
    for (const auto& folder : found) {
        auto windows = platform::host_path_to_wine(*prefix, folder);
        if (windows) return Bo2FolderFound{os_text_lossy(std::string_view(*windows))};
        // Only a backslash moves the search on to the next folder. Any other reason there is no
        // Windows form returns this folder as a host path, still marked nameable.
        if (windows.error() != platform::NoWindowsForm::backslash) return Bo2FolderFound{os_text_lossy(folder)};
    }
    // Every found folder had a backslash in its path, so the first one is answered as not
    // nameable.
    return Bo2FolderFound{os_text_lossy(found.front()), false};
}

std::string unnameable_folder_text(const std::string& folder) {
    return "The app found Black Ops II in " + folder +
           ", but Plutonium can't be given that folder: a name in its path holds a backslash, which Windows "
           "programs read as a break between two folders. Move the game folder, or rename the folder with the "
           "backslash, then choose it in Plutonium.";
}

bool copy_to_clipboard(const ClipboardFn& clipboard, const std::string& text) {
    // An empty function counts as a failed copy, and so does an exception it throws.
    if (!clipboard) return false;
    try {
        return clipboard(text);
    } catch (...) {
        return false;
    }
}

std::string copied_folder_text(bool copied, const std::string& folder) {
    if (copied) return "Copied. Paste it in Plutonium's setup.";
    return "Couldn't copy your game folder, so type it in Plutonium's setup: " + folder;
}

}  // namespace zorvane
