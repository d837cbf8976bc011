/*
 * Works out where a command's two folders are and derives every fixed path from them.
 * resolve_context settles the app folder first, from the argument, RUEL_APP_HOME or the default
 * base (moving the old folder there), and only then the Plutonium folder, because the saved choice
 * is read from inside the app folder. Overlap checks compare paths part by part, canonical where
 * possible. Every other function joins fixed names onto one of the two roots held in the context.
 */
#include "common/context.hpp"

#include "common/path_helpers.hpp"

#include "common/folder_choice.hpp"
#include "platform/system.hpp"
#include "platform/wine_paths.hpp"

namespace zorvane {

namespace {

// A variable that counts only when set and not empty.
std::optional<std::string> non_empty_env(const std::string& name) {
    // Unset and set-but-empty both give nullopt, so an empty variable falls through to the next
    // rule.
    auto value = platform::env_var(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// Compares whole parts, not characters: {"a","b"} begins {"a","b","c"} but not {"a","bc"}, so a
// sibling whose name merely starts the same never counts as inside.
bool starts_with(const std::vector<std::string>& whole, const std::vector<std::string>& head) {
    if (head.size() > whole.size()) return false;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (whole[i] != head[i]) return false;
    }
    return true;
}

// The canonical form where it can be had; otherwise the path as written, marked so that it never
// matches a canonical one (on Windows the two differ by their verbatim prefix).
struct Located {
    std::vector<std::string> parts;
    bool resolved = false;
};

// When canonical fails, for example for a path that does not exist, the parts are kept as written
// and flagged unresolved.
Located locate(const Path& path) {
    auto canonical = platform::canonical(path);
    if (canonical) return {path_parts(*canonical), true};
    return {path_parts(path), false};
}

// Strips trailing '/' so that filename() sees the last folder: "/x/ai.zorvane.app//" becomes
// "/x/ai.zorvane.app", while "/" stays "/" because one character is always kept.
Path without_trailing_separators(Path path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return Path(text);
}

}  // namespace

Path local_data_base() {
    // LOCALAPPDATA is read without non_empty_env, so it is taken even when empty; XDG_DATA_HOME
    // must also be absolute to count.
    if (auto local = platform::env_var("LOCALAPPDATA")) return Path(*local);
    // Where Windows has LOCALAPPDATA, this system keeps per-user data; never the working folder.
    if (auto xdg = non_empty_env("XDG_DATA_HOME"); xdg && is_full_path(*xdg)) return Path(*xdg);
    if (auto home = non_empty_env("HOME")) return Path(*home) / ".local" / "share";
    return Path(".");
}

Path default_app_home() { return local_data_base() / app_folder_name; }

Path window_data_folder() {
    if (auto folder = non_empty_env("WEBVIEW2_USER_DATA_FOLDER")) return Path(*folder);
    return default_app_home() / "EBWebView";
}

bool has_plutonium_launcher(const Path& folder) {
    auto meta = platform::metadata(folder / "bin" / "plutonium-launcher-win32.exe");
    return meta && meta->is_file();
}

Path default_plutonium_place() {
    if (auto local = platform::env_var("LOCALAPPDATA")) return Path(*local) / default_plutonium_folder_name;
    // Without LOCALAPPDATA the Wine prefix decides; with no prefix at all the default data base is
    // used.
    const std::optional<Path> prefix = platform::default_wine_prefix();
    if (!prefix) return local_data_base() / default_plutonium_folder_name;
    return *prefix / "drive_c" / "users" / platform::wine_user_name() / "AppData" / "Local" /
           default_plutonium_folder_name;
}

// Gives at most one folder, and only when the launcher file is found there.
std::vector<Path> default_plutonium_folders() {
    Path folder = default_plutonium_place();
    if (has_plutonium_launcher(folder)) return {folder};
    return {};
}

bool is_full_path(const Path& path) { return path.is_absolute(); }

bool paths_overlap(const Path& a, const Path& b) {
    Located la = locate(a);
    Located lb = locate(b);
    // A resolved and an unresolved path are never compared, since canonical parts and written
    // parts would not line up.
    if (la.resolved != lb.resolved) return false;
    // Either direction counts, so /a/b overlaps /a/b/c, and equal paths overlap too.
    return starts_with(la.parts, lb.parts) || starts_with(lb.parts, la.parts);
}

AppContext resolve_context(std::optional<Path> plutonium_folder, std::optional<Path> app_folder) {
    auto env_plutonium = non_empty_env("RUEL_PLUTONIUM_ROOT");
    auto env_app = non_empty_env("RUEL_APP_HOME");

    AppContext ctx;
    // Sources in order: the argument, then RUEL_APP_HOME, then the default base; only the last
    // moves the old folder, so a folder named explicitly is never touched.
    if (app_folder) {
        ctx.app_home = std::move(*app_folder);
    } else if (env_app) {
        ctx.app_home = Path(*env_app);
    } else {
        Path base = local_data_base();
        migrate_app_folder(base / old_app_folder_name, base / app_folder_name);
        ctx.app_home = base / app_folder_name;
    }

    if (plutonium_folder) {
        ctx.plutonium_root = std::move(*plutonium_folder);
        ctx.plutonium_looked_up = false;
    } else if (env_plutonium) {
        ctx.plutonium_root = Path(*env_plutonium);
        ctx.plutonium_looked_up = false;
    } else {
        // Read from the app folder just chosen, so this must follow it. The saved folder is used
        // only when absolute, an existing folder and not overlapping the app folder; otherwise the
        // default place is used even when it lacks the launcher.
        auto saved = saved_plutonium_folder(ctx.app_home);
        bool usable = false;
        if (saved && is_full_path(*saved)) {
            auto meta = platform::metadata(*saved);
            usable = meta && meta->is_folder() && !paths_overlap(*saved, ctx.app_home);
        }
        ctx.plutonium_root = usable ? *saved : default_plutonium_place();
        ctx.plutonium_looked_up = true;
    }
    ctx.mod_edition = &built_in_edition();
    return ctx;
}

AppContext default_context() { return resolve_context(std::nullopt, std::nullopt); }

Path log_path(const AppContext& ctx) { return ctx.app_home / "log.txt"; }
Path busy_lock_path(const AppContext& ctx) { return ctx.app_home / "busy.lock"; }
Path launch_note_path(const AppContext& ctx) { return ctx.app_home / "launch-args.json"; }

std::optional<Path> legacy_launch_note_path(const AppContext& ctx) {
    Path app = without_trailing_separators(ctx.app_home);
    // Only an app folder named exactly ai.zorvane.app has a legacy sibling: /x/ai.zorvane.app/
    // gives /x/ai.zorvane.ruel/launch-args.json.
    if (app.filename().native() != app_folder_name || !app.has_filename()) return std::nullopt;
    Path note = app.parent_path() / old_app_folder_name / "launch-args.json";
    auto meta = platform::metadata(note);
    if (!meta || !meta->is_file()) return std::nullopt;
    return note;
}

Path downloads_path(const AppContext& ctx) { return ctx.app_home / "downloads"; }
Path set_aside_path(const AppContext& ctx) { return ctx.app_home / "set-aside"; }
Path storage_t6_path(const AppContext& ctx) { return ctx.plutonium_root / "storage" / "t6"; }
Path players_path(const AppContext& ctx) { return storage_t6_path(ctx) / "players"; }
Path mods_path(const AppContext& ctx) { return storage_t6_path(ctx) / "mods"; }
// The mod folder and its settings path both use the edition's slot, so a change to slot moves
// both.
Path mod_folder_path(const AppContext& ctx) { return mods_path(ctx) / ctx.edition().slot; }
Path mod_settings_path(const AppContext& ctx) {
    return players_path(ctx) / "mods" / ctx.edition().slot / "plutonium_zm.cfg";
}
Path normal_settings_path(const AppContext& ctx) { return players_path(ctx) / "plutonium_zm.cfg"; }
Path plutonium_config_path(const AppContext& ctx) { return ctx.plutonium_root / "config.json"; }
Path launcher_path(const AppContext& ctx) { return ctx.plutonium_root / "bin" / "plutonium-launcher-win32.exe"; }

}  // namespace zorvane
