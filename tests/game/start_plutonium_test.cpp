/*
 * Runs Plutonium's launcher through a fake wine placed alone on PATH, which writes its working
 * folder, arguments and environment to record.txt for read_record to parse back. Launch builds
 * each test's Plutonium folder, app folder and fake wine, and its run spawns and waits. RealEnv
 * sets variables in the test process itself, so the start must drop or keep them. The tests cover
 * what the launched process receives, the checks that refuse before wine runs, how failures to
 * start wine are worded, how long wine is watched on a TickClock, how Wine's own output picks the
 * advice, and what open_plutonium copies.
 */
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "game/open_plutonium.hpp"
#include "game/start_plutonium.hpp"
#include "platform/process.hpp"
#include "support/fake_folders.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/tick_clock.hpp"

using namespace zorvane;
using namespace zorvane::test;

namespace {

// One run of the fake wine as read back: its working folder, each argument and each NAME=value
// variable.
struct Record {
    std::string cwd;
    std::vector<std::string> args;
    std::vector<std::string> env;

    // Prefix match, so "NAME=" asks whether a variable is set at all and "NAME=value" whether its
    // value starts so.
    bool has_env(std::string_view prefix) const {
        return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(prefix); });
    }
};

// Parses lines beginning cwd=, arg= and env=, ignoring any other; a last line without a newline is
// still read, and an empty file gives an empty Record.
Record read_record(const Path& file) {
    Record r;
    std::string text = read_text(file);
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("cwd=")) r.cwd = line.substr(4);
        else if (line.starts_with("arg=")) r.args.push_back(line.substr(4));
        else if (line.starts_with("env=")) r.env.push_back(line.substr(4));
    }
    return r;
}

// A Plutonium folder, an app folder and a fake wine on PATH that records how it was started.
struct Launch {
    // Holds every file of the test and goes with the Launch.
    TempDir dir;
    AppContext ctx;
    ScopedEnv env;
    // The file the fake wine writes; it exists only if wine ran.
    Path record;

    explicit Launch(FakeLauncher launcher = FakeLauncher::script_with_mark, bool with_wine = true,
                    bool in_wine_prefix = false) {
        // In a Wine prefix the Plutonium folder is the path make_fake_wine_prefix returns, so
        // tests can check that the prefix is chosen from where Plutonium sits.
        ctx.plutonium_root = in_wine_prefix ? make_fake_wine_prefix(dir / "prefix") : dir / "plu";
        ctx.app_home = dir / "app";
        make_fake_plutonium(ctx.plutonium_root, launcher);
        record = dir / "record.txt";
        if (with_wine) write_fake_wine(dir / "bin", record);
        // PATH names dir/bin alone, so the only wine found is the fake one, or none when with_wine
        // is false.
        env.set("PATH", (dir / "bin").string());
    }

    // The argument follows the launcher's path, or nothing follows it for nullopt. A failed spawn
    // returns an empty Record after its expectation fails, and a run that does not exit with 0
    // within 30 seconds fails too.
    Record run(const std::optional<std::string>& argument) {
        auto wine = spawn_plutonium(ctx, argument);
        EXPECT_TRUE(wine) << (wine ? "" : wine.error().message);
        if (!wine) return {};
        auto status = platform::wait_process_for(wine->pid, std::chrono::seconds(30));
        EXPECT_TRUE(status && status->exited && status->code == 0);
        return read_record(record);
    }
};

// Variables of this process's own environment for one test.
struct RealEnv {
    // Every name set through set, unset again by the destructor.
    std::vector<std::string> names;
    // Writes straight into this process's environment, so the start meets these as the player's
    // own variables.
    void set(const std::string& name, const std::string& value) {
        ::setenv(name.c_str(), value.c_str(), 1);
        names.push_back(name);
    }
    ~RealEnv() {
        for (const auto& n : names) ::unsetenv(n.c_str());
    }
};

}  // namespace

TEST(StartPlutonium, ThroughWineInThePlutoniumFolderWithoutSteamsVariables) {
    Launch l;
    RealEnv real;
    // SteamAppId and the other Steam variables set here must not reach wine, while WINEPREFIX
    // must.
    real.set("SteamAppId", "212910");
    real.set("SteamGameId", "1");
    real.set("STEAM_COMPAT_APP_ID", "1");
    real.set("SteamOverlayGameId", "1");
    real.set("WINEPREFIX", (l.dir / "prefix").string());

    auto rec = l.run(std::string(play_address));
    // Wine runs in the Plutonium folder, and the fake records the launcher's path as the first
    // argument, followed by the play address.
    EXPECT_EQ(rec.cwd, l.ctx.plutonium_root.string());
    EXPECT_EQ(rec.args,
              (std::vector<std::string>{(l.ctx.plutonium_root / "bin" / "plutonium-launcher-win32.exe").string(),
                                        "plutonium://play/t6zm"}));
    for (const char* name : {"SteamAppId=", "SteamGameId=", "STEAM_COMPAT_APP_ID=", "SteamOverlayGameId="})
        EXPECT_FALSE(rec.has_env(name)) << name;
    EXPECT_TRUE(rec.has_env("WINEPREFIX=" + (l.dir / "prefix").string()));

    auto open = l.run(std::nullopt);  // opening Plutonium passes no argument
    EXPECT_EQ(open.args,
              std::vector<std::string>{(l.ctx.plutonium_root / "bin" / "plutonium-launcher-win32.exe").string()});
}

// A Plutonium kept in a prefix of its own (Lutris, Bottles) starts in that prefix, whatever the
// player's WINEPREFIX says.
TEST(StartPlutonium, InThePrefixThatHoldsThePlutoniumFolder) {
    // The third argument true puts the Plutonium folder inside a fake Wine prefix.
    Launch l(FakeLauncher::script_with_mark, true, true);
    RealEnv real;
    // A prefix named in the player's environment must lose to the one holding Plutonium.
    real.set("WINEPREFIX", (l.dir / "other prefix").string());
    auto rec = l.run(std::string(play_address));
    // Exact match here, since has_env's prefix match would also accept a longer path.
    EXPECT_NE(std::find(rec.env.begin(), rec.env.end(), "WINEPREFIX=" + (l.dir / "prefix").string()), rec.env.end());
    EXPECT_FALSE(rec.has_env("WINEPREFIX=" + (l.dir / "other prefix").string()));

    // The game folder, named as Wine names it, holds Plutonium: the start check sees it.
    make_fake_game_folder(l.dir / "prefix" / "drive_c" / "users");
    // The Json dump escapes the backslash, as a JSON config file holds it.
    write_text(l.ctx.plutonium_root / "config.json", Json{{"t6Path", "C:\\Users"}}.dump());
    auto r = start_plutonium(l.ctx, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.ends_with(" is inside Black Ops II's own folder.")) << r.error().message;
}

TEST(StartPlutonium, LetsTheLauncherGo) {
    Launch l;
    // Both starts succeed one after the other with the default fake wine.
    ASSERT_TRUE(start_plutonium(l.ctx, std::string(play_address)));
    ASSERT_TRUE(open_plutonium_launcher(l.ctx));
}

TEST(StartPlutonium, DescriptorsAreNotInherited) {
    Launch l;
    // Replaces the fake wine with a script that writes the list of its open descriptors into the
    // record file.
    write_text(l.dir / "bin" / "wine", "#!/bin/sh\nls /proc/self/fd > '" + l.record.string() + "'\n");
    auto file = platform::File::open(l.dir / "held", platform::File::Mode::write_truncate);
    ASSERT_TRUE(file);
    // dup gives a descriptor without close-on-exec, so it would show in the child's list unless
    // the spawn closes it.
    const int inherited = ::dup(file->native_handle());  // a copy without close-on-exec
    auto wine = spawn_plutonium(l.ctx, std::nullopt);
    ::close(inherited);
    ASSERT_TRUE(wine);
    ASSERT_TRUE(platform::wait_process_for(wine->pid, std::chrono::seconds(30)));
    // Standard input, output and error, and the descriptor ls opens to list the folder.
    std::string listed = read_text(l.record);
    // Four lines: the three standard streams and the one ls opens; an inherited descriptor would
    // make five.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 4) << listed;
}

TEST(StartPlutonium, WithoutWine) {
    // with_wine false puts no wine in dir/bin, so PATH finds none.
    Launch l(FakeLauncher::script_with_mark, false);
    auto r = start_plutonium(l.ctx, std::string(play_address));
    ASSERT_FALSE(r);
    // Not a refusal: the player is told to start Plutonium their usual way, and the play start and
    // the plain open word it differently.
    EXPECT_EQ(r.error().code, "start_yourself");
    EXPECT_EQ(r.error().message,
              "Start Plutonium the way you usually do (Steam, Lutris, Bottles…) and choose Black Ops II "
              "Zombies: it opens with Embra of the Wakent loaded.");
    EXPECT_FALSE(r.error().refused);
    auto o = open_plutonium_launcher(l.ctx);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().code, "start_yourself");
    EXPECT_EQ(o.error().message, "Open Plutonium the way you usually do (Steam, Lutris, Bottles…).");
}

TEST(StartPlutonium, CheckedBeforeAnythingStarts) {
    for (auto [launcher, ending] : std::vector<std::pair<FakeLauncher, std::string>>{
             {FakeLauncher::missing, " isn't there."},
             {FakeLauncher::folder, " isn't there."},
             {FakeLauncher::garbage, " doesn't carry Plutonium's own mark, so it isn't Plutonium's program."},
             {FakeLauncher::no_mark, " doesn't carry Plutonium's own mark, so it isn't Plutonium's program."}}) {
        Launch l(launcher);
        auto r = start_plutonium(l.ctx, std::string(play_address));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "not_plutonium");
        EXPECT_TRUE(r.error().refused);
        EXPECT_TRUE(r.error().message.ends_with(ending)) << r.error().message;
        // No record means wine never ran: each refusal comes before the spawn.
        EXPECT_FALSE(std::filesystem::exists(l.record));
    }
    // The Plutonium folder inside the game folder that config.json names.
    Launch l;
    // config.json names dir as the game folder, and the Plutonium folder lies inside dir.
    write_text(l.ctx.plutonium_root / "config.json", fake_config_text(l.dir.path()));
    auto r = start_plutonium(l.ctx, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.ends_with(" is inside Black Ops II's own folder.")) << r.error().message;
}

TEST(StartPlutonium, FailedStarts) {
    {
        // The system can't run `wine` itself: that is what failed, not the launcher.
        Launch l;
        // Content the system can neither run nor read as a script makes the exec fail with an exec
        // format error, reported as Wine's fault with its path.
        write_text(l.dir / "bin" / "wine", std::string("\x01\x02garbage", 9));
        auto r = start_plutonium(l.ctx, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "launch");
        EXPECT_EQ(r.error().message, "Couldn't start Plutonium: Wine (" + (l.dir / "bin" / "wine").string() +
                                         ") couldn't be started (Exec format error (os error 8)). Install Wine "
                                         "again, or open Plutonium the way you usually do (Steam, Lutris, Bottles…).");
        EXPECT_FALSE(r.error().refused);
    }
    {
        // A script whose interpreter is missing: Wine is what couldn't be started.
        Launch l;
        // The exec fails with ENOENT for the missing interpreter, and the message adds that the
        // first line names a program that isn't there.
        write_text(l.dir / "bin" / "wine", "#!/no/such/interpreter\n");
        auto r = start_plutonium(l.ctx, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "launch");
        EXPECT_EQ(r.error().message, "Couldn't start Plutonium: Wine (" + (l.dir / "bin" / "wine").string() +
                                         ") couldn't be started (No such file or directory (os error 2)): its first "
                                         "line names a program that isn't there. Install Wine again, or open "
                                         "Plutonium the way you usually do (Steam, Lutris, Bottles…).");
    }
    for (int err : {EACCES, EPERM}) {
        Launch l;
        // set_spawn_fault makes spawns fail with the given errno until cleared; it is cleared
        // before any ASSERT, so a failed assertion cannot leave it set for later spawns.
        platform::set_spawn_fault(err);
        auto r = start_plutonium(l.ctx, std::nullopt);
        platform::set_spawn_fault(std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "launch");
        // Only the frame of the message is checked; the errno's wording in between is left to the
        // system.
        EXPECT_TRUE(r.error().message.starts_with("Couldn't start Plutonium: Wine (" +
                                                  (l.dir / "bin" / "wine").string() + ") couldn't be started ("))
            << r.error().message;
        EXPECT_TRUE(r.error().message.ends_with(
            "). Install Wine again, or open Plutonium the way you usually do (Steam, Lutris, Bottles…)."))
            << r.error().message;
    }
    {
        // Without a process to spare, nothing is wrong with Wine.
        Launch l;
        // EAGAIN means no process could be made, so the message opens with the system's reason
        // instead of blaming Wine.
        platform::set_spawn_fault(EAGAIN);
        auto r = start_plutonium(l.ctx, std::nullopt);
        platform::set_spawn_fault(std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message.starts_with("Couldn't start Plutonium (Resource temporarily unavailable"))
            << r.error().message;
    }
}

namespace {

// Folder of saved Wine outputs, one file per TellsWhatWineSaid case, found from the source tree.
const Path wine_words = Path(ZORVANE_SOURCE_DIR) / "tests/game/fixtures/wine";

// Shell lines for a stand-in wine: it waits until the test lets it go on (a file beside it), so
// it takes as long as the test wants on the test's clock; it ends when its folder goes.
std::string after_go(const std::string& then) {
    // $0 is the script's own path: it polls every 10 ms for a .go file beside it and stops waiting
    // if the script itself is removed.
    return "while [ ! -e \"$0.go\" ] && [ -e \"$0\" ]; do sleep 0.01; done\n" + then;
}

// Whether a process named like the launcher runs (the test's own, by the run's mark).
bool launcher_listed() {
    // Compares whole names, so only the copy of sleep renamed after the launcher matches.
    const auto names = platform::running_process_names();
    return std::find(names.begin(), names.end(), "plutonium-launcher-win32.exe") != names.end();
}

}  // namespace

// A cold Wine takes seconds to start the launcher, or to fail: the start is watched until `wine`
// is seen to run it (a process named after it runs) or ends, and only given up on after a minute.
// The test's clock lets `wine` go on once the watch has run 5 s.
TEST(StartPlutonium, WatchesWineUntilItsOutcomeIsKnown) {
    const auto go_at = std::chrono::seconds(5);
    struct Case {
        std::string title;
        std::string then;  // what the stand-in wine does once it may go on
        bool released;     // it may go on during the watch
        bool launcher;     // it starts a program named like the launcher, and waits for it
        bool started;
    };
    // Runs the renamed copy of sleep for 60 seconds in the background, writes its pid beside the
    // script, then waits for it, so wine stays up while the launcher runs.
    const std::string launcher = "\"$0.dir/plutonium-launcher-win32.exe\" 60 &\necho $! > \"$0.launcher\"\nwait\n";
    // Wine ending with 0 counts as started even when no launcher was seen, while ending with
    // failure or by a signal does not. The last case is never let go, so the watch runs to its
    // limit and still answers started.
    const std::vector<Case> cases = {
        {"fails after a while", "exit 1\n", true, false, false},
        {"killed after a while", "kill -9 $$\n", true, false, false},
        {"ends well after a while", "exit 0\n", true, false, true},
        {"runs the launcher after a while", launcher, true, true, true},
        {"never shows the launcher", "exit 0\n", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Launch l;
        const Path wine = l.dir / "bin" / "wine";
        write_fake_wine(l.dir / "bin", l.record, after_go(c.then));
        copy_program("/bin/sleep", l.dir / "bin" / "wine.dir" / "plutonium-launcher-win32.exe");
        TickClock clock;
        bool let_go = false;
        // Called each time the watch sleeps on the test clock. Once 5 s have been slept it writes
        // the .go file once. It then waits in real time, up to 3000 × 10 ms = 30 s, for the
        // launcher to be listed or for the fake wine to end, so the watch's next look sees the
        // outcome.
        clock.on_sleep = [&](int) {
            if (!c.released || let_go || clock.slept_total() < go_at) return;
            let_go = true;
            write_text(Path(wine.string() + ".go"), "");
            if (c.launcher) {
                for (int i = 0; i < 3000 && !launcher_listed(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else {
                EXPECT_TRUE(wait_for_fake_wine_end(l.record));
            }
        };
        auto r = start_plutonium(l.ctx, std::nullopt);
        EXPECT_EQ(bool(r), c.started) << (r ? "" : r.error().message);
        if (!r) {
            EXPECT_EQ(r.error().code, "launch");
        }
        if (c.released) {
            // let_go shows the answer came only after wine was let go, not from an earlier look.
            EXPECT_TRUE(let_go) << "answered before wine went on";
        } else {
            // Never let go, the watch must have slept at least launcher_watch_limit on the test
            // clock before answering.
            EXPECT_GE(clock.slept_total(), launcher_watch_limit) << "a minute before the watch gives up";
        }
        write_text(Path(wine.string() + ".go"), "");
        if (c.launcher) {
            // The background launcher outlives the watch: its pid is read, waiting up to 30 s for
            // the file, and it is killed so the fake wine's wait can end.
            const Path pid = wine.string() + ".launcher";
            for (int i = 0; i < 3000 && read_text(pid).empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(std::stoi(read_text(pid)), SIGKILL);
        }
        EXPECT_TRUE(wait_for_fake_wine_end(l.record));
    }
}

// What Wine says when it can't run the launcher decides the advice, and its words are quoted:
// outputs of a real Wine 8 (Debian 12's, without its 32-bit part).
TEST(StartPlutonium, TellsWhatWineSaid) {
    // Each opening names a diagnosis; a case adds Wine's quoted line and the advice that goes with
    // it.
    const std::string not_owned =
        "Couldn't start Plutonium: Wine won't use its prefix folder, because another account owns it (Wine said: ";
    const std::string missing =
        "Couldn't start Plutonium: Wine's prefix folder, where it keeps its Windows setup, isn't there (Wine said: ";
    const std::string no_32bit =
        "Couldn't start Plutonium: this Wine can't run 32-bit Windows programs, and Plutonium's launcher is one "
        "(Wine said: ";
    const std::string other =
        "Couldn't start Plutonium: Wine couldn't run Plutonium's launcher, bin/plutonium-launcher-win32.exe in "
        "your Plutonium folder (Wine said: ";
    const std::string no_32bit_fix =
        "). Install Wine's 32-bit part (the package wine32 on Debian and Ubuntu), then try again.";
    const std::string other_fix =
        "). Check that Wine itself works (winecfg opens, for example); if it does, install Plutonium again from "
        "plutonium.pw.";
    struct Case {
        std::string fixture;
        bool empty_syswow64;  // the prefix Plutonium is in lacks Wine's 32-bit part
        std::string message;
    };
    const std::vector<Case> cases = {
        {"not-owned.txt", false,
         not_owned + "\"wine: '/tmp/winework/other-pfx' is not owned by you\"). Start the app as the account that "
                     "owns that folder, or make the folder yours, then try again."},
        {"prefix-missing.txt", false,
         missing + "\"wine: chdir to /tmp/winework/no/such/pfx : No such file or directory\"). Set WINEPREFIX to the "
                   "prefix that holds Plutonium, or run winecfg once to make a prefix, then try again."},
        {"home-without-wine.txt", false,
         missing + "\"wine: chdir to /tmp/winework/nohome/.wine : No such file or directory\"). Set WINEPREFIX to "
                   "the prefix that holds Plutonium, or run winecfg once to make a prefix, then try again."},
        {"launcher32.txt", false, no_32bit + "\"ShellExecuteEx failed: Internal error.\"" + no_32bit_fix},
        {"launcher32-cold.txt", false, no_32bit + "\"ShellExecuteEx failed: Internal error.\"" + no_32bit_fix},
        {"launcher32-quiet.txt", true, no_32bit + "\"ShellExecuteEx failed: Internal error.\"" + no_32bit_fix},
        {"launcher32-quiet.txt", false, other + "\"ShellExecuteEx failed: Internal error.\"" + other_fix},
        {"damaged.txt", false, no_32bit + "\"ShellExecuteEx failed: File not found.\"" + no_32bit_fix},
        {"truncated-quiet.txt", false,
         other + "\"ShellExecuteEx failed: Bad EXE format for Z:\\tmp\\winework\\trunc.exe.\"" + other_fix},
        {"prefix-relative.txt", false,
         "Couldn't start Plutonium: WINEPREFIX names Wine's prefix folder without its full path, so Wine won't use "
         "it (Wine said: \"wine: invalid directory relative-pfx in WINEPREFIX: not an absolute path\"). Set "
         "WINEPREFIX to the folder's full path, starting with /, then try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture + (c.empty_syswow64 ? " in a prefix without 32-bit part" : ""));
        Launch l(FakeLauncher::script_with_mark, true, true);
        // An empty syswow64 folder in the prefix turns the same quiet output of
        // launcher32-quiet.txt from the general advice into the 32-bit one.
        if (c.empty_syswow64) std::filesystem::create_directories(l.dir / "prefix/drive_c/windows/syswow64");
        write_fake_wine(l.dir / "bin", l.record, "cat '" + (wine_words / c.fixture).string() + "'\nexit 1\n");
        TickClock clock;
        // Each sleep of the watch first waits for the fake wine to end, so its whole output is
        // there when the watch reads it.
        clock.on_sleep = [&](int) { EXPECT_TRUE(wait_for_fake_wine_end(l.record)); };
        auto r = start_plutonium(l.ctx, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "launch");
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_FALSE(r.error().refused);
    }
}

TEST(OpenPlutonium, CopiesTheGameFolderWhenPlutoniumLacksIt) {
    Launch l;
    make_fake_game_folder(l.dir / "steam" / "steamapps" / "common" / "Call of Duty Black Ops II");
    // The game-folder search is pointed at a fake Steam library holding Black Ops II.
    l.env.set("ZORVANE_BO2_SEARCH", (l.dir / "steam").string());
    const std::string folder = (l.dir / "steam" / "steamapps" / "common" / "Call of Duty Black Ops II").string();

    std::vector<std::string> clipboard;
    // The callback stands for the clipboard: it keeps each text and returns true for a copy that
    // worked.
    auto r = open_plutonium(l.ctx, [&](const std::string& text) {
        clipboard.push_back(text);
        return true;
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "Copied. Paste it in Plutonium's setup.");
    EXPECT_EQ(clipboard, std::vector<std::string>{folder});
    // The open is noted in the app's log.txt.
    EXPECT_NE(read_text(l.ctx.app_home / "log.txt").find("open plutonium: "), std::string::npos);

    // A failed copy still succeeds, with the folder spelled out for the player to type.
    r = open_plutonium(l.ctx, [](const std::string&) { return false; });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "Couldn't copy your game folder, so type it in Plutonium's setup: " + folder);

    // Plutonium names a game folder that holds the game: nothing to copy, nothing to say.
    write_text(l.ctx.plutonium_root / "config.json",
               fake_config_text(l.dir / "steam" / "steamapps" / "common" / "Call of Duty Black Ops II"));
    // With config.json naming that game folder there is nothing to copy: the answer holds no text
    // and the callback is never called.
    clipboard.clear();
    r = open_plutonium(l.ctx, [&](const std::string& text) {
        clipboard.push_back(text);
        return true;
    });
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_TRUE(clipboard.empty());

    // Plutonium in a Wine prefix takes the folder in the form it reads: through the prefix's z: drive.
    Launch wine(FakeLauncher::script_with_mark, true, true);
    // A second Launch with Plutonium inside a fake Wine prefix, whose answer is the folder in its
    // z_drive_form.
    make_fake_game_folder(wine.dir / "steam" / "steamapps" / "common" / "Call of Duty Black Ops II");
    wine.env.set("ZORVANE_BO2_SEARCH", (wine.dir / "steam").string());
    std::vector<std::string> wine_clipboard;
    r = open_plutonium(wine.ctx, [&](const std::string& text) {
        wine_clipboard.push_back(text);
        return true;
    });
    ASSERT_TRUE(r);
    const std::string windows_form =
        z_drive_form(wine.dir / "steam" / "steamapps" / "common" / "Call of Duty Black Ops II");
    EXPECT_EQ(wine_clipboard, std::vector<std::string>{windows_form});
    r = open_plutonium(wine.ctx, [](const std::string&) { return false; });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "Couldn't copy your game folder, so type it in Plutonium's setup: " + windows_form);

    // Without a z: drive, Wine's own name for the folder (a path here would be read on Plutonium's
    // own drive).
    std::filesystem::remove(wine.dir / "prefix" / "dosdevices" / "z:");
    wine_clipboard.clear();
    r = open_plutonium(wine.ctx, [&](const std::string& text) {
        wine_clipboard.push_back(text);
        return true;
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(wine_clipboard, std::vector<std::string>{"\\\\?\\unix" + windows_form.substr(2)});

    // A folder no Windows name reaches: nothing copied, the player is told why; Plutonium still opens.
    const Path unnamed = wine.dir / "prefix" / "drive_c" / "Games" / "a\\b" / "Call of Duty Black Ops II";
    // "a\\b" is one folder with a backslash in its name, so no Windows name reaches the game
    // folder below it.
    make_fake_game_folder(unnamed);
    wine.env.set("ZORVANE_BO2_SEARCH", (wine.dir / "prefix" / "drive_c" / "Games" / "a\\b").string());
    wine_clipboard.clear();
    r = open_plutonium(wine.ctx, [&](const std::string& text) {
        wine_clipboard.push_back(text);
        return true;
    });
    // Still a success: Plutonium opens, and the answer says why nothing was copied.
    ASSERT_TRUE(r);
    EXPECT_TRUE(wine_clipboard.empty());
    EXPECT_EQ(*r, unnameable_folder_text(unnamed.string()));
    EXPECT_NE(read_text(wine.ctx.app_home / "log.txt").find("has no Windows name, so nothing was copied"),
              std::string::npos);

    // A failed start is the answer, after the copy.
    l.env.set("PATH", "");
    // PATH is empty, so no wine is found, and "{}" names no game folder, so a copy is made. The
    // clipboard was emptied earlier and stayed empty, so a size of 1 shows this call copied once
    // before the start failed.
    write_text(l.ctx.plutonium_root / "config.json", "{}");
    r = open_plutonium(l.ctx, [&](const std::string& text) {
        clipboard.push_back(text);
        return true;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "start_yourself");
    EXPECT_EQ(clipboard.size(), 1u);
}

// The copy is made, but the answer is the start's: no "Copied…" for a Plutonium that didn't open.
TEST(OpenPlutonium, WineThatCantRunTheLauncher) {
    Launch l;
    make_fake_game_folder(l.dir / "steam" / "steamapps" / "common" / "Call of Duty Black Ops II");
    l.env.set("ZORVANE_BO2_SEARCH", (l.dir / "steam").string());
    // This fake wine prints nothing and exits with 1.
    write_fake_wine(l.dir / "bin", l.record, "exit 1\n");
    TickClock clock;
    clock.on_sleep = [&](int) { EXPECT_TRUE(wait_for_fake_wine_end(l.record)); };
    std::vector<std::string> clipboard;
    auto r = open_plutonium(l.ctx, [&](const std::string& text) {
        clipboard.push_back(text);
        return true;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "launch");
    // With no output to quote, the message gives the exit status and the general advice.
    EXPECT_EQ(r.error().message,
              "Couldn't start Plutonium: Wine couldn't run Plutonium's launcher, bin/plutonium-launcher-win32.exe in "
              "your Plutonium folder (Wine said nothing; it ended with exit status 1). Check that Wine itself works "
              "(winecfg opens, for example); if it does, install Plutonium again from plutonium.pw.");
    // The copy was made before the start failed.
    EXPECT_EQ(clipboard.size(), 1u);
    // Wine ran with the launcher alone, since opening passes no argument.
    EXPECT_EQ(read_record(l.record).args,
              std::vector<std::string>{(l.ctx.plutonium_root / "bin" / "plutonium-launcher-win32.exe").string()});
}
