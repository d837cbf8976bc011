/*
 * Exercises stop_waiting, which tells a waiting Install or Play to stop by leaving a stop marker
 * and watching whether it is taken. When nobody takes it, stop_waiting clears the markers itself
 * and puts Play's launch line back in config.json. A TickClock stands in for sleeping, so tests
 * read the total time waited and can act from on_sleep as the waiting side would. The fixture
 * builds a fake Plutonium and puts a fake wine on PATH so Play can set its line; markers and the
 * launch note live in the app home.
 */
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "game/launch_line.hpp"
#include "ops/stop_waiting.hpp"
#include "ops/wait_markers.hpp"
#include "support/fake_folders.hpp"
#include "support/fs_faults.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/tick_clock.hpp"

using namespace zorvane;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The launch line Play writes into config.json; line_set looks for it as a substring.
const std::string line_ours = "+set fs_game mods/vr_transit_morvil +set logfile 1";

class StopWaiting : public ::testing::Test {
protected:
    StopWaiting() {
        ctx.app_home = dir / "ai.zorvane.app";
        ctx.plutonium_root = dir / "Plutonium";
        test::make_fake_plutonium(ctx.plutonium_root, test::FakeLauncher::script_with_mark);
        test::write_fake_wine(dir / "bin", dir / "wine.txt");  // the app can start the launcher: "Play"
        // Made up front so NothingWaiting can check that it stays empty.
        fs::create_directories(ctx.app_home);
    }
    // A launch line set by Play, its note in the app folder.
    void play_set_the_line() { ASSERT_TRUE(set_launch_line(ctx)); }
    bool line_set() const {
        return test::read_text(ctx.plutonium_root / "config.json").find(line_ours) != std::string::npos;
    }

    test::TempDir dir;
    // PATH holds only the fake wine's folder.
    test::ScopedEnv env{{{"PATH", (dir / "bin").string()}}};
    AppContext ctx;
    test::TickClock clock;
};

const std::string nothing_waiting = "Nothing is waiting to start: Plutonium starts as it always does.";
// Message once the line is back; when a waiting Play takes the marker it follows "Stopped waiting.
// ".
const std::string not_set =
    "Embra of the Wakent is no longer set to load, so Plutonium starts plain Black Ops II Zombies until you press "
    "Play again.";

}  // namespace

TEST_F(StopWaiting, NothingWaiting) {
    auto r = stop_waiting(ctx);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(r->stopped);
    EXPECT_EQ(r->message, nothing_waiting);
    // No marker to wait on, so not one sleep.
    EXPECT_EQ(clock.sleeps, 0) << "answered without delay";
    // Nothing was written, not even the log.
    EXPECT_TRUE(fs::is_empty(ctx.app_home));
}

TEST_F(StopWaiting, WaitingInstallTakesTheMarker) {
    test::write_text(install_waiting_path(ctx), "");
    // The waiting install sees the marker at its next look and deletes both markers.
    clock.on_sleep = [&](int n) {
        // At the second sleep, acting as the waiting install would.
        if (n == 2) {
            EXPECT_TRUE(marker_present(install_stop_path(ctx)));
            fs::remove(install_stop_path(ctx));
            fs::remove(install_waiting_path(ctx));
        }
    };
    auto r = stop_waiting(ctx);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->stopped);
    EXPECT_EQ(r->message, "Stopped waiting for Plutonium.");
    // Returned at the first look after the markers went.
    EXPECT_EQ(clock.slept, 200ms);
}

TEST_F(StopWaiting, MarkersLeftByAnInstallThatEnded) {
    // First an install marker alone, then one with a launch line set; each round's stop_waiting
    // clears the install markers.
    for (bool launch_note : {false, true}) {
        SCOPED_TRACE(launch_note);
        // Reset so each round's total stands alone.
        clock.slept = 0ms;
        test::write_text(install_waiting_path(ctx), "");
        if (launch_note) play_set_the_line();
        auto r = stop_waiting(ctx);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_FALSE(marker_present(install_waiting_path(ctx)));
        EXPECT_FALSE(marker_present(install_stop_path(ctx)));
        if (!launch_note) {
            // Nobody took the stop marker: stop_waiting waited 3s, then cleared both markers
            // itself.
            EXPECT_EQ(clock.slept, 3s);
            EXPECT_FALSE(r->stopped);
            EXPECT_EQ(r->message, nothing_waiting);
        } else {
            // Then the Play markers: nobody takes launch-stop either, and the line goes back.
            EXPECT_EQ(clock.slept, 6s);
            EXPECT_TRUE(r->stopped);
            EXPECT_EQ(r->message, not_set);
            EXPECT_FALSE(line_set());
        }
    }
}

TEST_F(StopWaiting, WaitingPlayTakesTheMarker) {
    play_set_the_line();
    // Play looks once a second; on seeing the marker it deletes it and puts the line back itself.
    clock.on_sleep = [&](int n) {
        // The tenth sleep, at which 1s has passed in all.
        if (n == 10) {
            EXPECT_TRUE(marker_present(launch_stop_path(ctx)));
            fs::remove(launch_stop_path(ctx));
        }
    };
    auto r = stop_waiting(ctx);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->stopped);
    EXPECT_EQ(r->message, "Stopped waiting. " + not_set);
    EXPECT_EQ(clock.slept, 1s);
    EXPECT_TRUE(line_set()) << "the line is the waiting Play's to put back";
}

TEST_F(StopWaiting, LineLeftByAPlayThatEnded) {
    play_set_the_line();
    ASSERT_TRUE(line_set());
    auto r = stop_waiting(ctx);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->stopped);
    EXPECT_EQ(r->message, not_set);
    // No Play took the marker in 3s, so stop_waiting put the line back itself, cleared the note
    // and the marker, and logged it.
    EXPECT_EQ(clock.slept, 3s);
    EXPECT_FALSE(line_set());
    EXPECT_FALSE(launch_note_exists(ctx));
    EXPECT_FALSE(marker_present(launch_stop_path(ctx)));
    EXPECT_NE(test::read_text(ctx.app_home / "log.txt")
                  .find(" launch: stop waiting, no Play was waiting; launch line put back\n"),
              std::string::npos);
}

// stop_launch puts the player's line back into config.json, which holds the login token: the file
// stays the owner's alone, also the one a linked config.json leads to.
TEST_F(StopWaiting, TheLoginStaysPrivate) {
    const fs::path config = ctx.plutonium_root / "config.json";
    const fs::path real = dir / "synced" / "config.json";
    const fs::perms owner_only = fs::perms::owner_read | fs::perms::owner_write;
    // A plain file first, then config.json as a link into another folder.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a linked config.json" : "config.json");
        if (linked) {
            fs::create_directories(real.parent_path());
            // Moves the file and leaves a link in its place, so the rewrite must reach the target.
            fs::rename(config, real);
            fs::create_symlink(real, config);
        }
        const fs::path file = linked ? real : config;
        play_set_the_line();
        ASSERT_TRUE(line_set());
        // Owner only, so a rewrite that widened access would show.
        fs::permissions(file, owner_only);
        auto r = stop_waiting(ctx);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_FALSE(line_set());
        EXPECT_EQ(fs::status(file).permissions(), owner_only);
        // The link is kept, not replaced by a file.
        EXPECT_EQ(fs::is_symlink(config), linked);
    }
}

TEST_F(StopWaiting, MarkerThatCantBeMade) {
    test::ScopedFaults faults;
    test::write_text(install_waiting_path(ctx), "");
    // Opening the install stop marker fails with EACCES.
    faults.fail(platform::FsOp::open, install_stop_path(ctx), EACCES);
    auto install = stop_waiting(ctx);
    ASSERT_FALSE(install);
    // Reported as an app folder error instead of a result.
    EXPECT_EQ(install.error().code, "app_folder");
    EXPECT_TRUE(install.error().message.starts_with("Couldn't tell the waiting Install to stop ("))
        << install.error().message;

    // Without the install marker, stop_waiting turns to Play's line.
    fs::remove(install_waiting_path(ctx));
    play_set_the_line();
    faults.fail(platform::FsOp::open, launch_stop_path(ctx), EACCES);
    auto play = stop_waiting(ctx);
    ASSERT_FALSE(play);
    EXPECT_EQ(play.error().code, "app_folder");
    EXPECT_TRUE(play.error().message.starts_with("Couldn't tell the waiting Play to stop (")) << play.error().message;
    EXPECT_TRUE(line_set()) << "nothing else changed";
}
