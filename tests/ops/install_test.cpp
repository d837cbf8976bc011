// The install road against the maker's site on loopback: first install, repair, update, the
// player's files kept, the refusals, and the install that waits for Plutonium.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/app_log.hpp"
#include "common/record.hpp"
#include "common/records_local.hpp"
#include "modfiles/files_check.hpp"
#include "modfiles/installed.hpp"
#include "ops/busy_guard.hpp"
#include "ops/install.hpp"
#include "ops/install_wait.hpp"
#include "ops/wait_markers.hpp"
#include "modfiles/place_files.hpp"
#include "platform/fs.hpp"
#include "support/fake_folders.hpp"
#include "support/guard_folders.hpp"
#include "support/siblings.hpp"
#include "support/release_site.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/tick_clock.hpp"
#include "support/tls_server.hpp"

using namespace zorvane;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

namespace {

// The mod's display name, joined into the expected outcome messages of every test below.
const std::string name = "Embra of the Wakent";

// Release 1.0.0 as the fake site serves it; the fixture publishes it and makes it the newest. File
// sizes matter to the byte counts in the log checks: mod.json is 48 bytes, mod.ff 8, zone/a.txt 3
// and zone/old.txt 13.
const std::vector<test::ReleaseFile> v100 = {{"mod.json", R"({"name":"Embra of the Wakent","version":"1.0.0"})"},
                                             {"mod.ff", "fastfile"},
                                             {"zone/a.txt", "aaa"},
                                             {"zone/old.txt", "only in 1.0.0"}};
// 1.1.0 changes mod.ff, keeps zone/a.txt, drops zone/old.txt and adds zone/new.txt.
const std::vector<test::ReleaseFile> v110 = {{"mod.json", R"({"name":"Embra of the Wakent","version":"1.1.0"})"},
                                             {"mod.ff", "fastfile 1.1"},
                                             {"zone/a.txt", "aaa"},
                                             {"zone/new.txt", "new"}};

// Every file and link below the folder, relative with '/', sorted.
Strings files_below(const fs::path& folder) {
    // Collects the relative paths of regular files and of links, skipping plain folders.
    Strings found;
    if (!fs::exists(folder)) return found;
    // The iterator does not descend through directory links by default, so a linked folder appears
    // once, as its own entry.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // is_directory follows links, so the is_symlink test is what keeps a link to a folder in
        // the list.
        if (!it->is_directory() || it->is_symlink()) found.push_back(fs::relative(it->path(), folder).generic_string());
    }
    // Sorted so the result can be compared with a literal vector regardless of iteration order.
    std::sort(found.begin(), found.end());
    return found;
}

// Each test gets a fresh temp folder, an app home and a plutonium_root with the shape
// make_plutonium_folder gives, plus a loopback release site with 1.0.0 and 1.1.0 published and
// 1.0.0 marked newest.
class Install : public ::testing::Test {
protected:
    // plutonium_root is set before mod_folder_path is called, because the mod folder is derived
    // from it.
    Install() {
        ctx.app_home = dir / "app";
        ctx.plutonium_root = dir / "Plutonium";
        test::make_plutonium_folder(ctx.plutonium_root);
        mod_folder = mod_folder_path(ctx);
        site.publish(v100, "1.0.0");
        site.publish(v110, "1.1.0");
        // Tests that need the update path switch this to 1.1.0 themselves.
        site.newest("1.0.0");
    }
    // Runs after every test, passing or refused: each install must leave no busy.json behind and
    // must release its guard, or the busy_guard call here fails.
    void TearDown() override {
        EXPECT_FALSE(fs::exists(ctx.app_home / "busy.json"));
        // The label passed here only matters if the guard were still held, since it would then
        // appear in the refusal.
        EXPECT_TRUE(busy_guard(ctx, "checking your setup", std::nullopt)) << "the guard is free again";
    }

    // Wraps install_or_wait with the fixture's context; the default wait of 2700s matches the
    // longest wait expected in the waiting cases.
    Result<InstallOutcome> install(std::optional<std::string> version = std::nullopt,
                                   std::chrono::milliseconds wait = 2700s) {
        // Cleared first so events holds only this call's progress reports, which tests read from
        // front and back.
        events.clear();
        // The fourth argument only bumps site_opened; installs that never wait expect it to stay
        // 0, the waiting cases expect exactly 1.
        return install_or_wait(
            ctx, version, {}, wait, [this] { ++site_opened; }, [this](const Progress& p) { events.push_back(p); });
    }
    // Every release file as served, and the quick check finds nothing wrong.
    void expect_installed(const std::vector<test::ReleaseFile>& files, const std::string& version) {
        // Compares each served file byte for byte, then quick_check confirms the recorded state
        // agrees.
        for (const auto& f : files) EXPECT_EQ(test::read_text(mod_folder / f.path), f.content) << f.path;
        // The same version string must be given here as was installed, or the check looks at
        // another record.
        auto quick = quick_check(ctx.app_home, "ruel", mod_folder, version);
        ASSERT_TRUE(quick);
        EXPECT_FALSE(quick->unfinished);
        EXPECT_TRUE(quick->missing.empty() && quick->changed.empty());
        // A successful install deletes its staging folder under downloads/<version>.
        EXPECT_FALSE(fs::exists(ctx.app_home / "downloads" / version)) << "the staging folder goes";
    }
    // Counts archive fetches in the site's request log; callers clear the log first so only the
    // latest install counts.
    std::size_t zip_requests() const {
        std::size_t n = 0;
        // The bool from ends_with adds as 0 or 1.
        for (const auto& path : site.requested()) n += path.ends_with(".zip");
        return n;
    }
    // The app log is reread on each call, so it reflects every line written so far.
    std::string log() const { return test::read_text(ctx.app_home / "log.txt"); }

    // Member order matters: dir and env exist before the site and the HTTP settings that point the
    // app at it, and all of them outlive ctx.
    test::TempDir dir;
    test::ScopedEnv env;
    test::ReleaseSite site;
    test::ScopedHttpSettings http{site.settings()};
    test::TickClock clock;
    AppContext ctx;
    fs::path mod_folder;
    std::vector<Progress> events;
    int site_opened = 0;
};

}  // namespace

// One folder walked through four installs in a row; each step starts from what the one before
// left.
TEST_F(Install, FirstInstallRepairAndUpdate) {
    // An older download left in the app folder gives the file it shares with 1.0.0, then goes.
    test::write_text(ctx.app_home / "downloads/0.9.0/zone/a.txt", "aaa");
    // The 0.9.0 mod.ff differs from 1.0.0's, so only zone/a.txt can be reused: resumed_files is 1
    // and the log says it gave 1 files.
    test::write_text(ctx.app_home / "downloads/0.9.0/mod.ff", "old fastfile");

    // No version given, so the first request is the download page and the newest, 1.0.0, is
    // chosen.
    auto first = install();
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->message, "Installed " + name + " 1.0.0.");
    EXPECT_FALSE(first->waiting_for_plutonium);
    EXPECT_EQ(first->version, "1.0.0");
    EXPECT_FALSE(first->previous);
    // Four release files: three fetched plus one resumed from the old download.
    EXPECT_EQ(first->total_files, 4u);
    EXPECT_EQ(first->kept_files, 0u);
    EXPECT_EQ(first->fetch.downloaded_files, 3u);
    EXPECT_EQ(first->fetch.resumed_files, 1u);
    EXPECT_TRUE(first->kept.empty());
    EXPECT_FALSE(first->kept_in);
    EXPECT_EQ(first->settings, (Strings{"Set Embra so bodies don't flicker in big hordes."}));
    EXPECT_EQ(site_opened, 0);
    expect_installed(v100, "1.0.0");
    EXPECT_FALSE(fs::exists(ctx.app_home / "downloads/0.9.0"));
    EXPECT_NE(log().find("install ruel 1.0.0: an older download (0.9.0) gave 1 files and was deleted"),
              std::string::npos);
    // 69 bytes is mod.json 48 plus mod.ff 8 plus zone/old.txt 13; zone/a.txt came from 0.9.0 and
    // is not counted.
    EXPECT_NE(log().find("install ruel 1.0.0 from None: downloaded 3 files (69 bytes), copied 0, kept 0, removed 0"),
              std::string::npos)
        << log();
    // At least a check report first, a done report last, and something between them.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().stage, "check");
    EXPECT_EQ(events.front().text, "Asking the releases page for the newest version");
    EXPECT_EQ(events.back().stage, "done");
    EXPECT_EQ(events.back().text, first->message);
    // A completed install leaves plutonium-seen.json in the app home.
    EXPECT_TRUE(fs::exists(ctx.app_home / "plutonium-seen.json"));

    // Everything right: nothing fetched, no unfinished mark on the way.
    site.server.clear_log();
    // Same version installed and nothing changed: all 4 files are kept, no archive is requested,
    // and the settings step reports nothing since the mod file already holds the value.
    auto again = install();
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->message, name + " 1.0.0 is installed and every file is right.");
    EXPECT_EQ(again->previous, "1.0.0");
    EXPECT_EQ(again->kept_files, 4u);
    EXPECT_EQ(zip_requests(), 0u);
    EXPECT_TRUE(again->settings.empty()) << "already set";

    // A damaged file, a missing one and a file of the player's beside them: only the two are fetched,
    // and the folder holds the release alone afterwards.
    test::write_text(mod_folder / "zone/a.txt", "AAA");
    // Together with the edit above, two release files need fetching; mod.json and zone/old.txt are
    // intact, hence kept_files 2.
    fs::remove(mod_folder / "mod.ff");
    test::write_text(mod_folder / "notes.txt", "mine");
    // notes.txt is not in the release, so it must be moved aside rather than deleted.
    auto repaired = install();
    ASSERT_TRUE(repaired) << repaired.error().message;
    EXPECT_EQ(repaired->fetch.downloaded_files, 2u);
    // Two intact files remain from the four after the damage.
    EXPECT_EQ(repaired->kept_files, 2u);
    // The changed file is the player's edit: kept, and not counted as a fix of the app's.
    EXPECT_EQ(repaired->kept, (Strings{"notes.txt", "zone/a.txt"}));
    // kept_in is the folder the player's files went to; its value is built into the message and
    // used to read the moved copies back.
    ASSERT_TRUE(repaired->kept_in);
    EXPECT_EQ(repaired->message, "Repaired " + name +
                                     " 1.0.0 (3 files fixed). notes.txt and a.txt were moved out of "
                                     "Embra's folder into Your files (" +
                                     *repaired->kept_in +
                                     "), so the game doesn't load them; nothing of yours was deleted.");
    // The moved files keep their relative paths below kept_in.
    EXPECT_EQ(test::read_text(fs::path(*repaired->kept_in) / "zone/a.txt"), "AAA");
    EXPECT_EQ(test::read_text(fs::path(*repaired->kept_in) / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(mod_folder / "notes.txt"));
    expect_installed(v100, "1.0.0");
    // The log records each kept file with its destination.
    EXPECT_NE(log().find("keep: zone/a.txt -> "), std::string::npos);

    // The update fetches only what changed and takes out the file 1.1.0 no longer has.
    site.newest("1.1.0");
    site.server.clear_log();
    // mod.json and mod.ff changed and zone/new.txt is new, so 3 downloads; zone/a.txt matches and
    // is the single kept file; zone/old.txt is the single removed extra.
    auto updated = install();
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(updated->message, "Updated " + name + " from 1.0.0 to 1.1.0.");
    EXPECT_EQ(updated->previous, "1.0.0");
    EXPECT_EQ(updated->kept_files, 1u);
    EXPECT_EQ(updated->removed_extras, 1u);
    EXPECT_EQ(updated->fetch.downloaded_files, 3u);
    EXPECT_TRUE(updated->kept.empty());
    expect_installed(v110, "1.1.0");
    EXPECT_FALSE(fs::exists(mod_folder / "zone/old.txt"));
    // Without a version the first request goes to the download page; compare the given-version
    // case, which asks for the record directly.
    EXPECT_EQ(site.requested().front(), "/ruel/download");
}

// A file in the mod folder that differs from the release is treated as the player's, not as
// damage.
TEST_F(Install, ThePlayersFileInTheWayIsKept) {
    test::write_text(mod_folder / "zone/a.txt", "the player's own a.txt");
    // A version is given here, so the site's newest marker is not consulted.
    auto r = install("1.0.0");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->kept, Strings{"zone/a.txt"});
    ASSERT_TRUE(r->kept_in);
    EXPECT_EQ(r->message, "Installed " + name + " 1.0.0. a.txt was moved out of Embra's folder into Your files (" +
                              *r->kept_in + "), so the game doesn't load it; nothing of yours was deleted.");
    EXPECT_EQ(test::read_text(fs::path(*r->kept_in) / "zone/a.txt"), "the player's own a.txt");
    // The kept folder holds a kept.json beside the moved files.
    EXPECT_TRUE(fs::exists(fs::path(*r->kept_in) / "kept.json"));
    expect_installed(v100, "1.0.0");
    // record_path gives the path the site serves 1.0.0's record under.
    EXPECT_EQ(site.requested().front(), test::ReleaseSite::record_path("1.0.0"))
        << "a given version skips the download page";
}

// Files of the player's named as earlier versions of the app named the siblings of their writes
// stay: the game settings written beside them take no file without the app's own mark.
TEST_F(Install, ThePlayersFilesBesideTheSettingsStay) {
    // One sibling beside each settings file and one beside plutonium-seen.json, named with the
    // .tmp-<number>-<number> pattern; none carries the app's mark, so none may be overwritten or
    // removed.
    const std::vector<fs::path> players = {
        normal_settings_path(ctx).parent_path() / "plutonium_zm.cfg.tmp-99999-0",
        mod_settings_path(ctx).parent_path() / "plutonium_zm.cfg.tmp-99999-0",
        ctx.app_home / "plutonium-seen.json.tmp-99999-0",
    };
    // Written before the install, so any write beside them would have to leave them alone.
    for (const auto& path : players) test::write_text(path, "mine");
    auto r = install("1.0.0");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->settings, (Strings{"Set Embra so bodies don't flicker in big hordes."}));
    // Every planted sibling keeps its content.
    for (const auto& path : players) EXPECT_EQ(test::read_text(path), "mine") << path;
}

namespace {

// Every file below the folder with its content, to show a refused install changed nothing.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& folder) {
    // Pairs of relative path and content, sorted, so two snapshots compare equal only when the
    // same files hold the same bytes.
    std::vector<std::pair<std::string, std::string>> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        // Only regular files are recorded; folders that appear or vanish without files inside are
        // not seen.
        if (e.is_regular_file()) files.emplace_back(fs::relative(e.path(), folder).string(), test::read_text(e.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Each case sets up one reason to refuse, runs an install, and checks the error code, the start of
// the message, whether it counts as refused, and that plutonium_root is byte for byte as arranged.
TEST_F(Install, RefusalsChangeNothingInPlutonium) {
    std::vector<test::ReleaseFile> lan = v100;
    // Same files as 1.0.0 except mod.json, which sets lan_only and names version 1.0.1; only the
    // case that asks for 1.0.1 reaches it.
    lan[0].content = R"({"name":"Embra of the Wakent","version":"1.0.1","lan_only":true})";
    site.publish(lan, "1.0.1");

    // Held outside the cases so the arrange lambdas can fill them and the loop can reset them
    // after each case.
    std::optional<test::RunningGame> game;
    std::optional<BusyGuard> other;
    struct Case {
        // title feeds SCOPED_TRACE; code, message and refused are compared with the returned
        // error.
        std::string title;
        std::optional<std::string> version;
        std::function<void()> arrange;
        std::string code;
        std::string message;  // the start of it
        bool refused;
    } cases[] = {
        {"another install runs", std::nullopt, [&] { other.emplace(*busy_guard(ctx, "removing it", std::nullopt)); },
         "busy", "The app is busy removing it, so it can't start this now.", true},
        {"no Plutonium in a folder given", std::nullopt, [&] { fs::remove_all(ctx.plutonium_root / "bin"); },
         "plutonium_missing",
         "Plutonium isn't installed. Get it free from plutonium.pw, start Black Ops II Zombies in it once, then come "
         "back.",
         false},
        {"a developer copy", std::nullopt, [&] { test::write_text(mod_folder / "maps/VESK_DEV_MENU.GSC", "menu"); },
         "developer_copy",
         "This Embra folder is a developer copy (it has the dev menu), so the app leaves it alone. Not a developer? "
         "Delete the folder mods/vr_transit_morvil in Plutonium's storage/t6 folder, then press Install.",
         false},
        {"the game runs", std::nullopt,
         [&] {
             game.emplace(dir / "game-bin");
             // Without this a game under this test's folder only counts when its location matches.
             env.set("ZORVANE_TEST_ANY_GAME", "1");
         },
         "game_running", "Black Ops II is running. Close it first, then try again.", false},
        {"the download page is ahead of the record", std::nullopt,
         [&] { site.server.redirect("/ruel/download", "https://files.zorvane.ai/t6/ruel-1.0.0/ruel-1.0.0.zip?new"); },
         "page_mismatch", "The releases page and the release's file list don't agree yet", false},
        {"no room on the drive", std::nullopt,
         [&] {
             // 1000 bytes free is reported as 1 KB in the message; the message says about 300 MB
             // is needed.
             platform::set_free_space_reader([](const Path&) -> platform::IoResult<std::uint64_t> { return 1000; });
         },
         "disk_full",
         "Not enough free space: " + name +
             " needs about 300 MB free on this drive and there is 1 KB. Free some "
             "space and try again.",
         false},
        {"a LAN-only build", "1.0.1", [] {}, "lan_only_build", "This release is a LAN-only build (mod.json says so)",
         true},
    };
    // The cases run in order in one fixture, so the tail of the loop undoes everything a case may
    // have arranged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A player file is put in the mod folder first so the snapshot proves it survives each
        // refusal.
        test::write_text(mod_folder / "notes.txt", "mine");
        c.arrange();
        // Taken after arranging, so the case's own setup is part of the expected state.
        const auto arranged = snapshot(ctx.plutonium_root);

        auto r = install(c.version);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
        EXPECT_EQ(r.error().refused, c.refused);
        // A refusal may download into the app home, but nothing under plutonium_root may change.
        EXPECT_EQ(snapshot(ctx.plutonium_root), arranged);
        // No installed record is written for ruel when the install is refused.
        EXPECT_FALSE(fs::exists(installed_record_path(ctx.app_home, "ruel")));
        EXPECT_EQ(site_opened, 0);

        other.reset();
        game.reset();
        env.unset("ZORVANE_TEST_ANY_GAME");
        // Passing nullptr restores the default free-space reader.
        platform::set_free_space_reader(nullptr);
        // Rebuilt from scratch because cases remove bin, add a dev menu or leave notes.txt.
        fs::remove_all(ctx.plutonium_root);
        test::make_plutonium_folder(ctx.plutonium_root);
        site.newest("1.0.0");
    }
    // The LAN-only build was downloaded and checked, and stays out of Plutonium's folder.
    EXPECT_EQ(test::read_text(ctx.app_home / "downloads/1.0.1/mod.json"), lan[0].content);
}

// The install looks for a running game before downloading and again before placing files; this
// test makes the second look find one.
TEST_F(Install, GameStartedDuringTheDownloadKeepsIt) {
    std::optional<test::RunningGame> game;
    // The game starts (and counts for this test's folder) once the install has looked for it, at
    // its first report, before the download; a game another test runs can't refuse it earlier.
    auto r = install_or_wait(
        ctx, std::nullopt, {}, 2700s, [] {},
        [&](const Progress&) {
            // Only the first report starts the game; later reports must not start a second one.
            if (game) return;
            game.emplace(dir / "game-bin");
            env.set("ZORVANE_TEST_ANY_GAME", "1");
        });
    ASSERT_FALSE(r);
    // The message differs from the up-front refusal and says the download is kept.
    EXPECT_EQ(r.error().code, "game_running");
    EXPECT_EQ(r.error().message,
              "Black Ops II was started during the download. Close it, then press the button again "
              "(the download is kept).");
    // Nothing was placed, so the mod folder was never created.
    EXPECT_FALSE(fs::exists(mod_folder));
    game.reset();
    env.unset("ZORVANE_TEST_ANY_GAME");

    // The second press only moves the files.
    site.server.clear_log();
    // The staging folder from the refused run is still there, so all 4 files are resumed and no
    // archive is requested.
    auto again = install();
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->fetch.resumed_files, 4u);
    EXPECT_EQ(again->fetch.downloaded_files, 0u);
    EXPECT_EQ(zip_requests(), 0u);
    expect_installed(v100, "1.0.0");
}

namespace {

// No Plutonium yet in the folder the app looked up by itself. The wait looks again through the
// environment, which names that folder, so that the found Plutonium counts as named and a game
// another test runs on this machine doesn't stop the install.
class WaitingInstall : public Install {
protected:
    // RUEL_PLUTONIUM_ROOT names a folder that does not exist yet, so the install downloads and
    // then waits for it to appear.
    WaitingInstall() {
        env.set("RUEL_PLUTONIUM_ROOT", (dir / "local/Plutonium").string());
        env.set("ZORVANE_BO2_SEARCH", (dir / "steam").string());
        // A fake game folder under the search path, whose path the waiting message then names.
        test::make_fake_game_folder(dir / "steam/Call of Duty Black Ops II");
        ctx.plutonium_root = dir / "local/Plutonium";
        // Marks plutonium_root as found by lookup rather than given.
        ctx.plutonium_looked_up = true;
        mod_folder = mod_folder_path(ctx);
    }
    // Expected text of the wait report, which includes the fake game folder's path.
    std::string waiting_message() const {
        return "Downloaded and checked. Now get Plutonium from plutonium.pw and sign in: Embra goes into Plutonium by "
               "itself once it's there. When Plutonium asks for your Black Ops II folder, it is " +
               (dir / "steam/Call of Duty Black Ops II").string() + ".";
    }
};

}  // namespace

// Each case drives the wait through the tick clock's sleep callback and checks the outcome, the
// total simulated sleep, and whether the staging folder survives.
TEST_F(WaitingInstall, DownloadsThenWaits) {
    const fs::path arriving = dir / "local/Plutonium";
    const fs::path launcher = arriving / "bin/plutonium-launcher-win32.exe";
    std::string busy_during_wait;
    bool waiting_marker = false;
    struct Case {
        std::string title;
        // Called with the 1-based count of the clock's sleeps; nullptr leaves the wait to run to
        // its end.
        std::function<void(int)> at_sleep;
        std::chrono::milliseconds slept;
        bool waiting;
        std::string message;
        // Whether downloads/1.0.0 still holds the files after the install returns.
        bool staged_after;
    } cases[] = {
        {"stopped from another window",
         [&](int n) {
             // The first sleep is inside the wait, so this captures busy.json and the waiting
             // marker while they are live.
             if (n == 1) {
                 busy_during_wait = test::read_text(ctx.app_home / "busy.json");
                 waiting_marker = marker_present(install_waiting_path(ctx));
             }
             // The stop marker is created during the third sleep; the expected total sleep for
             // this case is 600ms.
             if (n == 3) {
                 ASSERT_TRUE(create_marker(install_stop_path(ctx)));
             }
         },
         600ms, true,
         "Stopped waiting. " + name +
             " 1.0.0 stays downloaded and checked in the app's own folder: press Install once "
             "Plutonium is installed (it takes a few seconds then).",
         true},
        {"Plutonium installed, its launcher still being written at the first look",
         [&](int n) {
             // The folder appears at sleep 2, but from sleep 3 through 11 the launcher is
             // rewritten with n bytes each time, so it keeps changing; the install completes and
             // the total sleep is 8s.
             if (n == 2) test::make_plutonium_folder(arriving);
             // Each write makes the launcher one byte longer.
             if (n > 2 && n <= 11) test::write_text(launcher, std::string(static_cast<std::size_t>(n), 'M'));
         },
         8s, false, "Installed " + name + " 1.0.0.", false},
        {"Plutonium installed with the mod already in it",
         [&](int n) {
             // Plutonium appears at the first sleep with a file already in the mod folder, so the
             // app leaves that folder untouched and keeps its download.
             if (n != 1) return;
             test::make_plutonium_folder(arriving);
             test::write_text(mod_folder / "maps/mine.txt", "a copy from elsewhere");
         },
         4s, false,
         "Plutonium is there now, and Embra is already in its mods folder (mods/vr_transit_morvil), so the app left "
         "that folder as it is. " +
             name +
             " 1.0.0 stays downloaded in the app's own folder; the Library shows that "
             "copy and what you can do with it.",
         true},
        {"no Plutonium in the longest wait", nullptr, 2700s, true,
         "Plutonium still isn't on this PC, so " + name +
             " 1.0.0 waits, downloaded and checked, in the app's own "
             "folder. Press Install once Plutonium is installed: it takes a few seconds then.",
         true},
    };
    // The app home and the arriving folder are wiped so each case starts with nothing downloaded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(arriving);
        fs::remove_all(ctx.app_home);
        // Reset because every case expects exactly one call of the callback.
        site_opened = 0;
        clock.slept = 0ms;
        clock.sleeps = 0;
        std::size_t fetched_before_wait = 0;
        // The archive count at the first sleep is the count when the wait began; matching it at
        // the end shows nothing was fetched during or after the wait.
        clock.on_sleep = [&](int n) {
            if (n == 1) fetched_before_wait = zip_requests();
            if (c.at_sleep) c.at_sleep(n);
        };
        site.server.clear_log();

        auto r = install();
        // Cleared right away because the callback captures this iteration's case and counter by
        // reference.
        clock.on_sleep = nullptr;
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->message, c.message);
        EXPECT_EQ(r->waiting_for_plutonium, c.waiting);
        EXPECT_EQ(r->version, "1.0.0");
        EXPECT_EQ(clock.slept, c.slept);
        EXPECT_EQ(site_opened, 1);
        EXPECT_GT(fetched_before_wait, 0u);
        EXPECT_EQ(zip_requests(), fetched_before_wait) << "everything downloaded before the wait, and only then";
        // Both the waiting and the stop markers are gone however the wait ended.
        EXPECT_FALSE(marker_present(install_waiting_path(ctx)));
        EXPECT_FALSE(marker_present(install_stop_path(ctx)));
        EXPECT_EQ(fs::exists(ctx.app_home / "downloads/1.0.0/zone/a.txt"), c.staged_after);
        EXPECT_EQ(events.back().stage, "done");
        EXPECT_EQ(events.back().text, c.message);
        const auto wait =
            std::find_if(events.begin(), events.end(), [](const Progress& p) { return p.stage == "wait"; });
        ASSERT_NE(wait, events.end());
        EXPECT_EQ(wait->text, waiting_message());
        EXPECT_EQ(wait->doing, "Waiting for Plutonium");
        // 72 bytes is the 69 of the three other files plus zone/a.txt's 3, since nothing was
        // resumed here.
        EXPECT_NE(log().find("install ruel 1.0.0 before Plutonium: downloaded 4 files (72 bytes), resumed 0, into the "
                             "app's folder"),
                  std::string::npos)
            << log();
        // When the staging folder survives, the mod folder got no mod.ff; otherwise all four files
        // came from staging without a new download.
        if (c.staged_after) {
            EXPECT_EQ(r->fetch.downloaded_files, 4u);
            EXPECT_FALSE(fs::exists(mod_folder / "mod.ff"));
        } else {  // put in place from the download
            EXPECT_EQ(r->fetch.resumed_files, 4u);
            EXPECT_EQ(r->fetch.downloaded_files, 0u);
            expect_installed(v100, "1.0.0");
        }
        // The case where the mod folder already existed: its content must be as the case left it.
        if (!c.waiting && c.staged_after) {
            EXPECT_EQ(test::read_text(mod_folder / "maps/mine.txt"), "a copy from elsewhere") << "left as it was";
        }
    }

    // busy.json captured during the wait shows the job label and the stop label a second window
    // can offer.
    const auto job = parse_json_text(busy_during_wait);
    ASSERT_TRUE(job) << busy_during_wait;
    EXPECT_EQ((*job)["what"], "waiting for Plutonium");
    EXPECT_EQ((*job)["stop"], "Stop waiting");
    EXPECT_TRUE(waiting_marker);
}

TEST_F(Install, SpaceNeededLessWhatIsAlreadyStaged) {
    // The record built from v100, indexed in listing order: 0 mod.json, 1 mod.ff, 2 zone/a.txt, 3
    // zone/old.txt.
    const Record release = test::release_record(v100);
    const std::vector<std::size_t> all = {0, 1, 2, 3};
    const std::uint64_t total = release.total_size;
    const fs::path staging = ctx.app_home / "downloads/1.0.0";
    // A staged file counts against the need only when complete; mod.ff is 8 of 8 bytes and so
    // saves 8 bytes.
    test::write_text(staging / "mod.ff", "fastfile");  // complete: counts
    test::write_text(staging / "zone/a.txt", "aa");    // cut short: doesn't
    // A folder where mod.json should be saves nothing.
    fs::create_directories(staging / "mod.json");      // a folder: doesn't
    // Example: all four files needed, minus the 8 staged bytes, plus install_head_room.
    EXPECT_EQ(disk_space_needed(ctx, release, all, ctx.plutonium_root), total - 8 + install_head_room);
    // Files 2 and 3 only: 3 bytes for zone/a.txt, since the staged 2-byte copy doesn't count, plus
    // 13 for zone/old.txt.
    EXPECT_EQ(disk_space_needed(ctx, release, {2, 3}, ctx.plutonium_root), 3 + 13 + install_head_room);

    // Received on another drive, the staged files are copied there again.
    test::TempDir shm("/dev/shm");
    // The volume check only means something when the two paths sit on different volumes.
    if (same_volume(shm.path(), ctx.app_home)) GTEST_SKIP() << "/dev/shm shares a volume with the temp folder";
    // Staged files on another volume save nothing, since they must be copied to the target anyway.
    EXPECT_EQ(disk_space_needed(ctx, release, all, shm.path()), total + install_head_room);
}

TEST_F(Install, CopiesIdenticalFilesFromUnpackedZips) {
    // test_slot names the folder under mods that a release zip unpacks into.
    const std::string slot(test::test_slot);
    // An unpacked release zip beside the mods, one inside the mod folder, and a folder without mod.ff.
    test::write_text(ctx.plutonium_root / "storage/t6/ruel-1.0.0/files/mods" / slot / "mod.ff", "fastfile");
    test::write_text(ctx.plutonium_root / "storage/t6/ruel-1.0.0/files/mods" / slot / "zone/a.txt", "aaa");
    test::write_text(mod_folder / slot / "zone/old.txt", "only in 1.0.0");
    test::write_text(ctx.plutonium_root / "storage/t6/mods/other/files/mods" / slot / "zone/a.txt", "aaa");
    // Expected in this order; the folder under mods/other holds no mod.ff and is not listed.
    EXPECT_EQ(mod_folders_with_fast_file(ctx),
              (std::vector<Path>{mod_folder / slot, ctx.plutonium_root / "storage/t6/ruel-1.0.0/files/mods" / slot}));

    auto r = install("1.0.0");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->fetch.copied_files, 3u);
    EXPECT_EQ(r->fetch.downloaded_files, 1u);
    EXPECT_EQ(test::read_text(mod_folder / "mod.ff"), "fastfile");
}

// A player who moved the download cache to another disk with a link at downloads (or anything
// planted there): the clean-ups never follow it, so the folders it leads to keep every file, those
// named like a version included. The install itself goes through it as before.
TEST_F(Install, ALinkedDownloadsFolderLeadsNoCleanUpIntoThePlayersFolders) {
    // Files placed where a link at downloads will lead, including folders named like versions.
    const fs::path elsewhere = dir / "elsewhere";
    test::write_text(elsewhere / "holiday-photos/beach.jpg", "sand");
    test::write_text(elsewhere / "1.0.0/notes.txt", "the player's");
    test::write_text(elsewhere / "0.9.0/mod.ff", "old fastfile");
    test::make_folders(ctx.app_home);
    // downloads becomes a link to elsewhere; the install stages through it.
    fs::create_directory_symlink(elsewhere, ctx.app_home / "downloads");

    auto r = install();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->message, "Installed " + name + " 1.0.0.");
    for (const auto& f : v100) EXPECT_EQ(test::read_text(mod_folder / f.path), f.content) << f.path;
    // Each file behind the link keeps its content, the ones in version-named folders included.
    EXPECT_EQ(test::read_text(elsewhere / "holiday-photos/beach.jpg"), "sand");
    EXPECT_EQ(test::read_text(elsewhere / "1.0.0/notes.txt"), "the player's");
    EXPECT_EQ(test::read_text(elsewhere / "0.9.0/mod.ff"), "old fastfile");
    EXPECT_TRUE(fs::is_symlink(ctx.app_home / "downloads"));
    // No older download is reported, since the clean-up does not enter the linked folder.
    EXPECT_EQ(log().find("an older download"), std::string::npos) << log();
}

// In the app's own downloads folder, the clean-ups take only what the app put there: in the folders
// named by a version, the files a release record names and the working files of their writes; then
// the folders left empty. A folder by another name, a version's place that is a link, and the
// player's files in a version's folder stay. Each older download says whether it went.
TEST_F(Install, DownloadsLoseOnlyTheAppsOwnFiles) {
    // Installing 1.1.0 makes 1.0.0, 0.9.0 and 0.8.0 older downloads to clean up.
    site.newest("1.1.0");
    const fs::path downloads = ctx.app_home / "downloads";
    // 1.0.0's own record names zone/old.txt, which 1.1.0 doesn't: it goes with the rest.
    test::write_text(downloads / "1.0.0/zone/a.txt", "aaa");
    test::write_text(downloads / "1.0.0/zone/old.txt", "only in 1.0.0");
    test::write_text(downloads / "1.0.0/mod.ff", "fastfile");
    // Leaves a working file of a write beside mod.ff; the returned path is checked to be non-empty
    // before the install.
    const fs::path sibling = test::leave_replacing_sibling(downloads / "1.0.0/mod.ff", "half");
    ASSERT_FALSE(sibling.empty());
    // Another working file name the clean-up must recognise and take.
    test::write_text(downloads / "1.0.0/.mod.json.zorvane-new", "half placed");
    // No release 0.9.0 is on the site: what 1.1.0 names goes, the player's file stays.
    test::write_text(downloads / "0.9.0/mod.ff", "old fastfile");
    test::write_text(downloads / "0.9.0/notes.txt", "the player's");
    test::write_text(downloads / "photos/mod.ff", "not a version's folder");
    test::write_text(dir / "linked/zone/a.txt", "aaa");
    // 0.8.0 is a link to a folder outside downloads; it is left in place and not followed.
    fs::create_directory_symlink(dir / "linked", downloads / "0.8.0");
    // A player file in the staging folder of the version being installed.
    test::write_text(downloads / "1.1.0/mine.txt", "the player's, in the staging folder");

    auto r = install();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->message, "Installed " + name + " 1.1.0.");
    // Only zone/a.txt from 1.0.0 matches 1.1.0 and is reused.
    EXPECT_EQ(r->fetch.resumed_files, 1u);
    for (const auto& f : v110) EXPECT_EQ(test::read_text(mod_folder / f.path), f.content) << f.path;

    // Everything in 1.0.0 was the app's, so the whole folder goes.
    EXPECT_FALSE(fs::exists(downloads / "1.0.0"));
    EXPECT_NE(log().find("install ruel 1.1.0: an older download (1.0.0) gave 1 files and was deleted"),
              std::string::npos)
        << log();
    // Only the player's file is left in 0.9.0, so the folder stays and the log says why.
    EXPECT_EQ(files_below(downloads / "0.9.0"), (Strings{"notes.txt"}));
    EXPECT_NE(log().find("install ruel 1.1.0: an older download (0.9.0) gave 0 files and was kept: it holds something "
                         "that isn't the app's download, or that couldn't be deleted"),
              std::string::npos)
        << log();
    EXPECT_EQ(test::read_text(downloads / "photos/mod.ff"), "not a version's folder");
    EXPECT_EQ(test::read_text(dir / "linked/zone/a.txt"), "aaa");
    EXPECT_TRUE(fs::is_symlink(downloads / "0.8.0"));
    // The staging folder for 1.1.0 keeps the player's file after the install clears out its own.
    EXPECT_EQ(files_below(downloads / "1.1.0"), (Strings{"mine.txt"}));
    // The log mentions neither the folder without a version name nor the link.
    EXPECT_EQ(log().find("(photos)"), std::string::npos);
    EXPECT_EQ(log().find("(0.8.0)"), std::string::npos);
}
