#pragma once
// Finding the Black Ops II folder in Steam's libraries, so that the player can paste it into
// Plutonium's setup. The search only reads.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"

namespace zorvane {

using Path = platform::Path;

inline constexpr std::string_view bo2_folder_name = "Call of Duty Black Ops II";

// Every Black Ops II folder found, in search order, each once.
std::vector<Path> find_bo2_folders();
// The first folder found that Plutonium can be given, in the form to offer for its settings; the
// first one found, not nameable, when it can be given none.
struct Bo2FolderFound {
    // As Plutonium, a Windows program in the Wine prefix of its folder, names it (Z:\home\me\...,
    // or Wine's \\?\unix\home\me\... when no drive of that prefix leads to it); as a path here
    // when there is no prefix to ask, or when no Windows name reaches it.
    std::string folder;
    // False when a name in its path holds a backslash, which every Windows program reads as a break
    // between two names: offered as it is, it would name another folder.
    bool nameable = true;

    bool operator==(const Bo2FolderFound&) const = default;
};
std::optional<Bo2FolderFound> first_bo2_folder_for_plutonium(const Path& plutonium_folder);
// What the player is told instead of a folder Plutonium can't be given, and what to do.
std::string unnameable_folder_text(const std::string& folder);

// The roots ZORVANE_BO2_SEARCH names, split as PATH is split here (at ':'; an empty piece is the
// empty path); none when it is unset or empty.
std::optional<std::vector<Path>> search_roots_from_environment();
// The Steam folder: ~/.steam/steam when it exists, else ~/.local/share/Steam; none without HOME.
std::optional<Path> steam_path_from_registry();
// The built-in roots as Windows lists them: the Steam folder, the two Program Files folders, then
// five roots on each fixed drive. This system has none of those folders, so only the Steam
// folder is searched here (windows_roots false).
std::vector<Path> builtin_steam_roots(const std::optional<Path>& steam_folder, bool windows_roots,
                                      std::span<const char> fixed_drives);
// The library folders a libraryfolders.vdf names, in file order.
std::vector<Path> vdf_library_paths(std::string_view text);
// zone/all/zm_transit.ff inside the folder is a file (links followed).
bool has_tranzit_zone(const Path& folder);

// The shell's clipboard: puts the text there and answers whether it worked.
using ClipboardFn = std::function<bool(const std::string& text)>;
bool copy_to_clipboard(const ClipboardFn& clipboard, const std::string& text);
std::string copied_folder_text(bool copied, const std::string& folder);

}  // namespace zorvane
