/*
 * Exercises mod_status, which builds the status card for the mod ruel from the mod folder, the
 * app's records and, when asked online, the maker's site. Each test gets its own app home, a fake
 * Plutonium and BO2 folder, and a local TLS server that stands in for both site hosts. install and
 * newest put a release on disk and on that server before mod_status is called. The checks cover
 * the version fields, the file check, which files count as the player's, the state line, the note
 * and the ordered action ids. One test also checks that status leaves a running install's busy
 * guard held.
 */
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/hosts.hpp"
#include "common/record.hpp"
#include "game/bo2_search.hpp"
#include "game/plutonium_state.hpp"
#include "modfiles/installed.hpp"
#include "ops/busy_guard.hpp"
#include "support/guard_folders.hpp"
#include "ops/status.hpp"
#include "support/fake_folders.hpp"
#include "support/http_server.hpp"
#include "support/mod_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"
#include "support/wine_case_table.hpp"

using namespace zorvane;
namespace fs = std::filesystem;

namespace {

// The mod's display name as its mod.json carries it; the card's texts and the Your files folder
// are checked against it.
const std::string name = "Embra of the Wakent";

// Release 1.0.0 as path and content pairs; the content lengths are the sizes a size check
// compares.
const std::vector<test::ReleaseFile> v100 = {
    {"mod.json", R"({"name":"Embra of the Wakent","version":"1.0.0"})"}, {"mod.ff", "fastfile"}, {"zone/a.txt", "aaa"}};
// 1.1.0 changes mod.ff and adds zone/new.txt.
const std::vector<test::ReleaseFile> v110 = {{"mod.json", R"({"name":"Embra of the Wakent","version":"1.1.0"})"},
                                             {"mod.ff", "fastfile 1.1"},
                                             {"zone/a.txt", "aaa"},
                                             {"zone/new.txt", "new"}};

// Server path of a version's release record: "1.1.0" gives /t6/ruel-1.1.0/release.json. Request
// logs are compared against it.
std::string record_path(const std::string& version) { return "/t6/ruel-" + version + "/release.json"; }

// Fixture for every test here. Members are built in declaration order, so server exists before
// http reads its port.
class Status : public ::testing::Test {
protected:
    // Gives the context its own app home and Plutonium root inside the temporary folder, with a
    // signed-in Plutonium whose config names the fake BO2 folder. The Plutonium part of the card
    // is complete unless a test undoes it.
    Status() {
        ctx.app_home = dir / "app";
        ctx.plutonium_root = dir / "Plutonium";
        test::make_fake_game_folder(dir / "BO2");
        test::make_fake_plutonium(ctx.plutonium_root, test::FakeLauncher::script_with_mark, test::FakeConfig::signed_in,
                                  dir / "BO2");
        // Taken after both roots are set, since mod_folder_path is given the whole context.
        mod_folder = mod_folder_path(ctx);
    }

    // The files of a release in the mod folder and the installed record of them.
    void install(const std::vector<test::ReleaseFile>& files, const std::string& version) {
        // Files go in before the record, so the record describes what is on disk; a failed record
        // write stops the test at once.
        for (const auto& f : files) test::write_text(mod_folder / f.path, f.content);
        ASSERT_TRUE(write_seen_record(ctx.app_home, "ruel", mod_folder, test::release_record(files, version)));
    }
    // The download page names the version, whose release record is served with its notes.
    void newest(const std::vector<test::ReleaseFile>& files, const std::string& version) {
        // The download page answers with a redirect to the version's zip, and the card takes the
        // newest version from that name.
        server.redirect("/ruel/download", "/ruel/download/ruel-" + version + ".zip");
        serve_record(files, version);
    }
    void serve_record(const std::vector<test::ReleaseFile>& files, const std::string& version) {
        Record record = test::release_record(files, version);
        // The first field comes back as latest_summary, and "a crash" comes back as the
        // changelog's fixed list.
        record.changelog = Changelog{"Notes of " + version, {"a map"}, {}, {"a crash"}, {}};
        server.body(record_path(version), *rec::to_compact(record));
    }
    // Request paths in the order the server logged them, so a test can assert both which records
    // were fetched and in what order.
    std::vector<std::string> requested() const {
        std::vector<std::string> paths;
        for (const auto& r : server.log()) paths.push_back(r.path);
        return paths;
    }
    // Action ids in the card's order, which the tests assert exactly.
    static std::vector<std::string> ids(const ModStatus& s) {
        std::vector<std::string> out;
        for (const auto& a : s.actions) out.push_back(a.id);
        return out;
    }

    test::TempDir dir;
    test::ScopedEnv env;
    test::HttpTestServer server{test::fixed_hosts_certificate()};
    // Routes the maker site and the file host to the local server's port with the fixed
    // certificate, for the fixture's lifetime; a test can override it with a narrower scope.
    test::ScopedHttpSettings http{
        test::loopback_tls_settings({std::string(hosts::maker_site), std::string(hosts::file_host)}, server.port(),
                                    test::fixed_hosts_certificate())};
    AppContext ctx;
    fs::path mod_folder;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(Status, OfflineReadsOnlyTheDisk) {
    install(v100, "1.0.0");
    test::write_text(mod_folder / "notes.txt", "mine");
    // The newest release is served, but an offline call must not ask for it.
    newest(v110, "1.1.0");

    // Three scripts the app holds set aside.
    for (const char* name : {"a.gsc", "b.gsc", "c.gsc"}) test::write_text(ctx.app_home / "set-aside/100" / name, "x");
    // With the three files and the record of where each came from in set-aside/100, set_aside
    // reads 3.
    test::write_moved_json(ctx.app_home / "set-aside/100",
                           {{ctx.plutonium_root / "storage/t6/scripts/a.gsc", ctx.app_home / "set-aside/100/a.gsc"},
                            {ctx.plutonium_root / "storage/t6/scripts/b.gsc", ctx.app_home / "set-aside/100/b.gsc"},
                            {ctx.plutonium_root / "storage/t6/scripts/c.gsc", ctx.app_home / "set-aside/100/c.gsc"}});

    const ModStatus s = mod_status(ctx, false);
    // Offline means not one request reached the server, although newest set up answers.
    EXPECT_TRUE(server.log().empty());
    EXPECT_EQ(s.installed, "1.0.0");
    EXPECT_FALSE(s.latest || s.latest_summary || s.latest_changelog || s.latest_size || s.offline || s.downloaded);
    EXPECT_FALSE(s.update_available);
    EXPECT_FALSE(s.unknown_copy);
    // Every Plutonium check holds for the fixture's signed-in setup.
    EXPECT_EQ(
        rec::to_compact(s.plutonium).value(),
        R"({"installed":true,"config_found":true,"signed_in":true,"bo2_folder_set":true,"bo2_folder_ok":true,"played_once":true})");
    ASSERT_TRUE(s.files_check);
    // With the installed record present, the files are checked by it ("seen"), across all three
    // release files.
    EXPECT_EQ(s.files_check->by, "seen");
    EXPECT_EQ(s.files_check->total, 3u);
    EXPECT_TRUE(s.files_check->missing.empty() && s.files_check->changed.empty());
    EXPECT_EQ(s.files_wrong, "");
    // Without a release at hand, the installed record tells the mod's own files.
    EXPECT_EQ(s.your_files, Strings{"notes.txt"});
    EXPECT_TRUE(s.your_files_changed.empty());
    EXPECT_TRUE(s.your_files_whole);
    EXPECT_EQ(s.your_files_remove, Strings{"notes.txt"});
    EXPECT_TRUE(s.your_files_remove_whole);
    EXPECT_EQ(s.your_files_folder, (ctx.app_home / "Your files" / name).string());
    EXPECT_FALSE(s.your_files_kept);
    EXPECT_EQ(s.set_aside, 3u);
    EXPECT_FALSE(s.bo2_found);
    EXPECT_FALSE(s.plutonium_was);
    EXPECT_FALSE(s.game_running);
    EXPECT_FALSE(s.app_starts_plutonium) << "no wine on this PATH";
    EXPECT_FALSE(s.install_waits_for_plutonium);
    EXPECT_EQ(s.mod_folder, mod_folder.string());
    EXPECT_EQ(s.releases_url, "https://zorvane.ai/ruel/releases");
    EXPECT_EQ(s.mod_id, "ruel");
    EXPECT_EQ(s.mod_name, name);
    EXPECT_EQ(s.os, "linux");
    EXPECT_FALSE(s.lan_mode);
    EXPECT_FALSE(s.developer_copy);
    EXPECT_EQ(s.state_line, "Version 1.0.0, the newest.");
    // Only the note's start is fixed; what follows the notes.txt sentence is left free.
    EXPECT_EQ(s.note.rfind("1 file in its folder is yours, not the mod's own (notes.txt)", 0), 0u) << s.note;
    // Offline there is no update action, and check follows play.
    EXPECT_EQ(ids(s), (Strings{"play", "check", "remove", "open_folder"}));

    // Asked with a looked-up Plutonium folder, an install would wait for it.
    ctx.plutonium_looked_up = true;
    const ModStatus looked_up = mod_status(ctx, false);
    EXPECT_TRUE(looked_up.install_waits_for_plutonium);
}

TEST_F(Status, OnlineAgainstTheSite) {
    install(v100, "1.0.0");
    test::write_text(mod_folder / "notes.txt", "mine");
    test::write_text(mod_folder / "zone/new.txt", "put there by the player");
    newest(v110, "1.1.0");
    // The installed version's record is served too, so the online call can fetch both records.
    serve_record(v100, "1.0.0");

    const ModStatus s = mod_status(ctx, true);
    // The download page first, then the newest record, then the installed version's record.
    EXPECT_EQ(requested(), (Strings{"/ruel/download", record_path("1.1.0"), record_path("1.0.0")}));
    EXPECT_FALSE(s.offline);
    EXPECT_EQ(s.latest, "1.1.0");
    // Sum of v110's content sizes: mod.json text 48, mod.ff 12, and 3 for each zone file, 66 in
    // all.
    EXPECT_EQ(s.latest_size, 48u + 12u + 3u + 3u);
    EXPECT_EQ(s.latest_summary, "Notes of 1.1.0");
    ASSERT_TRUE(s.latest_changelog);
    EXPECT_EQ(s.latest_changelog->fixed, Strings{"a crash"});
    EXPECT_TRUE(s.update_available);
    EXPECT_FALSE(s.downloaded) << "only looked for when nothing is installed";
    // The newest release's plan: notes.txt isn't part of it, zone/new.txt stands where it puts a file.
    EXPECT_EQ(s.your_files, (Strings{"notes.txt", "zone/new.txt"}));
    // Only zone/new.txt collides with a file 1.1.0 would put there; notes.txt has no place in the
    // release.
    EXPECT_EQ(s.your_files_changed, Strings{"zone/new.txt"});
    EXPECT_TRUE(s.your_files_whole);
    EXPECT_EQ(s.your_files_remove, (Strings{"notes.txt", "zone/new.txt"}));
    EXPECT_EQ(s.state_line, "Version 1.0.0 is installed; 1.1.0 is out.");
    ASSERT_EQ(ids(s), (Strings{"update", "play", "remove", "open_folder"}));
    ASSERT_TRUE(s.actions[0].confirm);
    // Update asks first, because it would meet the player's notes.txt.
    EXPECT_EQ(s.actions[0].confirm->text.rfind("notes.txt is in Embra's folder but not part of it", 0), 0u);

    // The installed version is the newest: its record is read once.
    server.clear_log();
    // The redirect now names the installed version, so latest equals installed.
    server.redirect("/ruel/download", "/ruel/download/ruel-1.0.0.zip");
    const ModStatus same = mod_status(ctx, true);
    EXPECT_EQ(requested(), (Strings{"/ruel/download", record_path("1.0.0")}));
    EXPECT_FALSE(same.update_available);
    EXPECT_EQ(same.state_line, "Version 1.0.0, the newest.");
    EXPECT_EQ(same.your_files, (Strings{"notes.txt", "zone/new.txt"}));
    // In 1.0.0 zone/new.txt is no release path, so nothing of the player's stands where the
    // release puts a file.
    EXPECT_TRUE(same.your_files_changed.empty());

    // A record that can't be read leaves its fields absent; the rest is answered.
    server.status(record_path("1.0.0"), 500);
    const ModStatus no_record = mod_status(ctx, true);
    EXPECT_EQ(no_record.latest, "1.0.0");
    EXPECT_FALSE(no_record.latest_size || no_record.latest_summary || no_record.latest_changelog || no_record.offline);
    EXPECT_EQ(no_record.your_files, (Strings{"notes.txt", "zone/new.txt"})) << "by the installed record";
}

TEST_F(Status, SiteUnreachable) {
    install(v100, "1.0.0");
    // Port 1 instead of the server's port, so requests don't reach it.
    test::ScopedHttpSettings closed(test::loopback_tls_settings(
        {std::string(hosts::maker_site), std::string(hosts::file_host)}, 1, test::fixed_hosts_certificate()));
    const ModStatus s = mod_status(ctx, true);
    EXPECT_EQ(s.offline, "Couldn't reach Zorvane.");
    EXPECT_FALSE(s.latest || s.latest_size);
    EXPECT_EQ(s.state_line, "Version 1.0.0. Couldn't check for updates.");
    // An empty list, not an absent one: the installed record still answers which files are the
    // player's.
    EXPECT_EQ(s.your_files, Strings{}) << "the installed record still tells the mod's files";

    // A download page that answers in an unknown way is reported the same way.
    server.set("/ruel/download", test::Answer{200, "a page", {}, false});
    // The lambda scopes a setting back to the server's port, so closed is in force again after the
    // call.
    const ModStatus changed = [&] {
        test::ScopedHttpSettings open(
            test::loopback_tls_settings({std::string(hosts::maker_site), std::string(hosts::file_host)}, server.port(),
                                        test::fixed_hosts_certificate()));
        return mod_status(ctx, true);
    }();
    // offline carries the explanation even though the server answered.
    ASSERT_TRUE(changed.offline);
    EXPECT_NE(changed.offline->find("download link answered in a way"), std::string::npos);
}

TEST_F(Status, ADownloadWaiting) {
    newest(v110, "1.1.0");
    // A finished download staged under the app home, in a folder named by version, holding exactly
    // v110.
    const fs::path staging = ctx.app_home / "downloads/1.1.0";
    for (const auto& f : v110) test::write_text(staging / f.path, f.content);

    ModStatus s = mod_status(ctx, true);
    // With nothing installed, staged files that match the newest record make downloaded "1.1.0".
    EXPECT_EQ(s.downloaded, "1.1.0");
    EXPECT_FALSE(s.installed);
    EXPECT_FALSE(s.files_check);
    EXPECT_FALSE(s.your_files) << "no mod folder";
    EXPECT_TRUE(s.your_files_whole && s.your_files_remove_whole);
    EXPECT_EQ(s.state_line, "Not installed.");
    EXPECT_EQ(s.note,
              "Already downloaded and checked: Install puts it in your Plutonium mods folder in a few seconds.");

    // Each case spoils zone/new.txt in its own way, and every one must cost the staged download
    // its standing.
    struct Case {
        std::string title;
        std::function<void()> spoil;
    } cases[] = {
        {"a file missing", [&] { fs::remove(staging / "zone/new.txt"); }},
        {"a file of another size", [&] { test::write_text(staging / "zone/new.txt", "newer"); }},
        {"a folder in a file's place", [&] { fs::create_directories(staging / "zone/new.txt"); }},
        {"a link in a file's place",
         [&] {
             test::write_text(dir / "elsewhere.txt", "new");
             // The link leads to a file of the same content and size, so only being a link can
             // make it wrong.
             fs::create_symlink(dir / "elsewhere.txt", staging / "zone/new.txt");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Clears whatever the last case left, whether a file, a folder or a link, before spoiling
        // anew.
        fs::remove_all(staging / "zone/new.txt");
        c.spoil();
        s = mod_status(ctx, true);
        EXPECT_FALSE(s.downloaded);
        // Back to the download note; 66 bytes is the sum of v110's sizes.
        EXPECT_EQ(s.note,
                  "Downloads 66 bytes from Zorvane, checks every file, and puts it in your Plutonium mods folder. "
                  "Nothing to set up.");
    }
}

TEST_F(Status, InstalledRecordGoneSizeCheckAgainstTheNewest) {
    // Release files but no installed record, with zone/a.txt changed afterwards.
    for (const auto& f : v100) test::write_text(mod_folder / f.path, f.content);
    test::write_text(mod_folder / "zone/a.txt", "a changed file");
    // The newest release is 1.0.0 itself, so its record serves for the size check.
    newest(v100, "1.0.0");

    ModStatus s = mod_status(ctx, true);
    EXPECT_EQ(s.installed, "1.0.0") << "mod.json names it";
    ASSERT_TRUE(s.files_check);
    // Without an installed record the check goes by sizes against the newest record: 14 bytes
    // against 3 for zone/a.txt.
    EXPECT_EQ(s.files_check->by, "sizes");
    EXPECT_EQ(s.files_check->version, "1.0.0");
    EXPECT_EQ(s.files_check->changed, Strings{"zone/a.txt"});
    // files_wrong names the file by its leaf name, and the state line repeats it.
    EXPECT_EQ(s.files_wrong, "a.txt is not the size the release has.");
    EXPECT_EQ(s.state_line, s.files_wrong);
    ASSERT_EQ(ids(s), (Strings{"play", "check", "remove", "open_folder"}));
    // With files wrong, the check action is labelled Repair, and it asks before it runs.
    EXPECT_EQ(s.actions[1].label, "Repair");
    // The changed file stands where the release has one of its own: Repair would keep it.
    EXPECT_EQ(s.your_files, Strings{"zone/a.txt"});
    EXPECT_EQ(s.your_files_changed, Strings{"zone/a.txt"});
    EXPECT_TRUE(s.your_files_whole) << "the other files were compared with the release by content";
    ASSERT_TRUE(s.actions[1].confirm);
    EXPECT_EQ(s.actions[1].confirm->yes, "Repair");

    // Offline there is nothing to check against.
    s = mod_status(ctx, false);
    // Offline there is no record at all: no check and no your_files, yet Remove's list still
    // counts as whole.
    EXPECT_FALSE(s.files_check);
    EXPECT_EQ(s.files_wrong, "");
    EXPECT_FALSE(s.your_files) << "nothing records this folder";
    EXPECT_FALSE(s.your_files_remove);
    EXPECT_FALSE(s.your_files_whole);
    EXPECT_TRUE(s.your_files_remove_whole);
    EXPECT_EQ(s.state_line, "Version 1.0.0, the newest.");
}

TEST_F(Status, DeveloperCopy) {
    install(v100, "1.0.0");
    // With a dev menu script added, the player's notes and mod.ff gone, the folder counts as a
    // developer copy: no files check, no player-file lists and no check action.
    test::write_text(mod_folder / "scripts/zm/vesk_dev_menu.gsc", "menu");
    test::write_text(mod_folder / "notes.txt", "mine");
    fs::remove(mod_folder / "mod.ff");
    const ModStatus s = mod_status(ctx, false);
    EXPECT_TRUE(s.developer_copy);
    EXPECT_FALSE(s.files_check);
    EXPECT_EQ(s.files_wrong, "");
    EXPECT_FALSE(s.your_files);
    EXPECT_FALSE(s.your_files_remove);
    EXPECT_TRUE(s.your_files_whole && s.your_files_remove_whole);
    EXPECT_EQ(s.state_line, "Your developer copy, labelled 1.0.0.");
    EXPECT_EQ(ids(s), (Strings{"play", "remove", "open_folder"}));
}

TEST_F(Status, GameFolderSearchedOnlyWhenPlutoniumsIsUnusable) {
    // A Steam-like game folder under the root that ZORVANE_BO2_SEARCH points the search at.
    test::make_fake_game_folder(dir / "steam/steamapps/common/Call of Duty Black Ops II");
    env.set("ZORVANE_BO2_SEARCH", (dir / "steam").string());
    install(v100, "1.0.0");
    // Plutonium's own BO2 folder is usable, so nothing is searched.
    EXPECT_FALSE(mod_status(ctx, false).bo2_found);

    // A config without a game folder makes Plutonium's unusable, and the search then finds the
    // Steam copy.
    test::write_text(ctx.plutonium_root / "config.json", test::fake_config_text(std::nullopt));
    const ModStatus s = mod_status(ctx, false);
    EXPECT_EQ(s.bo2_found, (dir / "steam/steamapps/common/Call of Duty Black Ops II").string());
    EXPECT_FALSE(s.plutonium.bo2_folder_set);
    // Play is held back with a reason until the folder is set in Plutonium.
    EXPECT_EQ(s.actions[0].why, "Set your Black Ops II folder in Plutonium first.");
    EXPECT_FALSE(s.bo2_found_unnamed);

    // Found where no Windows name reaches it ("C:\a\b\..." names another folder): the card doesn't
    // offer it and says why.
    test::make_fake_wine_prefix(dir / "pfx");
    env.set("WINEPREFIX", (dir / "pfx").string());
    // The segment a\b is one folder whose name holds a backslash.
    const fs::path unnamed = dir / "pfx" / "drive_c" / "a\\b" / "Call of Duty Black Ops II";
    test::make_fake_game_folder(unnamed);
    env.set("ZORVANE_BO2_SEARCH", (dir / "pfx" / "drive_c" / "a\\b").string());
    const ModStatus u = mod_status(ctx, false);
    EXPECT_EQ(u.bo2_found, unnamed.string());
    EXPECT_TRUE(u.bo2_found_unnamed);
    // The note doesn't ask to paste the folder; it ends with the unnameable-folder text.
    EXPECT_EQ(u.note.find(" and paste your game folder"), std::string::npos) << u.note;
    EXPECT_TRUE(u.note.ends_with(". " + unnameable_folder_text(unnamed.string()))) << u.note;
}

// A game folder Plutonium's settings name in another letter case is right exactly where Wine finds
// it: each row of the measured table, both ways round, on the status card.
TEST_F(Status, GameFolderInAnotherCaseAsWineFindsIt) {
    install(v100, "1.0.0");
    test::make_fake_wine_prefix(dir / "pfx");
    env.set("WINEPREFIX", (dir / "pfx").string());
    // Numbers each pair, so every one gets its own folder under drive_c/case and an earlier folder
    // can't match.
    int row = 0;
    for (const auto& c : test::wine_case_rows) {
        // Each row is tried both ways round: either spelling on disk, the other in config.json.
        for (const auto& [on_disk, asked] : {std::pair{c.one, c.other}, std::pair{c.other, c.one}}) {
            const std::string n = std::to_string(row++);
            test::make_fake_game_folder(dir / "pfx" / "drive_c" / "case" / n / on_disk);
            test::write_text(ctx.plutonium_root / "config.json",
                             test::fake_config_text(fs::path("C:\\\\case\\\\" + n + "\\\\" + std::string(asked))));
            const ModStatus s = mod_status(ctx, false);
            EXPECT_TRUE(s.plutonium.bo2_folder_set);
            EXPECT_EQ(s.plutonium.bo2_folder_ok, c.found) << c.what << ": " << asked << " for " << on_disk;
            // The card reads clean, with the newest state line and no note, exactly when the row
            // says Wine finds the folder.
            EXPECT_EQ(s.state_line == "Version 1.0.0, the newest." && s.note.empty(), c.found)
                << c.what << ": " << s.state_line << " " << s.note;
        }
    }
}

// Plutonium kept where no Windows name reaches: the card says why it can't be used.
TEST_F(Status, PlutoniumInAFolderNoWindowsNameReaches) {
    install(v100, "1.0.0");
    EXPECT_FALSE(mod_status(ctx, false).plutonium_unnamed);

    // Games\Old is one folder name with a backslash in it.
    ctx.plutonium_root = dir / "Games\\Old" / "Plutonium";
    test::make_fake_plutonium(ctx.plutonium_root, test::FakeLauncher::script_with_mark, test::FakeConfig::signed_in,
                              dir / "BO2");
    const ModStatus s = mod_status(ctx, false);
    EXPECT_TRUE(s.plutonium.installed);
    EXPECT_EQ(s.plutonium_unnamed, ctx.plutonium_root.string());
    EXPECT_EQ(s.state_line, "Plutonium can't run from its folder.");
    EXPECT_EQ(s.note, unnameable_plutonium_folder_text(ctx.plutonium_root.string()));
    // The first action offers choosing another Plutonium folder.
    EXPECT_EQ(s.actions.at(0).id, "choose_plutonium_folder");
}

TEST_F(Status, BesideARunningInstall) {
    // The first install holds the guard and has put some files in place, mod.json not yet.
    auto guard = busy_guard(ctx, activity_putting_files(name), std::nullopt);
    ASSERT_TRUE(guard);
    test::write_text(mod_folder / "mod.ff", "fastfile 1.1");
    // The unfinished mark records the release being put in place; status reads it where no
    // installed record exists.
    ASSERT_TRUE(write_unfinished_mark(ctx.app_home, "ruel", mod_folder, test::release_record(v110, "1.1.0")));
    newest(v110, "1.1.0");

    const ModStatus s = mod_status(ctx, true);
    EXPECT_FALSE(s.installed);
    EXPECT_TRUE(s.unknown_copy) << "mod.ff without a version";
    ASSERT_TRUE(s.files_check);
    EXPECT_TRUE(s.files_check->unfinished);
    EXPECT_EQ(s.files_wrong, "Putting " + name + "'s files in place didn't finish.");
    EXPECT_EQ(s.state_line, "Putting " + name + " in place didn't finish.");
    EXPECT_EQ(s.note, "Install picks up where it stopped: it checks every file and downloads only what's missing.");
    // Install resumes the unfinished work; play and check are not offered.
    ASSERT_EQ(ids(s), (Strings{"install", "remove", "open_folder"}));
    EXPECT_EQ(s.actions[0].label, "Install");
    // The unfinished mark tells the mod's files from the player's.
    EXPECT_EQ(s.your_files, Strings{});
    EXPECT_TRUE(s.your_files_whole);
    EXPECT_EQ(s.your_files_remove, Strings{});
    EXPECT_FALSE(s.your_files_remove_whole) << "Remove's list took mod.ff for the release's by its size";

    // Status took nothing: the install still holds the guard and its record.
    EXPECT_TRUE(guard->held());
    EXPECT_TRUE(fs::exists(ctx.app_home / "busy.json"));
    // A second guard is refused, which shows the first still holds.
    EXPECT_FALSE(busy_guard(ctx, activity_removing(name), std::nullopt));
}

TEST_F(Status, NoPlutonium) {
    // No Plutonium at the fixture's root.
    fs::remove_all(ctx.plutonium_root);
    ModStatus s = mod_status(ctx, false);
    EXPECT_FALSE(s.plutonium.installed);
    EXPECT_FALSE(s.plutonium_was);
    EXPECT_EQ(s.state_line, "Plutonium isn't on this PC yet.");
    // Install stays offered beside getting Plutonium and checking again.
    EXPECT_EQ(ids(s), (Strings{"install", "get_plutonium", "recheck"}));

    // Where Plutonium was seen before is named while neither folder holds it.
    test::write_text(ctx.app_home / "plutonium-seen.json", R"({"path":")" + (dir / "Old Plutonium").string() + R"("})");
    s = mod_status(ctx, false);
    EXPECT_EQ(s.plutonium_was, (dir / "Old Plutonium").string());
    EXPECT_EQ(s.state_line, "Plutonium isn't where it was.");
}
