/*
 * Checks how the app reads a Plutonium install built from fake folders in temporary directories.
 * It covers which files make a folder Plutonium or installed, which config.json contents set the
 * sign-in and game-folder flags, and how Windows and Wine-style game paths resolve through a
 * prefix's drives. It also covers when a folder can be named without a backslash, which running
 * processes count as the game, which wine on PATH decides the play label, and how the remembered
 * folder is written and reported. Each test builds its folders, then passes an AppContext from
 * context_for to the function under test.
 */
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "common/text.hpp"
#include "game/plutonium_state.hpp"
#include "platform/process.hpp"
#include "support/fake_folders.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using namespace zorvane::test;

namespace {

// Builds the context every test passes in: the Plutonium root, the app home where
// plutonium-seen.json is written, and whether the root was looked up rather than named. looked_up
// defaults to true; the GameProcesses test shows that with false, a running copy counts only
// through ZORVANE_TEST_ANY_GAME.
AppContext context_for(const Path& plutonium, const Path& app, bool looked_up = true) {
    AppContext ctx;
    ctx.plutonium_root = plutonium;
    ctx.app_home = app;
    ctx.plutonium_looked_up = looked_up;
    return ctx;
}

}  // namespace

// The two checks differ. is_plutonium_folder accepts either the launcher or the bootstrapper as a
// regular file, while installed needs the launcher itself. For example, a launcher that is a
// folder beside a bootstrapper file still makes the folder Plutonium through the bootstrapper, but
// leaves installed false.
TEST(PlutoniumFolder, LauncherOrBootstrapperAsRegularFiles) {
    TempDir dir;
    struct Case {
        const char* what;
        FakeLauncher launcher;
        bool bootstrapper;
        bool is_plutonium;
        bool installed;
    };
    for (const auto& c : {Case{"launcher", FakeLauncher::script_with_mark, false, true, true},
                          Case{"only the bootstrapper", FakeLauncher::missing, true, true, false},
                          Case{"launcher is a folder", FakeLauncher::folder, false, false, false},
                          Case{"launcher folder beside a bootstrapper", FakeLauncher::folder, true, true, false},
                          Case{"nothing", FakeLauncher::missing, false, false, false}}) {
        // A fresh folder per case, so a bootstrapper written for one case can't carry into the
        // next.
        TempDir plu;
        make_fake_plutonium(plu.path(), c.launcher);
        if (c.bootstrapper) write_text(plu / "bin" / "plutonium-bootstrapper-win32.exe", "MZ");
        EXPECT_EQ(is_plutonium_folder(plu.path()), c.is_plutonium) << c.what;
        EXPECT_EQ(plutonium_state(context_for(plu.path(), dir.path())).installed, c.installed) << c.what;
    }
    std::filesystem::create_symlink(dir / "elsewhere.exe", dir / "dangling");
    write_text(dir / "real.exe", "MZ");
    make_folders(dir / "linked" / "bin");
    // The launcher's name is a symbolic link whose target is a regular file.
    std::filesystem::create_symlink(dir / "real.exe", dir / "linked" / "bin" / "plutonium-launcher-win32.exe");
    EXPECT_TRUE(is_plutonium_folder(dir / "linked"));  // a link to a file counts
}

// Each expected state gives its flags in the order the compact record at the end prints them:
// installed, config_found, signed_in, bo2_folder_set, bo2_folder_ok, played_once. So {false, true,
// true, true, true, false} means a config was found, its token signs in, and t6Path is set and
// names a real game folder.
TEST(PlutoniumState, ConfigFlags) {
    TempDir dir;
    make_fake_game_folder(dir / "bo2");
    // A game folder whose name begins with a space, to show that t6Path is not trimmed.
    make_fake_game_folder(dir / " spaced");
    // Exists but is not made as a game folder, so naming it sets t6Path without making it ok.
    make_folders(dir / "not-a-game");
    struct Case {
        const char* what;
        std::optional<std::string> config;
        PlutoniumState expected;  // installed and played_once aside
    };
    const std::string bo2 = (dir / "bo2").string();
    // The same folder as dir / " spaced", written out as text so the JSON carries the space right
    // after the slash.
    const std::string spaced = dir.path().string() + "/ spaced";
    // A config that is missing, not an object, or cut short counts as no config at all. A token or
    // t6Path counts as set only if it is a string holding more than white space, Unicode spaces
    // included. A leading space is kept, so " /…/bo2" is tested as written and is not ok.
    std::vector<Case> cases = {
        {"no config", std::nullopt, {}},
        {"empty array", "[]", {}},
        {"cut short", "{\"token\":\"x\"", {}},
        {"signed in with the game",
         "{\"token\":\"abc\",\"t6Path\":\"" + bo2 + "\"}",
         {false, true, true, true, true, false}},
        {"blank token", "{\"token\":\" \\t \"}", {false, true, false, false, false, false}},
        {"token is a number", "{\"token\":5}", {false, true, false, false, false, false}},
        {"token of Unicode spaces only", "{\"token\":\"\u3000\u00a0\"}", {false, true, false, false, false, false}},
        {"t6Path without the zone file",
         "{\"t6Path\":\"" + (dir / "not-a-game").string() + "\"}",
         {false, true, false, true, false, false}},
        {"a space in front stays in the tested path",
         "{\"t6Path\":\" " + bo2 + "\"}",
         {false, true, false, true, false, false}},
        {"a folder whose name starts with a space",
         "{\"t6Path\":\"" + spaced + "\"}",
         {false, true, false, true, true, false}},
        {"blank t6Path", "{\"t6Path\":\"  \"}", {false, true, false, false, false, false}},
    };
    // Each case gets a root without a launcher, so installed is left out of the comparison and
    // played_once must stay false.
    for (const auto& c : cases) {
        TempDir plu;
        if (c.config) write_text(plu / "config.json", *c.config);
        auto state = plutonium_state(context_for(plu.path(), dir.path()));
        EXPECT_EQ(state.config_found, c.expected.config_found) << c.what;
        EXPECT_EQ(state.signed_in, c.expected.signed_in) << c.what;
        EXPECT_EQ(state.bo2_folder_set, c.expected.bo2_folder_set) << c.what;
        EXPECT_EQ(state.bo2_folder_ok, c.expected.bo2_folder_ok) << c.what;
        EXPECT_FALSE(state.played_once) << c.what;
    }

    // What can't be a settings file is never read, and nothing waits on it: a named pipe (which
    // held status for ever), a link to an endless device, a file far bigger than any settings file.
    const std::string signed_in = "{\"token\":\"abc\"}";
    // The too-big file is valid signed-in JSON followed by platform::small_file_limit spaces, so
    // its size alone must make it count as no config. A read that waited on the pipe or on
    // /dev/zero would stall the test here.
    for (const char* what : {"pipe", "link to /dev/zero", "too big"}) {
        TempDir plu;
        const Path config = plu / "config.json";
        if (std::string_view(what) == "pipe") {
            ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
        }
        if (std::string_view(what) == "link to /dev/zero") std::filesystem::create_symlink("/dev/zero", config);
        if (std::string_view(what) == "too big")
            write_text(config, signed_in + std::string(platform::small_file_limit, ' '));
        auto state = plutonium_state(context_for(plu.path(), dir.path()));
        EXPECT_FALSE(state.config_found) << what;
        EXPECT_FALSE(state.signed_in) << what;
    }

    // A complete install whose signed-in config names the game folder sets every flag, played_once
    // included.
    TempDir plu;
    make_fake_plutonium(plu.path(), FakeLauncher::script_with_mark, FakeConfig::signed_in, dir / "bo2");
    auto ctx = context_for(plu.path(), dir.path());
    auto state = plutonium_state(ctx);
    EXPECT_TRUE(state.installed && state.played_once && state.bo2_folder_ok);
    EXPECT_EQ(rec::to_compact(state).value(),
              "{\"installed\":true,\"config_found\":true,\"signed_in\":true,\"bo2_folder_set\":true,"
              "\"bo2_folder_ok\":true,\"played_once\":true}");
    // plutonium_t6_path keeps the config's text as written and, separately, the folder that text
    // resolves to.
    auto t6 = plutonium_t6_path(ctx);
    ASSERT_TRUE(t6);
    EXPECT_EQ(t6->text, bo2);
    EXPECT_EQ(t6->path, std::optional<Path>(dir / "bo2"));
}

// Plutonium runs under Wine: its settings name the game folder as a Windows path, read through the
// drives of the prefix that holds the Plutonium folder.
TEST(PlutoniumState, GameFolderNamedTheWayWineDoes) {
    TempDir dir;
    ScopedEnv env;  // neither WINEPREFIX nor HOME: only the prefix around Plutonium counts
    // make_fake_wine_prefix returns where the Plutonium folder sits inside the prefix, and the
    // game path is read through that prefix's drives.
    const Path plutonium = make_fake_wine_prefix(dir / "prefix");
    make_fake_plutonium(plutonium, FakeLauncher::script_with_mark, FakeConfig::none);
    const Path game = dir / "Steam" / "Call of Duty Black Ops II";
    make_fake_game_folder(game);
    // The folder that a C: path such as C:\Games\BO2 reaches inside the prefix.
    make_fake_game_folder(dir / "prefix" / "drive_c" / "Games" / "BO2");
    make_folders(dir / "Steam" / "wrong");
    // Game folders outside drive C, where only a path that leaves the drive leads, and one whose
    // name no Windows program can open.
    make_fake_game_folder(dir / "prefix" / "windows");
    make_fake_game_folder(dir / "etc");
    // BO2? really exists on disk, so its case fails on the name alone and not on a missing folder.
    make_fake_game_folder(dir / "prefix" / "drive_c" / "Games" / "BO2?");
    struct Case {
        std::string what;
        std::string t6;
        bool ok;
    };
    for (const auto& c : {
             Case{"z: drive", z_drive_form(game), true},
             Case{"z: drive, lower case, forward slashes", text::ascii_lower(z_drive_form(game, '/')), true},
             Case{"c: drive", "C:\\Games\\BO2", true},
             Case{"c: drive in another case", "c:/games/bo2/", true},
             Case{"the wrong folder", z_drive_form(dir / "Steam" / "wrong"), false},
             Case{"a drive the prefix lacks", "D:\\Games\\BO2", false},
             Case{"a UNC path", "\\\\server\\Games\\BO2", false},
             Case{"a path here", game.string(), true},
             Case{"a space and a dot at the end, which Wine drops", z_drive_form(game) + ". ", true},
             Case{"\\\\?\\ before the drive", "\\\\?\\" + z_drive_form(game), true},
             Case{"Wine's own name for a path here", "\\\\?\\unix" + z_drive_form(game).substr(2), true},
             Case{"parts of three dots", "C:\\Games\\...\\...\\windows", false},
             Case{"steps up in a verbatim path", "\\\\?\\C:\\..\\..\\etc", false},
             Case{"a name Windows can't hold", "C:\\Games\\BO2?", false},
         }) {
        // Every case writes a token and a nonblank t6Path, so bo2_folder_set is expected true
        // throughout and only bo2_folder_ok varies.
        write_text(plutonium / "config.json", Json{{"token", "t"}, {"t6Path", c.t6}}.dump());
        auto state = plutonium_state(context_for(plutonium, dir / "app"));
        EXPECT_TRUE(state.bo2_folder_set) << c.what;
        EXPECT_EQ(state.bo2_folder_ok, c.ok) << c.what;
    }

    // Without a token the t6Path is still read. The resolved path is the canonical game folder,
    // while the text stays in the Z: form as written.
    write_text(plutonium / "config.json", Json{{"t6Path", z_drive_form(game)}}.dump());
    auto t6 = plutonium_t6_path(context_for(plutonium, dir / "app"));
    ASSERT_TRUE(t6);
    EXPECT_EQ(t6->text, z_drive_form(game));
    EXPECT_EQ(t6->path, std::filesystem::canonical(game));
    // A drive the prefix lacks still yields a result with text but no path, so set-but-unreachable
    // stays distinct from not set.
    write_text(plutonium / "config.json", Json{{"t6Path", "D:\\Games"}}.dump());
    t6 = plutonium_t6_path(context_for(plutonium, dir / "app"));
    ASSERT_TRUE(t6) << "set, but naming no place here";
    EXPECT_FALSE(t6->path);
    // Read against whatever folder the program was started in: no game folder.
    write_text(plutonium / "config.json", Json{{"t6Path", "bo2"}}.dump());
    t6 = plutonium_t6_path(context_for(plutonium, dir / "app"));
    ASSERT_TRUE(t6);
    EXPECT_FALSE(t6->path);
    // Nor does the guard take a folder outside the drive for the game's.
    write_text(plutonium / "config.json", Json{{"t6Path", "\\??\\C:\\..\\..\\etc"}}.dump());
    t6 = plutonium_t6_path(context_for(plutonium, dir / "app"));
    ASSERT_TRUE(t6);
    EXPECT_FALSE(t6->path);
}

// Wine starts Plutonium only from a folder a Windows name reaches: a backslash in a name past the
// drive that leads there reads as a break between two folders.
TEST(PlutoniumFolder, NameableWithoutABackslashPastItsDrive) {
    TempDir dir;
    ScopedEnv env;  // neither WINEPREFIX nor HOME
    make_fake_wine_prefix(dir / "prefix");
    // A real folder whose name holds a backslash, with the prefix's d: drive linked to it. A
    // Plutonium folder inside it is then reachable through D: with no backslash after the drive.
    make_folders(dir / "x\\y");
    std::filesystem::create_directory_symlink(dir / "x\\y", dir / "prefix" / "dosdevices" / "d:");
    struct Case {
        const char* what;
        Path folder;
        std::optional<std::string> wineprefix;
        bool nameable;
    };
    // With no WINEPREFIX, the prefix around the folder is used, and any backslash below drive_c
    // fails. With WINEPREFIX naming the real prefix, the d: link makes x\y harmless. With it
    // naming a folder that doesn't exist, every name in the full path is checked, so x\y fails
    // while a plain path passes.
    for (const auto& c : {
             Case{"in a prefix", dir / "prefix" / "drive_c" / "Plutonium", std::nullopt, true},
             Case{"below a name with a backslash in a prefix", dir / "prefix" / "drive_c" / "a\\b" / "Plutonium",
                  std::nullopt, false},
             Case{"the backslash in the folder's own name", dir / "prefix" / "drive_c" / "Pluto\\nium", std::nullopt,
                  false},
             Case{"the backslash inside the folder a drive leads to", dir / "x\\y" / "Plutonium",
                  (dir / "prefix").string(), true},
             Case{"no prefix made yet: every name counts", dir / "x\\y" / "Plutonium", (dir / "none").string(), false},
             Case{"no prefix made yet, no backslash", dir / "Plutonium", (dir / "none").string(), true},
             Case{"no prefix at all", dir / "a\\b" / "Plutonium", std::nullopt, false},
         }) {
        make_folders(c.folder);
        if (c.wineprefix) env.set("WINEPREFIX", *c.wineprefix);
        else env.unset("WINEPREFIX");
        EXPECT_EQ(plutonium_folder_nameable(c.folder), c.nameable) << c.what;
    }
    // The message shows the folder as given and asks the player to move or rename it, then choose
    // it again.
    EXPECT_EQ(unnameable_plutonium_folder_text("/g/a\\b/Plutonium"),
              "Plutonium is in /g/a\\b/Plutonium, but it can't run from there: a name in its path holds a backslash, "
              "which Windows programs read as a break between two folders. Move the Plutonium folder, or rename the "
              "folder with the backslash, then choose it on This app.");
}

TEST(GameProcesses, PrefixesAndOrder) {
    std::vector<std::string> names = {"bash",
                                      "T6ZM.EXE",
                                      "t6zm",
                                      "t6zm.exe",
                                      "t6mp.exe",
                                      "plutonium-launcher-win32.exe",
                                      "plutonium-bootstrapper-win32.exe",
                                      "t6zmv41.exe",
                                      "T6ZM.EXE"};
    // Judging by the expected list, matches come back lower-cased, deduplicated and sorted:
    // T6ZM.EXE twice and t6zm.exe once give a single t6zm.exe. The bootstrapper, bare t6zm and
    // t6zmv41.exe match, while bash, t6mp.exe and the launcher do not.
    EXPECT_EQ(matching_process_names(names, game_process_prefixes),
              (std::vector<std::string>{"plutonium-bootstrapper-win32.exe", "t6zm", "t6zm.exe", "t6zmv41.exe"}));
    EXPECT_TRUE(matching_process_names({"sleep"}, game_process_prefixes).empty());
}

// A real process named like the game: a copy of sleep.
TEST(GameProcesses, RunningCopyCountsOnlyWhereTheFolderAllowsIt) {
    TempDir dir;
    // A copy of sleep under the game's upper-case name, run for 120 seconds so it stays alive
    // through the test.
    copy_program("/bin/sleep", dir / "T6ZM.EXE");
    platform::SpawnOptions options;
    options.program = (dir / "T6ZM.EXE").string();
    options.args = {"120"};
    auto pid = platform::spawn_process(options);
    ASSERT_TRUE(pid);

    ScopedEnv env;
    // Listed by its name only once its exec has set up its arguments.
    const auto looked_up = context_for(dir / "plu", dir / "app", true);
    // Polls up to 100000 times, yielding between tries, since the new process only shows under its
    // name once exec has run. The check after the loop reports a timeout as a failure.
    for (int tries = 0; tries < 100000 && !is_game_running(looked_up); ++tries) std::this_thread::yield();
    EXPECT_TRUE(is_game_running(looked_up));
    // The listing gives the name lower-cased, so the upper-case file is found as t6zm.exe.
    auto names = running_game_processes(game_process_prefixes, false);
    EXPECT_NE(std::find(names.begin(), names.end(), "t6zm.exe"), names.end());

    // With looked_up false, the same running copy counts only when ZORVANE_TEST_ANY_GAME is
    // exactly "1". Unset, "1 ", "01" and "yes" all leave it uncounted.
    auto given = context_for(dir / "plu", dir / "app", false);
    for (const auto& [value, counts] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {std::nullopt, false}, {"1", true}, {"1 ", false}, {"01", false}, {"yes", false}}) {
        if (value) env.set("ZORVANE_TEST_ANY_GAME", *value);
        else env.unset("ZORVANE_TEST_ANY_GAME");
        EXPECT_EQ(is_game_running(given), counts) << value.value_or("(unset)");
    }

    ::kill(*pid, SIGKILL);
    // SIGKILL ends the copy well before its 120 seconds. Waiting up to ten seconds reaps it, so no
    // process outlives the test.
    EXPECT_TRUE(platform::wait_process_for(*pid, std::chrono::seconds(10)));
}

TEST(LauncherRunner, WineOnPathDecidesTheLabel) {
    TempDir dir;
    auto ctx = context_for(dir / "plu", dir / "app");
    // PATH holds, in order, a folder that doesn't exist yet, a relative entry, and the bin folder.
    ScopedEnv env({{"PATH", (dir / "empty").string() + ":relative:" + (dir / "bin").string()}});
    EXPECT_FALSE(can_start_plutonium(ctx));
    // Without a usable wine the label asks the player to get ready instead of offering Play.
    EXPECT_EQ(play_label(ctx), "Get ready to play");

    write_text(dir / "bin" / "wine", "#!/bin/sh\n");  // not executable: not a way to start anything
    EXPECT_FALSE(can_start_plutonium(ctx));
    // Written under dir/relative, which the relative PATH entry doesn't name as a full path, so
    // the runner found is the one in bin.
    write_fake_wine(dir / "relative", dir / "record");  // only full PATH folders count
    write_fake_wine(dir / "bin", dir / "record");
    EXPECT_EQ(launcher_runner(), dir / "bin" / "wine");
    EXPECT_EQ(play_label(ctx), "Play");
}

TEST(PlutoniumSeen, RememberedAndToldOnlyWhenGone) {
    TempDir dir;
    const Path plu = dir / "plu";
    auto ctx = context_for(plu, dir / "app");
    // plu doesn't exist yet, so it is no Plutonium folder and no record is made.
    remember_plutonium_folder(ctx);  // not Plutonium: nothing written
    EXPECT_FALSE(std::filesystem::exists(dir / "app" / "plutonium-seen.json"));

    make_fake_plutonium(plu, FakeLauncher::script_with_mark);
    remember_plutonium_folder(ctx);
    // The record is a one-field JSON object holding the folder's path as text.
    EXPECT_EQ(read_text(dir / "app" / "plutonium-seen.json"), "{\"path\":\"" + plu.string() + "\"}");
    EXPECT_FALSE(plutonium_was_folder(ctx));  // Plutonium is where the app looks

    // With bin gone the remembered folder is no longer Plutonium, so it is reported.
    std::filesystem::remove_all(plu / "bin");
    EXPECT_EQ(plutonium_was_folder(ctx), plu);

    auto elsewhere = context_for(dir / "other", dir / "app");
    // The record is used even when the context points elsewhere, so a removed install is still
    // told.
    EXPECT_EQ(plutonium_was_folder(elsewhere), plu);
    make_fake_plutonium(plu, FakeLauncher::script_with_mark);
    EXPECT_FALSE(plutonium_was_folder(elsewhere));  // still there: nothing to tell

    std::filesystem::remove_all(plu / "bin");
    // A blank path names no folder (it would make bin/... a path in the working folder).
    for (const std::string& bad :
         std::vector<std::string>{"", "nope", "[]", "{}", "{\"path\":5}", "{\"path\":\"\"}", "{\"path\":\" \"}",
                                  "{\"path\":\"" + plu.string() + "\\u0000/x\"}", "{\"other\":\"x\"}"}) {
        // Each malformed record yields nothing: unparsable text, a non-object, a missing or
        // non-string path, a blank path, and a path holding a NUL character.
        write_text(dir / "app" / "plutonium-seen.json", bad);
        EXPECT_FALSE(plutonium_was_folder(elsewhere)) << bad;
    }

    // A folder name that has no text form leaves the file as it was.
    const Path odd = dir / std::string("plu-\xff");
    make_fake_plutonium(odd, FakeLauncher::script_with_mark);
    remember_plutonium_folder(context_for(odd, dir / "app"));
    // The record left by the loop above is unchanged, so the failed write didn't touch it.
    EXPECT_EQ(read_text(dir / "app" / "plutonium-seen.json"), "{\"other\":\"x\"}");

    // A link at the name is replaced, never written through.
    write_text(dir / "outside.txt", "the player's own file");
    std::filesystem::remove(dir / "app" / "plutonium-seen.json");
    // plutonium-seen.json becomes a link to a file outside the app home before the next remember.
    std::filesystem::create_symlink(dir / "outside.txt", dir / "app" / "plutonium-seen.json");
    make_fake_plutonium(plu, FakeLauncher::script_with_mark);
    remember_plutonium_folder(ctx);
    EXPECT_EQ(read_text(dir / "outside.txt"), "the player's own file");
    EXPECT_EQ(read_text(dir / "app" / "plutonium-seen.json"), "{\"path\":\"" + plu.string() + "\"}");
}
