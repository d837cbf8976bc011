/*
 * Exercises remove_mod on a fake Plutonium folder: the mod's own files are deleted, other files in
 * the mod folder are moved into a batch under "Your files", and waiting downloads are deleted.
 * install() writes release 1.0.0 with a seen record that omits extra.txt; when online, the full
 * release record is served over loopback TLS, so whether extra.txt counts as the mod's own file
 * depends on that record. Other tests cover a mod folder that is a symlink, refusals that must
 * leave files, download and record untouched, and a delete that fails partway. TearDown checks
 * that the busy note is gone and the guard is free after every test.
 */
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/hosts.hpp"
#include "common/record.hpp"
#include "game/plutonium_state.hpp"
#include "modfiles/installed.hpp"
#include "ops/busy_guard.hpp"
#include "ops/remove.hpp"
#include "platform/process.hpp"
#include "support/fake_folders.hpp"
#include "support/fs_faults.hpp"
#include "support/http_server.hpp"
#include "support/mod_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

using namespace zorvane;
namespace fs = std::filesystem;

namespace {

const std::string name = "Embra of the Wakent";
// This is appended to every successful removal message.
const std::string untouched = " Your other mods and your normal Black Ops II are untouched.";

// The release of the installed version; extra.txt is a release file the installed record doesn't list.
const std::vector<test::ReleaseFile> release_files = {
    {"mod.json", R"({"name":"Embra of the Wakent","version":"1.0.0"})"},
    {"mod.ff", "fastfile"},
    {"zone/a.txt", "aaa"},
    {"zone/b.txt", "bbb"},
    {"extra.txt", "extra"}};

// Unlike the Play fixture, this one makes only a Plutonium folder, with no launcher or game
// folder, and PATH is left as it is.
class Remove : public ::testing::Test {
protected:
    Remove() {
        ctx.app_home = dir / "app";
        ctx.plutonium_root = dir / "Plutonium";
        // make_plutonium_folder is expected to create storage/t6/mods, which must survive the
        // removal.
        test::make_plutonium_folder(ctx.plutonium_root);
        mod_folder = mod_folder_path(ctx);
    }
    // These run after every test, failures included: no busy.json is left, and the guard can be
    // taken again.
    void TearDown() override {
        EXPECT_FALSE(fs::exists(ctx.app_home / "busy.json"));
        EXPECT_TRUE(busy_guard(ctx, "checking your setup", std::nullopt)) << "the guard is free again";
    }

    // Version 1.0.0 installed into `folder` (the mod folder unless given), its record listing every
    // release file but extra.txt; the release record served when `online`.
    void install(bool online, std::optional<fs::path> folder = std::nullopt) {
        const fs::path target = folder.value_or(mod_folder);
        for (const auto& f : release_files) test::write_text(target / f.path, f.content);
        // Everything except the last entry; this relies on extra.txt being last in release_files.
        std::vector<test::ReleaseFile> listed(release_files.begin(), release_files.end() - 1);
        // The record is always for mod_folder, even when the files are written elsewhere; the
        // symlink test points mod_folder at that other folder.
        ASSERT_TRUE(write_seen_record(ctx.app_home, "ruel", mod_folder, test::release_record(listed)));
        // The served record lists extra.txt too, so online, extra.txt counts as the mod's own file
        // and is deleted.
        if (online) server.body("/t6/ruel-1.0.0/release.json", *rec::to_compact(test::release_record(release_files)));
    }
    bool record_exists() const { return fs::exists(installed_record_path(ctx.app_home, "ruel")); }
    std::string log() const { return test::read_text(ctx.app_home / "log.txt"); }
    // Kept files go into a batch folder inside this one; tests check that the batch's parent is
    // this path.
    fs::path your_files() const { return ctx.app_home / "Your files" / name; }

    test::TempDir dir;
    test::ScopedEnv env;
    // server must be declared before http, whose initializer reads server.port().
    test::HttpTestServer server{test::fixed_hosts_certificate()};
    // Requests to hosts::file_host are sent to the loopback server, which presents the fixed
    // certificate.
    test::ScopedHttpSettings http{
        test::loopback_tls_settings({std::string(hosts::file_host)}, server.port(), test::fixed_hosts_certificate())};
    AppContext ctx;
    fs::path mod_folder;
};

}  // namespace

TEST_F(Remove, NothingInstalled) {
    // A record of this very folder, left from before, goes too.
    Seen seen{"1.0.0", {}, canonical_folder_text(mod_folder), false, true, {}};
    // Only a stale record exists, with no folder: the result is "nothing to remove", yet the
    // record is still deleted.
    ASSERT_TRUE(write_installed_record(ctx.app_home, "ruel", seen));
    auto r = remove_mod(ctx);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(r->removed);
    EXPECT_EQ(r->message, name + " isn't installed, so there was nothing to remove.");
    EXPECT_EQ(r->deleted_download_bytes, 0u);
    EXPECT_TRUE(r->kept.empty());
    EXPECT_FALSE(r->kept_in);
    EXPECT_FALSE(record_exists());
}

TEST_F(Remove, OnlyADownloadWaits) {
    // 123,456,780 bytes from the resized mod.ff plus 9 from a.txt give 123,456,789; the message
    // shows this as "123 MB".
    test::make_folders(ctx.app_home / "downloads/1.0.0/zone");
    fs::path big = ctx.app_home / "downloads/1.0.0/mod.ff";
    test::write_text(big, "");
    // resize_file sets the size without the test writing 123 MB of data.
    fs::resize_file(big, 123'456'780);
    test::write_text(ctx.app_home / "downloads/1.0.0/zone/a.txt", "123456789");
    auto r = remove_mod(ctx);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(r->removed);
    EXPECT_EQ(r->deleted_download_bytes, 123'456'789u);
    EXPECT_EQ(r->message, "Deleted the download of " + name +
                              " (123 MB) from the app's own folder. Nothing in Plutonium changed; Install downloads "
                              "it again.");
    EXPECT_FALSE(fs::exists(ctx.app_home / "downloads"));
    EXPECT_NE(log().find(" remove ruel: deleted the download waiting in the app's folder (123456789 bytes)\n"),
              std::string::npos);
}

TEST_F(Remove, OwnFilesGoPlayersFilesAreKept) {
    struct Case {
        bool online;
        std::vector<std::string> kept;
        std::string names;
    } cases[] = {
        {true, {"notes.txt", "shortcut", "zone/b.txt"}, "notes.txt, shortcut and b.txt"},
        // Without the release record only the installed record tells the mod's own files.
        {false, {"extra.txt", "notes.txt", "shortcut", "zone/b.txt"}, "extra.txt, notes.txt, shortcut and b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.online);
        // Each case starts with a fresh app folder so records, downloads and Your files from the
        // previous case cannot count.
        fs::remove_all(ctx.app_home);
        install(c.online);
        // The 404 leaves only the installed record, which omits extra.txt, so extra.txt is kept as
        // well.
        if (!c.online) server.status("/t6/ruel-1.0.0/release.json", 404);
        test::write_text(mod_folder / "zone/b.txt", "changed by the player");
        test::write_text(mod_folder / "notes.txt", "mine");
        // A half-placed file of the app's own is deleted, not kept; it is absent from both kept
        // lists.
        test::write_text(mod_folder / ".mod.ff.zorvane-new", "half placed");
        test::write_text(dir / "target.txt", "the link's target");
        // The link is moved as a link, and its target outside the folder is left as it was.
        fs::create_symlink(dir / "target.txt", mod_folder / "shortcut");
        // A download of another version is deleted too: 10 bytes.
        test::write_text(ctx.app_home / "downloads/2.0.0/mod.ff", "0123456789");

        auto r = remove_mod(ctx);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_TRUE(r->removed);
        EXPECT_EQ(r->version, "1.0.0");
        EXPECT_EQ(r->deleted_download_bytes, 10u);
        EXPECT_EQ(r->kept, c.kept);
        ASSERT_TRUE(r->kept_in);
        const fs::path batch = *r->kept_in;
        EXPECT_EQ(batch.parent_path(), your_files());
        EXPECT_EQ(r->message, "Removed " + name + ". " + c.names +
                                  " were moved out of Embra's folder into Your files (" + batch.string() +
                                  "), so the game doesn't load them; nothing of yours was deleted." + untouched);

        EXPECT_FALSE(fs::exists(mod_folder));
        EXPECT_TRUE(fs::exists(ctx.plutonium_root / "storage/t6/mods")) << "only the mod's folder goes";
        EXPECT_FALSE(fs::exists(ctx.app_home / "downloads"));
        EXPECT_FALSE(record_exists());
        EXPECT_EQ(test::read_text(batch / "zone/b.txt"), "changed by the player");
        EXPECT_EQ(test::read_text(batch / "notes.txt"), "mine");
        EXPECT_TRUE(fs::is_symlink(batch / "shortcut"));
        EXPECT_EQ(test::read_text(dir / "target.txt"), "the link's target");
        EXPECT_TRUE(fs::exists(batch / "kept.json"));
        EXPECT_NE(log().find(" keep: notes.txt -> "), std::string::npos);
        // The count in the log line equals the number of kept paths: 3 online, 4 offline.
        EXPECT_NE(log().find(" remove ruel Some(\"1.0.0\"): " + std::to_string(c.kept.size()) + " kept\n"),
                  std::string::npos);
    }
}

TEST_F(Remove, AllOwnFilesNothingKept) {
    install(true);
    auto r = remove_mod(ctx);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->removed);
    EXPECT_TRUE(r->kept.empty());
    EXPECT_FALSE(r->kept_in);
    EXPECT_EQ(r->message, "Removed " + name + "." + untouched);
    EXPECT_FALSE(fs::exists(mod_folder));
    // When nothing is kept, no Your files folder is created at all.
    EXPECT_FALSE(fs::exists(your_files()));
}

TEST_F(Remove, ModFolderThatIsALinkLosesOnlyTheLink) {
    const fs::path elsewhere = dir / "dev" / "embra";
    fs::create_directories(mod_folder.parent_path());
    // mod_folder becomes a symlink to a folder outside Plutonium, and install() writes the files
    // into that target.
    fs::create_directory_symlink(elsewhere, mod_folder);
    install(true, elsewhere);
    test::write_text(elsewhere / "notes.txt", "mine");

    auto r = remove_mod(ctx);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->removed);
    EXPECT_TRUE(r->kept.empty());
    EXPECT_EQ(r->message, "Removed " + name + ". Its folder was a link to " + elsewhere.string() +
                              ": the link is gone, and that folder stays." + untouched);
    // symlink_status checks the link itself, so this passes only if the link was removed, not just
    // its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(mod_folder)));
    for (const auto& f : release_files) EXPECT_EQ(test::read_text(elsewhere / f.path), f.content) << f.path;
    EXPECT_EQ(test::read_text(elsewhere / "notes.txt"), "mine");
    EXPECT_FALSE(record_exists());
    // The server log stays empty: the release record is not fetched when the folder is only a
    // link.
    EXPECT_TRUE(server.log().empty()) << "nothing inside the linked folder is looked at";
}

TEST_F(Remove, RefusedBeforeAnythingChanges) {
    install(true);
    test::write_text(ctx.app_home / "downloads/1.0.0/mod.ff", "staged");
    // Each refusal below must leave the mod's files, the staged download and the record in place.
    const auto check_untouched = [&] {
        for (const auto& f : release_files) EXPECT_EQ(test::read_text(mod_folder / f.path), f.content) << f.path;
        EXPECT_TRUE(fs::exists(ctx.app_home / "downloads/1.0.0/mod.ff"));
        EXPECT_TRUE(record_exists());
    };

    {
        // The guard is held only inside this block; leaving the block frees it for the checks that
        // follow.
        auto running = busy_guard(ctx, activity_removing(name), std::nullopt);
        ASSERT_TRUE(running);
        auto r = remove_mod(ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "busy");
        // Only the busy refusal has refused set; the developer copy and the running game report
        // false.
        EXPECT_TRUE(r.error().refused);
        EXPECT_EQ(r.error().message, "The app is busy removing " + name + ", so it can't start this now.");
    }
    check_untouched();

    // An upper-case dev-menu file under Tools/ is enough to mark the folder a developer copy.
    test::write_text(mod_folder / "Tools/VESK_DEV_MENU.GSC", "menu");
    auto developer = remove_mod(ctx);
    ASSERT_FALSE(developer);
    EXPECT_EQ(developer.error().code, "developer_copy");
    EXPECT_EQ(developer.error().message,
              "This Embra folder is a developer copy (it has the dev menu), so the app leaves it alone. Not a "
              "developer? Delete the folder mods/vr_transit_morvil in Plutonium's storage/t6 folder, then press "
              "Install.");
    EXPECT_FALSE(developer.error().refused);
    EXPECT_TRUE(developer.error().fix.empty());
    check_untouched();
    // The file is removed so the running-game case below is not refused as a developer copy first.
    fs::remove_all(mod_folder / "Tools");

    // A copy of sleep named like the game, run for 600 s, stands for a running Black Ops II.
    test::copy_program("/bin/sleep", dir / "t6zm.exe");
    platform::SpawnOptions game;
    game.program = (dir / "t6zm.exe").string();
    game.args = {"600"};
    auto pid = platform::spawn_process(game);
    ASSERT_TRUE(pid);
    env.set("ZORVANE_TEST_ANY_GAME", "1");
    // Listed once its exec has set up its command line.
    for (int tries = 0; tries < 100000 && !is_game_running(ctx); ++tries) std::this_thread::yield();
    auto running = remove_mod(ctx);
    ::kill(*pid, SIGKILL);
    platform::wait_process_for(*pid, std::chrono::seconds(10));
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error().code, "game_running");
    EXPECT_EQ(running.error().message, "Black Ops II is running. Close it first, then try again.");
    EXPECT_FALSE(running.error().refused);
    check_untouched();
}

TEST_F(Remove, OwnFileThatCantBeDeleted) {
    install(true);
    // Sorted before mod.ff, so it is moved to Your files before the delete that fails.
    test::write_text(mod_folder / "a_notes.txt", "mine");  // walked before mod.ff
    test::ScopedFaults faults;
    // Every removal of mod.ff fails with EACCES while faults is in scope.
    faults.fail(platform::FsOp::remove, mod_folder / "mod.ff", EACCES);
    auto r = remove_mod(ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "remove");
    // The first entry under Your files is the only batch, the one made by this failed removal.
    const auto batch = fs::directory_iterator(your_files())->path();
    EXPECT_TRUE(r.error().message.starts_with("Couldn't remove mod.ff, one of the mod's own files ("))
        << r.error().message;
    EXPECT_TRUE(r.error().message.ends_with(
        ". Close Black Ops II and Plutonium, then try again. Before it stopped, it had moved a_notes.txt into Your "
        "files (" +
        batch.string() + "); nothing of yours was deleted."))
        << r.error().message;
    EXPECT_EQ(test::read_text(batch / "a_notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(batch / "kept.json"));
    // The failed file stays in the mod folder, and the message names the file already moved.
    EXPECT_TRUE(fs::exists(mod_folder / "mod.ff"));
    EXPECT_TRUE(record_exists()) << "the installed record stays until the folder is gone";
}
