/*
 * Tests how the app's folders are resolved. The app home and `plutonium_root` come from
 * environment variables, a saved folder choice or folders given directly. The tests also cover
 * moving items from the older app folder, the overlap test between two paths, the default folder
 * search and the fixed paths built from a context. Each case sets its variables with ScopedEnv and
 * its files in a TempDir. `plutonium_looked_up` is false in these cases only when a root was given
 * outright.
 */
#include <gtest/gtest.h>

#include "common/context.hpp"
#include "common/folder_choice.hpp"
#include "platform/system.hpp"
#include "support/fake_folders.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::test::make_folders;
using zorvane::test::make_plutonium_folder;
using zorvane::test::ScopedEnv;
using zorvane::test::TempDir;
using zorvane::test::write_text;

namespace {

void save_choice(const Path& app_home, const std::string& folder) {
    // The path goes into the JSON text as written, so a case can put a JSON escape sequence into
    // the saved value.
    write_text(app_home / "plutonium-folder.json", "{\n  \"path\": \"" + folder + "\"\n}\n");
}

}  // namespace

TEST(ResolveContext, EnvironmentRules) {
    TempDir dir;
    const std::string base = dir.path().string();
    // Under Wine the default root sits in the user's folder of the prefix, so the expected paths
    // depend on the current user name.
    const std::string wine_local = "/drive_c/users/" + platform::user_name() + "/AppData/Local/Plutonium";
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string app_home;
        std::string plutonium;
        bool looked_up;
    };
    // For the app home, a non-empty RUEL_APP_HOME is used as given; otherwise LOCALAPPDATA, even
    // empty, which gives relative paths; then an absolute XDG_DATA_HOME; then HOME/.local/share.
    // For the root, a non-empty RUEL_PLUTONIUM_ROOT is used even if missing; otherwise the root
    // lies beside LOCALAPPDATA, then in an absolute WINEPREFIX or HOME/.wine, then beside the data
    // folder.
    std::vector<Case> cases = {
        {"empty RUEL_APP_HOME counts as unset",
         {{"LOCALAPPDATA", base}, {"RUEL_APP_HOME", ""}},
         base + "/ai.zorvane.app",
         base + "/Plutonium",
         true},
        {"relative RUEL_APP_HOME is taken unchanged",
         {{"LOCALAPPDATA", base}, {"RUEL_APP_HOME", "rel/app"}},
         "rel/app",
         base + "/Plutonium",
         true},
        {"missing RUEL_PLUTONIUM_ROOT folder is still used",
         {{"LOCALAPPDATA", base}, {"RUEL_PLUTONIUM_ROOT", base + "/nowhere"}},
         base + "/ai.zorvane.app",
         base + "/nowhere",
         false},
        {"empty RUEL_PLUTONIUM_ROOT counts as unset",
         {{"LOCALAPPDATA", base}, {"RUEL_PLUTONIUM_ROOT", ""}},
         base + "/ai.zorvane.app",
         base + "/Plutonium",
         true},
        {"empty LOCALAPPDATA gives relative folders", {{"LOCALAPPDATA", ""}}, "ai.zorvane.app", "Plutonium", true},
        {"unset LOCALAPPDATA falls back to XDG_DATA_HOME",
         {{"XDG_DATA_HOME", base + "/xdg"}, {"HOME", "/home/p"}},
         base + "/xdg/ai.zorvane.app",
         "/home/p/.wine" + wine_local,
         true},
        {"then to HOME/.local/share",
         {{"HOME", base + "/home"}},
         base + "/home/.local/share/ai.zorvane.app",
         base + "/home/.wine" + wine_local,
         true},
        {"a relative XDG_DATA_HOME is ignored",
         {{"XDG_DATA_HOME", "rel"}, {"HOME", base + "/home"}},
         base + "/home/.local/share/ai.zorvane.app",
         base + "/home/.wine" + wine_local,
         true},
        {"Plutonium in the Wine prefix",
         {{"WINEPREFIX", base + "/pfx"}, {"HOME", base + "/home"}},
         base + "/home/.local/share/ai.zorvane.app",
         base + "/pfx" + wine_local,
         true},
        {"a relative WINEPREFIX counts as unset",
         {{"WINEPREFIX", "pfx"}, {"HOME", base + "/home"}},
         base + "/home/.local/share/ai.zorvane.app",
         base + "/home/.wine" + wine_local,
         true},
        {"LOCALAPPDATA wins over the prefix",
         {{"LOCALAPPDATA", base}, {"WINEPREFIX", base + "/pfx"}},
         base + "/ai.zorvane.app",
         base + "/Plutonium",
         true},
        {"without HOME or a prefix",
         {{"XDG_DATA_HOME", base + "/xdg"}},
         base + "/xdg/ai.zorvane.app",
         base + "/xdg/Plutonium",
         true},
    };
    for (const auto& c : cases) {
        ScopedEnv env(c.env);
        auto ctx = default_context();
        EXPECT_EQ(ctx.app_home.native(), c.app_home) << c.what;
        EXPECT_EQ(ctx.plutonium_root.native(), c.plutonium) << c.what;
        EXPECT_EQ(ctx.plutonium_looked_up, c.looked_up) << c.what;
        EXPECT_EQ(ctx.mod_edition, &built_in_edition());
    }
}

TEST(ResolveContext, GivenFoldersWinAndSkipTheMigration) {
    TempDir dir;
    ScopedEnv env(
        {{"LOCALAPPDATA", dir.path().string()}, {"RUEL_PLUTONIUM_ROOT", "/env/plu"}, {"RUEL_APP_HOME", "/env/app"}});
    write_text(dir / "ai.zorvane.ruel" / "log.txt", "old");
    // Given folders win over every variable, and the old app folder's log stays where it is.
    auto ctx = resolve_context(Path("/given/plu"), Path("/given/app"));
    EXPECT_EQ(ctx.plutonium_root, "/given/plu");
    EXPECT_EQ(ctx.app_home, "/given/app");
    EXPECT_FALSE(ctx.plutonium_looked_up);
    auto from_env = default_context();
    EXPECT_EQ(from_env.plutonium_root, "/env/plu");
    EXPECT_EQ(from_env.app_home, "/env/app");
    // An app home taken from RUEL_APP_HOME skips the move as well.
    EXPECT_TRUE(std::filesystem::exists(dir / "ai.zorvane.ruel" / "log.txt"));

    env.unset("RUEL_APP_HOME");
    default_context();
    // With the default app home, the old folder's log now appears in the new one.
    EXPECT_TRUE(std::filesystem::exists(dir / "ai.zorvane.app" / "log.txt"));
}

TEST(ResolveContext, SavedChoiceRules) {
    TempDir dir;
    ScopedEnv env({{"LOCALAPPDATA", dir.path().string()}});
    const Path app = dir / "ai.zorvane.app";
    const Path fallback = dir / "Plutonium";
    make_folders(app / "inside");
    make_folders(dir / "games" / "plu");  // no launcher: still taken
    write_text(dir / "a-file", "x");
    struct Case {
        std::string saved;
        Path expected;
    };
    // Only an existing absolute folder is taken, launcher or not, and it must not be, hold or lie
    // inside the app home. A file, a relative or missing path, or a path that holds a NUL once the
    // JSON is read falls back to the default, yet the lookup still counts as done.
    for (const auto& c :
         {Case{(dir / "games" / "plu").string(), dir / "games" / "plu"}, Case{app.string(), fallback},
          Case{(app / "inside").string(), fallback}, Case{dir.path().string(), fallback},
          Case{(dir / "a-file").string(), fallback}, Case{"games/plu", fallback},
          Case{(dir / "gone").string(), fallback}, Case{(dir / "games" / "plu").string() + "\\u0000/x", fallback}}) {
        save_choice(app, c.saved);
        auto ctx = default_context();
        EXPECT_EQ(ctx.plutonium_root, c.expected) << c.saved;
        EXPECT_TRUE(ctx.plutonium_looked_up) << c.saved;
    }
}

TEST(ResolveContext, ChoiceInTheOldFolderIsNotTakenOver) {
    TempDir dir;
    ScopedEnv env({{"LOCALAPPDATA", dir.path().string()}});
    make_folders(dir / "plu");
    // The old edition never kept the choice, so it stays behind: only the listed items move.
    save_choice(dir / "ai.zorvane.ruel", (dir / "plu").string());
    EXPECT_EQ(default_context().plutonium_root, dir / "Plutonium");
}

TEST(PathsOverlap, SameInsideAroundAndNeighbours) {
    TempDir dir;
    make_folders(dir / "A" / "B");
    make_folders(dir / "AB");
    std::filesystem::create_directory_symlink(dir / "A", dir / "link-to-A");
    EXPECT_TRUE(paths_overlap(dir / "A", dir / "A" / "B"));
    EXPECT_TRUE(paths_overlap(dir / "A" / "B", dir / "A"));
    EXPECT_TRUE(paths_overlap(dir / "A", dir / "A"));
    EXPECT_TRUE(paths_overlap(dir / "link-to-A" / "B", dir / "A"));
    // Links are resolved and whole components compared, so a trailing slash or a link still
    // overlaps, while "AB" beside "A" does not.
    EXPECT_TRUE(paths_overlap(dir / "A/", dir / "A" / "B"));
    EXPECT_FALSE(paths_overlap(dir / "AB", dir / "A"));
    // A relative path never overlaps an absolute one, while two paths that don't exist are
    // compared as written.
    EXPECT_FALSE(paths_overlap(dir / "A", Path("relative/A")));
    EXPECT_TRUE(paths_overlap(Path("/nonexistent/x"), Path("/nonexistent/x/y")));
}

TEST(DefaultFolders, FoundInTheWinePrefix) {
    TempDir dir;
    ScopedEnv env({{"WINEPREFIX", (dir / "pfx").string()}});
    const Path plutonium =
        dir / "pfx" / "drive_c" / "users" / platform::user_name() / "AppData" / "Local" / "Plutonium";
    EXPECT_EQ(default_plutonium_place(), plutonium);
    // A place counts as a folder of the game client only once it holds the launcher file.
    EXPECT_TRUE(default_plutonium_folders().empty());
    make_plutonium_folder(plutonium);
    EXPECT_EQ(default_plutonium_folders(), std::vector<Path>{plutonium});

    // Wine names the user's folder after USER, which may differ from the login name.
    env.set("USER", "alice");
    EXPECT_EQ(default_plutonium_place(),
              dir / "pfx" / "drive_c" / "users" / "alice" / "AppData" / "Local" / "Plutonium");
}

TEST(PathsOverlap, AnExistingFolderAndAMissingOneNeverOverlap) {
    TempDir dir;
    make_folders(dir / "A");
    std::filesystem::create_directory_symlink(dir / "A", dir / "link-to-A");
    // However the existing folder is spelled, the answer is the same.
    for (const Path& existing : {dir / "A", dir / "link-to-A", dir / "A/"}) {
        for (const Path& missing : {dir / "A" / "missing", existing / "missing", dir / "link-to-A" / "gone" / "deep"}) {
            EXPECT_FALSE(paths_overlap(existing, missing)) << existing << " " << missing;
            EXPECT_FALSE(paths_overlap(missing, existing)) << missing << " " << existing;
        }
    }
}

TEST(DefaultFolders, LauncherDecidesAndIsAFile) {
    TempDir dir;
    ScopedEnv env({{"LOCALAPPDATA", dir.path().string()}});
    EXPECT_EQ(default_app_home(), dir / "ai.zorvane.app");
    EXPECT_TRUE(default_plutonium_folders().empty());
    make_folders(dir / "Plutonium" / "bin" / "plutonium-launcher-win32.exe");
    // A folder at the launcher's path doesn't count.
    EXPECT_FALSE(has_plutonium_launcher(dir / "Plutonium"));
    std::filesystem::remove(dir / "Plutonium" / "bin" / "plutonium-launcher-win32.exe");
    make_plutonium_folder(dir / "Plutonium");
    EXPECT_EQ(default_plutonium_folders(), std::vector<Path>{dir / "Plutonium"});
}

TEST(LegacyLaunchNote, OnlyBesideAnAppFolderOfThatExactName) {
    TempDir dir;
    write_text(dir / "ai.zorvane.ruel" / "launch-args.json", "{}");
    AppContext ctx;
    ctx.app_home = dir / "ai.zorvane.app";
    // The old note is found only beside an app home of exactly the default name, case included,
    // and only when the note is a file.
    EXPECT_EQ(legacy_launch_note_path(ctx), dir / "ai.zorvane.ruel" / "launch-args.json");
    ctx.app_home = dir / "AI.ZORVANE.APP";
    EXPECT_FALSE(legacy_launch_note_path(ctx));

    TempDir other;
    make_folders(other / "ai.zorvane.ruel" / "launch-args.json");
    ctx.app_home = other / "ai.zorvane.app";
    EXPECT_FALSE(legacy_launch_note_path(ctx));
}

TEST(FolderLayout, FixedPaths) {
    AppContext ctx;
    ctx.app_home = "/app";
    ctx.plutonium_root = "/plu";
    // Every path sits at a fixed place under the app home or the root, and the mod folder is named
    // by the built-in edition's slot.
    const std::string slot = built_in_edition().slot;
    EXPECT_EQ(log_path(ctx), "/app/log.txt");
    EXPECT_EQ(busy_lock_path(ctx), "/app/busy.lock");
    EXPECT_EQ(launch_note_path(ctx), "/app/launch-args.json");
    EXPECT_EQ(downloads_path(ctx), "/app/downloads");
    EXPECT_EQ(set_aside_path(ctx), "/app/set-aside");
    EXPECT_EQ(storage_t6_path(ctx), "/plu/storage/t6");
    EXPECT_EQ(players_path(ctx), "/plu/storage/t6/players");
    EXPECT_EQ(mods_path(ctx), "/plu/storage/t6/mods");
    EXPECT_EQ(mod_folder_path(ctx), "/plu/storage/t6/mods/" + slot);
    EXPECT_EQ(mod_settings_path(ctx), "/plu/storage/t6/players/mods/" + slot + "/plutonium_zm.cfg");
    EXPECT_EQ(normal_settings_path(ctx), "/plu/storage/t6/players/plutonium_zm.cfg");
    EXPECT_EQ(plutonium_config_path(ctx), "/plu/config.json");
    EXPECT_EQ(launcher_path(ctx), "/plu/bin/plutonium-launcher-win32.exe");
}
