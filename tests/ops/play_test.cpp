// Play with a fake `wine` on PATH: the game seen, the wait stopped or run out, no `wine` at all
// ("Get ready to play"), and the refusals before anything changes. The launch line is always back.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "game/launch_line.hpp"
#include "game/plutonium_state.hpp"
#include "modfiles/installed.hpp"
#include "ops/busy_guard.hpp"
#include "ops/play.hpp"
#include "ops/status.hpp"
#include "ops/wait_markers.hpp"
#include "support/fake_folders.hpp"
#include "support/guard_folders.hpp"
#include "support/mod_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/tick_clock.hpp"

using namespace zorvane;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

namespace {

// The mod's display name; it matches the "name" in mod.json below, and every expected message is
// built from it.
const std::string name = "Embra of the Wakent";
// The line Play writes into Plutonium's config.json while it waits; tests look for it in the
// config read mid-wait, and TearDown checks that the config is back to its earlier text.
const std::string mod_line = "+set fs_game mods/vr_transit_morvil";
// The mod's release files; they are written into the mod folder and recorded as seen, so each test
// starts with the mod installed and unchanged.
const std::vector<test::ReleaseFile> files = {
    {"mod.json", R"({"name":"Embra of the Wakent","version":"1.0.0"})"}, {"mod.ff", "fastfile"}, {"zone/a.txt", "aaa"}};

// Each test gets a fresh temp folder holding a fake Black Ops II folder, a signed-in fake
// Plutonium with a launcher, and the installed mod, with PATH limited to an empty bin folder.
class Play : public ::testing::Test {
protected:
    // The order matters: Plutonium is made before the mod folder path is asked for, and
    // config_before is read last, after every setup write, so TearDown compares against the state
    // Play started from.
    Play() {
        ctx.app_home = dir / "app";
        ctx.plutonium_root = dir / "Plutonium";
        test::make_fake_game_folder(dir / "BO2");
        test::make_fake_plutonium(ctx.plutonium_root, test::FakeLauncher::script_with_mark, test::FakeConfig::signed_in,
                                  dir / "BO2");
        mod_folder = mod_folder_path(ctx);
        for (const auto& f : files) test::write_text(mod_folder / f.path, f.content);
        // The seen record is built from the same files that are on disk, so Play's file check
        // finds nothing changed unless a test edits the folder.
        EXPECT_TRUE(write_seen_record(ctx.app_home, "ruel", mod_folder, test::release_record(files)));
        // bin is the only PATH entry, so `wine` exists only when a test writes one there; without
        // it Play takes the "Get ready to play" path.
        fs::create_directories(dir / "bin");
        config_before = config();
    }
    // These checks run after every test, refusals included: the config text is restored, no launch
    // note or busy.json is left, and a new guard can be taken, which proves Play released its own.
    void TearDown() override {
        EXPECT_EQ(config(), config_before) << "the launch line is back";
        EXPECT_FALSE(launch_note_exists(ctx));
        EXPECT_FALSE(fs::exists(ctx.app_home / "busy.json"));
        EXPECT_TRUE(busy_guard(ctx, "checking your setup", std::nullopt)) << "the guard is free again";
    }

    // Events are cleared on each call, so a test that calls play more than once counts only the
    // last call's reports; the 180 s default is the wait the "within 3 minutes" message answers.
    Result<PlayOutcome> play(std::chrono::milliseconds wait = 180s) {
        events.clear();
        return play_mod(ctx, wait, [this](const Progress& p) { events.push_back(p); });
    }
    std::string config() const { return test::read_text(ctx.plutonium_root / "config.json"); }
    std::string log() const { return test::read_text(ctx.app_home / "log.txt"); }
    // The app can start the launcher: a `wine` that does nothing.
    void quiet_wine() {
        // A script that exits 0 at once. Play can start it, but no game process ever appears, so
        // Play waits out its time or until a stop marker appears.
        test::write_text(dir / "bin/wine", "#!/bin/sh\nexit 0\n");
        // The shell refuses to exec a file without the execute bit, so the script is made runnable
        // by its owner.
        fs::permissions(dir / "bin/wine", fs::perms::owner_all);
    }

    test::TempDir dir;
    // This is declared after dir because its initializer reads dir; members are built in
    // declaration order. PATH is restored when the fixture is destroyed.
    test::ScopedEnv env{{{"PATH", (dir / "bin").string()}}};
    // Tests read the total it slept and its count of sleeps, and they hook each sleep through
    // on_sleep, which receives the sleep's number.
    test::TickClock clock;
    AppContext ctx;
    fs::path mod_folder;
    std::string config_before;
    std::vector<Progress> events;
};

// A `wine` that starts a program named like the game (a copy of sleep) and lets it run, noting the
// game's process id and the files it was handed open itself.
class GameStartingWine {
public:
    // The copy of sleep is given the game's file name so that the process list shows a program
    // named like the game; the script later runs it with 60, so it lives 60 s unless it is killed.
    explicit GameStartingWine(const fs::path& dir) : pid_file_(dir / "game.pid"), fds_(dir / "wine-fds.txt") {
        test::copy_program("/bin/sleep", dir / "game/t6zm.exe");
        const fs::path wine = dir / "bin/wine";
        // What it was given is written first: Play may end before the script does.
        test::write_text(wine,
                         "#!/bin/sh\n"
                         "echo \"$@\" > '" +
                             (dir / "wine-args.txt").string() +
                             "'\n"
                             "ls -l /proc/$$/fd > '" +
                             fds_.string() +
                             "' 2>&1\n"
                             "'" +
                             (dir / "game/t6zm.exe").string() +
                             "' 60 >/dev/null 2>&1 &\n"
                             "echo $! > '" +
                             pid_file_.string() +
                             ".part'\n"
                             "mv '" +
                             pid_file_.string() + ".part' '" + pid_file_.string() + "'\n");
        // Without the owner's execute bit the script could not be run from PATH.
        fs::permissions(wine, fs::perms::owner_all);
    }
    // The pid is written to a .part file and renamed into place, so this loop sees the file only
    // once it is complete; it waits about 5 s at most (5000 × 1 ms) before reading it.
    ~GameStartingWine() {
        // The game runs on by itself once started; it goes with the test.
        for (int i = 0; i < 5000 && !fs::exists(pid_file_); ++i) std::this_thread::sleep_for(1ms);
        // SIGKILL is used because the copied sleep would otherwise outlive the test by up to 60 s;
        // an empty read means no pid was recorded, so nothing is killed.
        if (const std::string pid = test::read_text(pid_file_); !pid.empty()) ::kill(std::stoi(pid), SIGKILL);
    }
    // The script's `ls -l /proc/$$/fd` output: one line per descriptor the launcher inherited from
    // Play.
    std::string fds() const { return test::read_text(fds_); }

private:
    fs::path pid_file_;
    fs::path fds_;
};

// Waits (for real, at most 10 s) until the started program shows in the process list.
bool game_shows_up(const AppContext& ctx) {
    // This sleeps for real, not on the fake clock: 10,000 × 1 ms, so about 10 s before it gives
    // up.
    for (int i = 0; i < 10'000; ++i) {
        if (is_game_running(ctx)) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

}  // namespace

// The whole success path: the config is changed while waiting, the busy note names the job, wine
// gets the launcher and a play URI, and the game is seen on the next look.
TEST_F(Play, TheGameStarts) {
    GameStartingWine wine(dir.path());
    std::string config_while_waiting, busy_while_waiting;
    // Only the first sleep is hooked; it stands for "while Play waits", after the launcher has
    // started and before the game is found.
    clock.on_sleep = [&](int n) {
        if (n != 1) return;
        config_while_waiting = config();
        busy_while_waiting = test::read_text(ctx.app_home / "busy.json");
        // A game counts for this test's folder only from now on, once Play has looked for one
        // already running: a game another test runs on this machine can't refuse it then.
        env.set("ZORVANE_TEST_ANY_GAME", "1");
        // The hook blocks Play's fake sleep until the real process is listed, so Play's next look
        // is sure to see the game.
        EXPECT_TRUE(game_shows_up(ctx));
    };

    auto r = play();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->started);
    EXPECT_FALSE(r->stopped);
    EXPECT_EQ(r->message, "Black Ops II Zombies is starting with " + name + " loaded.");
    EXPECT_EQ(r->settings, Strings{"Set Embra so bodies don't flicker in big hordes."});
    // 21 s is 1 s for the look that found the game plus the 20 s Play then spends with it running.
    EXPECT_EQ(clock.slept, 21s) << "one look, then 20 seconds with the game";
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "Starting Plutonium. If it asks you to sign in or update, do that; the game opens with " +
                                  name + " loaded.");
    EXPECT_EQ(events[1].stage, "launch");
    EXPECT_EQ(events[1].text, "Black Ops II is starting with " + name + ".");
    EXPECT_EQ(events[1].done, 1u);
    EXPECT_EQ(events[1].total, 2u);

    // The mod's line was present during the wait; after play returns, TearDown sees the original
    // text again.
    EXPECT_NE(config_while_waiting.find(mod_line), std::string::npos) << config_while_waiting;
    // busy.json is JSON whose "what" names the job and whose "stop" is the label for cancelling
    // the wait.
    const auto job = parse_json_text(busy_while_waiting);
    ASSERT_TRUE(job) << busy_while_waiting;
    EXPECT_EQ((*job)["what"], "getting the game ready to play");
    EXPECT_EQ((*job)["stop"], "Stop waiting");
    // echo "$@" writes the arguments separated by spaces and ending in a newline: the launcher's
    // path, then the play URI.
    EXPECT_EQ(test::read_text(dir / "wine-args.txt"),
              (ctx.plutonium_root / "bin/plutonium-launcher-win32.exe").string() + " plutonium://play/t6zm\n");
    // A " 0 -> " line means descriptor 0 was open when the launcher ran, so it inherited a
    // standard input.
    EXPECT_NE(wine.fds().find(" 0 -> "), std::string::npos) << wine.fds();
    // No descriptor points at busy.lock, so the game cannot keep the guard held after Play
    // returns.
    EXPECT_EQ(wine.fds().find("busy.lock"), std::string::npos) << "the launcher doesn't hold the guard: " << wine.fds();
    EXPECT_NE(log().find("launch: launcher started"), std::string::npos);
    EXPECT_NE(log().find("launch: game started true, stopped false, launch line put back"), std::string::npos);
    EXPECT_TRUE(fs::exists(mod_settings_path(ctx)));
}

// A stop marker created during the third sleep is seen at the next look: Play ends as stopped
// without starting anything, and it deletes the marker.
TEST_F(Play, StopPressedWhileWaiting) {
    quiet_wine();
    clock.on_sleep = [&](int n) {
        if (n == 3) {
            ASSERT_TRUE(create_marker(launch_stop_path(ctx)));
        }
    };
    auto r = play();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->stopped);
    EXPECT_FALSE(r->started);
    EXPECT_EQ(r->message, "Stopped waiting. " + name +
                              " is no longer set to load, so Plutonium starts plain Black Ops "
                              "II Zombies until you press Play again.");
    // Three sleeps were counted; the marker appears during the third, so Play stops before a
    // fourth.
    EXPECT_EQ(clock.slept, 3s);
    EXPECT_FALSE(marker_present(launch_stop_path(ctx)));
    EXPECT_NE(log().find("launch: game started false, stopped true, launch line put back"), std::string::npos);
}

// Play's writes (Plutonium's settings, the launch note, the busy note, the folder seen, the game
// settings) are never stopped by what stands at a name an earlier version of the app would have
// used for a sibling: a folder at each, or a player's file of such a name, which stays.
TEST_F(Play, NamesEarlierVersionsUsedStopNothing) {
    // Same stop-at-third-sleep setup as above, so the run writes, waits and restores everything,
    // then returns quickly.
    quiet_wine();
    clock.on_sleep = [&](int n) {
        if (n == 3) {
            ASSERT_TRUE(create_marker(launch_stop_path(ctx)));
        }
    };
    // Uses this process's id because the directories below must carry the pid of the process that
    // writes the files.
    const std::string pid = std::to_string(::getpid());
    for (const fs::path& file :
         {ctx.plutonium_root / "config.json", launch_note_path(ctx), busy_job_path(ctx),
          ctx.app_home / "plutonium-seen.json", mod_settings_path(ctx), normal_settings_path(ctx)}) {
        for (int n = 0; n < 64; ++n) fs::create_directories(file.string() + ".tmp-" + pid + "-" + std::to_string(n));
    }
    // Files with another pid in the same name pattern stand for the player's own files; they must
    // still read "mine" afterwards.
    const std::vector<fs::path> players = {ctx.plutonium_root / "config.json.tmp-99999-0",
                                           normal_settings_path(ctx).string() + ".tmp-99999-0"};
    for (const auto& path : players) test::write_text(path, "mine");

    auto r = play();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->stopped);
    EXPECT_EQ(r->settings, Strings{"Set Embra so bodies don't flicker in big hordes."});
    EXPECT_TRUE(fs::exists(mod_settings_path(ctx)));
    for (const auto& path : players) EXPECT_EQ(test::read_text(path), "mine") << path;
}

// config.json holds the player's login token: Play's two rewrites (the mod's line in, the player's
// back) keep it the owner's alone, also in the file a linked config.json leads to.
TEST_F(Play, TheLoginStaysPrivate) {
    // Runs twice: first with config.json as a plain file, then with it moved under synced/ and
    // replaced by a symlink to the moved file.
    quiet_wine();
    const fs::path named = ctx.plutonium_root / "config.json";
    const fs::path real = dir / "synced" / "config.json";
    const fs::perms owner_only = fs::perms::owner_read | fs::perms::owner_write;
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a linked config.json" : "config.json");
        if (linked) {
            fs::create_directories(real.parent_path());
            // The second pass moves the file that the first pass already restored, so it starts
            // from the player's text.
            fs::rename(named, real);
            fs::create_symlink(real, named);
        }
        const fs::path file = linked ? real : named;
        // The mode is checked on the real file, which is the link's target in the linked pass.
        fs::permissions(file, owner_only);
        std::string while_waiting;
        std::optional<fs::perms> mode_while_waiting;
        // The sleep count restarts so that n is 1 and 3 again in the second pass.
        clock.sleeps = 0;
        clock.on_sleep = [&](int n) {
            if (n == 1) {
                while_waiting = config();
                // The mode is read while the mod's line is in place, so it covers the first
                // rewrite; the check after play covers the rewrite that puts the player's line
                // back.
                mode_while_waiting = fs::status(file).permissions();
            }
            if (n == 3) {
                ASSERT_TRUE(create_marker(launch_stop_path(ctx)));
            }
        };
        auto r = play();
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_TRUE(r->stopped);
        EXPECT_NE(while_waiting.find(mod_line), std::string::npos) << while_waiting;
        EXPECT_EQ(mode_while_waiting, owner_only);
        EXPECT_EQ(fs::status(file).permissions(), owner_only);
        // In the linked pass, config.json is still a symlink afterwards; it has not been replaced
        // by a regular file.
        EXPECT_EQ(fs::is_symlink(named), linked);
    }
}

// Three ways Play waits its full time without seeing a game: no wine, a stop marker left from
// earlier, and a zero wait. None count as started or stopped.
TEST_F(Play, NoGameInTheLongestWait) {
    const std::string start_yourself =
        "Start Plutonium the way you usually do (Steam, Lutris, Bottles…) and choose "
        "Black Ops II Zombies: it opens with " +
        name + " loaded.";
    struct Case {
        std::string title;
        bool wine;
        bool stale_marker;
        std::chrono::milliseconds wait;
        std::string message;
        std::string first_report;
    } cases[] = {
        {"no wine: Get ready to play", false, false, 180s,
         "Plutonium wasn't started within 3 minutes, so " + name +
             " is set back to normal. Press Get ready to play "
             "again when you are about to start it.",
         start_yourself},
        {"Play, with a stop marker left from before", true, true, 180s,
         "Black Ops II didn't start. If Plutonium asked you to sign in or update, finish that and press Play again.",
         "Starting Plutonium. If it asks you to sign in or update, do that; the game opens with " + name + " loaded."},
        {"Play with no time to wait", true, false, 0s,
         "Black Ops II didn't start. If Plutonium asked you to sign in or update, finish that and press Play again.",
         "Starting Plutonium. If it asks you to sign in or update, do that; the game opens with " + name + " loaded."},
    };
    // The cases share one fixture: wine written in the second case stays for the third, and the
    // config must be restored after each case for the comparison with config_before to hold.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.wine) quiet_wine();
        // The marker exists before Play starts, yet the case expects stopped false and the full
        // 180 s, so only a marker that appears during the wait counts as a stop. Play still
        // removes the old one.
        if (c.stale_marker) {
            ASSERT_TRUE(create_marker(launch_stop_path(ctx)));
        }
        // Reset so each case's slept time is compared on its own.
        clock.slept = 0ms;

        auto r = play(c.wait);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_FALSE(r->started);
        EXPECT_FALSE(r->stopped);
        EXPECT_EQ(r->message, c.message);
        // The slept time equals the wait exactly: 180 s in the first two cases and 0 s in the
        // last, where Play never sleeps.
        EXPECT_EQ(clock.slept, c.wait);
        // Only the first report is made; the second ("starting with …") comes only once a game is
        // seen.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].text, c.first_report);
        EXPECT_EQ(config(), config_before);
        EXPECT_FALSE(marker_present(launch_stop_path(ctx)));
    }
    // The log is shared across cases; this line comes from the no-wine case.
    EXPECT_NE(log().find("launch: waiting for the player to start Plutonium"), std::string::npos);
}

// Each case sets up one reason for Play to refuse, then checks that the config, launch note,
// settings and log are as the case left them, and then restores the fixture for the next case.
TEST_F(Play, RefusedBeforeAnythingChanges) {
    quiet_wine();
    std::optional<test::RunningGame> game;
    // Kept outside the lambdas so the guard and the game outlive arrange() and last through
    // play(); both are reset at the end of each case.
    std::optional<BusyGuard> other;
    const std::string repair =
        " The game could break like this: press Repair first, or Update when a newer version is "
        "out (either downloads only what's wrong).";
    struct Case {
        std::string title;
        std::function<void()> arrange;
        std::string code;
        std::string message;
    } cases[] = {
        {"another operation runs", [&] { other.emplace(*busy_guard(ctx, "removing it", std::nullopt)); }, "busy",
         "The app is busy removing it, so it can't start this now."},
        {"no Plutonium", [&] { fs::remove(ctx.plutonium_root / "bin/plutonium-launcher-win32.exe"); },
         "plutonium_missing", "Plutonium isn't installed. Get it free from plutonium.pw, then come back."},
        {"not signed in", [&] { test::write_text(ctx.plutonium_root / "config.json", R"({"token":" "})"); },
         "not_signed_in", "You're not signed in to Plutonium. Open Plutonium, sign in, then press Play again."},
        {"not installed",
         [&] {
             fs::remove_all(mod_folder);
             fs::remove(installed_record_path(ctx.app_home, "ruel"));
         },
         "not_installed", name + " isn't installed yet. Press Install first."},
        {"the game runs",
         [&] {
             // The RunningGame counts only with ZORVANE_TEST_ANY_GAME set, which is why this case
             // sets it and each case unsets it at its end.
             game.emplace(dir / "game-bin");
             env.set("ZORVANE_TEST_ANY_GAME", "1");
         },
         "game_running", "Black Ops II is already running. Switch to it, or close it and press Play again."},
        {"a file missing", [&] { fs::remove(mod_folder / "zone/a.txt"); }, "files_changed",
         "a.txt is missing from " + name + "'s folder." + repair},
        {"placing didn't finish",
         [&] { ASSERT_TRUE(write_unfinished_mark(ctx.app_home, "ruel", mod_folder, test::release_record(files))); },
         "files_changed", "Putting " + name + "'s files in place didn't finish." + repair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // config_text is the state to restore afterwards; arranged is what the case itself wrote,
        // which Play must leave exactly as it is.
        const std::string config_text = config();
        c.arrange();
        const std::string arranged = config();

        auto r = play();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_EQ(r.error().refused, c.code == "busy");
        EXPECT_EQ(config(), arranged);
        EXPECT_FALSE(launch_note_exists(ctx));
        EXPECT_FALSE(fs::exists(mod_settings_path(ctx))) << "no settings changed";
        // No "launch:" line means Play refused before starting any launch step.
        EXPECT_EQ(log().find("launch:"), std::string::npos) << "nothing started";

        other.reset();
        game.reset();
        env.unset("ZORVANE_TEST_ANY_GAME");
        // Restores every part a case could have changed: the config, the launcher (rebuilt), the
        // mod's files and the seen record.
        test::write_text(ctx.plutonium_root / "config.json", config_text);
        test::make_fake_plutonium(ctx.plutonium_root, test::FakeLauncher::script_with_mark, test::FakeConfig::signed_in,
                                  dir / "BO2");
        for (const auto& f : files) test::write_text(mod_folder / f.path, f.content);
        ASSERT_TRUE(write_seen_record(ctx.app_home, "ruel", mod_folder, test::release_record(files)));
    }
}

// A dev-menu file under scripts/ makes Play skip the file check, so the missing a.txt is not
// refused, and skip writing settings; the launcher is still started.
TEST_F(Play, ADeveloperCopyIsNeitherCheckedNorSet) {
    quiet_wine();
    fs::remove(mod_folder / "zone/a.txt");
    test::write_text(mod_folder / "scripts/vesk_dev_menu.gsc", "menu");
    // A zero wait makes Play return right after starting the launcher.
    auto r = play(0s);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->settings.empty());
    EXPECT_FALSE(fs::exists(mod_settings_path(ctx)));
    EXPECT_NE(log().find("launch: launcher started"), std::string::npos);
}

// Wine that can't run the launcher ends with a failure, at once or, on a cold start, seconds later:
// Play's next look sees it, puts the line back and answers the launch error in Wine's words instead
// of waiting out its time.
TEST_F(Play, WineThatCantRunTheLauncher) {
    // The fake wine fails after 0 s, 4 s or 70 s of fake time; Play must answer with Wine's stderr
    // text, not wait out its 180 s.
    struct Case {
        std::string title;
        std::chrono::seconds fails_after;
    };
    // The 70 s case tests a failure after a minute, still well within the wait.
    for (const auto& c : {Case{"at once", 0s}, Case{"on a cold start", 4s}, Case{"after a minute", 70s}}) {
        SCOPED_TRACE(c.title);
        const fs::path wine = dir / "bin/wine";
        // Leftovers from the previous case are removed, so the new wine blocks until this case
        // writes its .go file.
        fs::remove(dir / "wine.txt");
        fs::remove(wine.string() + ".go");
        // The script spins until a sibling "<wine>.go" file exists, or until the script itself has
        // been removed, then prints Wine's complaint to stderr and exits 1.
        test::write_fake_wine(dir / "bin", dir / "wine.txt",
                              "while [ ! -e \"$0.go\" ] && [ -e \"$0\" ]; do sleep 0.01; done\n"
                              "echo \"wine: '/x/pfx' is not owned by you\" >&2\nexit 1\n");
        bool let_go = false;
        clock.slept = 0s;
        clock.sleeps = 0;
        // Once the fake time reaches fails_after, the hook releases wine exactly once and waits
        // for it to end, so Play's next look finds it finished.
        clock.on_sleep = [&](int) {
            if (let_go || clock.slept_total() < c.fails_after) return;
            let_go = true;
            test::write_text(wine.string() + ".go", "");
            EXPECT_TRUE(test::wait_for_fake_wine_end(dir / "wine.txt"));
        };
        auto r = play();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "launch");
        EXPECT_NE(r.error().message.find("(Wine said: \"wine: '/x/pfx' is not owned by you\")"), std::string::npos)
            << r.error().message;
        // At once: released in the first sleep, so 1 s is counted. Otherwise fails_after, 4 s or
        // 70 s, is counted before the look that sees the failure.
        EXPECT_EQ(clock.slept, std::max<std::chrono::milliseconds>(c.fails_after, 1s)) << "the look after the failure";
        EXPECT_EQ(config(), config_before) << "the launch line is back";
        EXPECT_NE(log().find("launch: wine ended with exit status 1 before Plutonium's launcher ran; its last lines:"),
                  std::string::npos);
        EXPECT_NE(log().find("launch: wine: wine: '/x/pfx' is not owned by you"), std::string::npos);
    }
}

// Where the player starts Plutonium, the card gives them the time Play waits for it.
TEST_F(Play, TheCardNamesTheTimePlayWaits) {
    // The wait time is compared as text, in the form "within N minutes".
    const std::regex minutes("within [0-9]+ minutes");
    // The "play" action's `starts` text is what the status card shows for starting Plutonium.
    const ModStatus status = mod_status(ctx, false);
    const auto action =
        std::find_if(status.actions.begin(), status.actions.end(), [](const Action& a) { return a.id == "play"; });
    ASSERT_NE(action, status.actions.end());
    ASSERT_TRUE(action->starts);
    std::smatch on_card;
    ASSERT_TRUE(std::regex_search(*action->starts, on_card, minutes)) << *action->starts;

    // No wine is written here, so Play waits play_longest_wait and answers with the no-wine
    // message, which names the wait in minutes.
    auto r = play(play_longest_wait);
    ASSERT_TRUE(r) << r.error().message;
    std::smatch in_answer;
    ASSERT_TRUE(std::regex_search(r->message, in_answer, minutes)) << r->message;
    // The card and the answer give the same number of minutes.
    EXPECT_EQ(on_card.str(), in_answer.str());
    EXPECT_EQ(clock.slept, play_longest_wait);
}
