#pragma once
// Where things are: the Plutonium folder a command works on, the app's own folder, and the fixed
// layout of both.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/edition.hpp"
#include "platform/fs.hpp"

namespace zorvane {

using Path = platform::Path;

inline constexpr std::string_view app_folder_name = "ai.zorvane.app";
inline constexpr std::string_view old_app_folder_name = "ai.zorvane.ruel";
inline constexpr std::string_view default_plutonium_folder_name = "Plutonium";

struct AppContext {
    Path plutonium_root;
    Path app_home;
    // Always the one built-in edition; a pointer so that contexts can be assigned.
    const Edition* mod_edition = &built_in_edition();
    // True when plutonium_root came from the saved choice or the default place.
    bool plutonium_looked_up = false;

    const Edition& edition() const { return *mod_edition; }
};

// Never fails: every rule that cannot be met falls through to the next.
AppContext resolve_context(std::optional<Path> plutonium_folder, std::optional<Path> app_folder);
AppContext default_context();

// The base of the default folders: LOCALAPPDATA when set (an empty value counts), else
// XDG_DATA_HOME, else $HOME/.local/share.
Path local_data_base();
// The base joined with ai.zorvane.app: no environment override and no migration.
Path default_app_home();
// The web view's own data: WEBVIEW2_USER_DATA_FOLDER when set and not empty, else EBWebView in the
// default app folder (not a moved one).
Path window_data_folder();
// Where Plutonium lives when nothing names another folder: LOCALAPPDATA/Plutonium when LOCALAPPDATA
// is set; otherwise in the local application data of the Wine prefix Plutonium runs in,
// drive_c/users/<user>/AppData/Local/Plutonium under WINEPREFIX (a full path), else under
// $HOME/.wine, <user> named as Wine names it (USER, else the login name); without either, the base
// of the default folders joined with Plutonium.
Path default_plutonium_place();
// The default Plutonium folder when Plutonium's launcher is in it; otherwise empty.
std::vector<Path> default_plutonium_folders();
// Whether folder/bin/plutonium-launcher-win32.exe is a file (links followed).
bool has_plutonium_launcher(const Path& folder);
// Whether a path names one place without regard to the working folder: an absolute path.
bool is_full_path(const Path& path);
// Whether two folders are the same or one lies inside the other: two existing folders by their
// canonical forms, two that cannot be resolved as written; one of each never overlaps.
bool paths_overlap(const Path& a, const Path& b);

Path log_path(const AppContext& ctx);
Path busy_lock_path(const AppContext& ctx);
Path launch_note_path(const AppContext& ctx);
// The old edition folder's launch-args.json beside the app folder, only when it is a file and the
// app folder's last name is exactly ai.zorvane.app.
std::optional<Path> legacy_launch_note_path(const AppContext& ctx);
Path downloads_path(const AppContext& ctx);
Path set_aside_path(const AppContext& ctx);
Path storage_t6_path(const AppContext& ctx);
Path players_path(const AppContext& ctx);
Path mods_path(const AppContext& ctx);
Path mod_folder_path(const AppContext& ctx);
Path mod_settings_path(const AppContext& ctx);
Path normal_settings_path(const AppContext& ctx);
Path plutonium_config_path(const AppContext& ctx);
Path launcher_path(const AppContext& ctx);

}  // namespace zorvane
