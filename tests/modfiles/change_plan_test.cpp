/*
 * Checks how a mod folder is read against a new release. Each entry becomes the app's file,
 * changed or unchanged, a file at a place the release needs, or the player's own. The MixedFolder
 * fixture places 1.0.0's files, writes them into the seen record, then edits, links, replaces and
 * adds entries, so one folder holds every kind. plan_changes is run with and without the record's
 * index and with and without hashing. sort_out_mod_folder, remove_keep_list and
 * user_files_in_mod_folder are read over the same folder. The last tests pin down the small
 * predicates those functions rely on: log names, pending hidden copies and known file keys.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modfiles/change_plan.hpp"
#include "support/mod_folder.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::test::ModFolderBuilder;
using zorvane::test::release_record;
using zorvane::test::TempDir;
using zorvane::test::test_slot;

namespace {

// The app keeps its seen and installed records under this id.
constexpr std::string_view mod_id = "ruel";
// Every placed file is given this one modification time before the record is written.
constexpr std::int64_t t0 = 1'600'000'000'000'000'007;
// Expected reason text for player entries; it names the release record built below as 2.0.0.
const std::string not_part = "not part of Embra of the Wakent 2.0.0";
// The reason constants are copied into strings so they compare directly with PlanEntry reasons.
const std::string changed(reason_changed);
const std::string release_place(reason_release_place);
const std::string removed(reason_removed);

// One mod folder holding every kind of entry: the app's files of 1.0.0 as placed and as changed since,
// the player's files at places 2.0.0 needs and elsewhere, links, logs, scripts and hidden copies.
class MixedFolder : public ::testing::Test {
protected:
    TempDir dir;
    platform::Path app = dir / "app";
    ModFolderBuilder mod{dir / "mods" / test_slot};
    // old_release has old.gsc, which 2.0.0 drops. It lacks new.ff, dir.ff, Case.ff and mod.json,
    // which 2.0.0 adds.
    Record old_release =
        release_record({{"mod.ff", "fast"}, {"Zone/All/A.ff", "aaaa"}, {"old.gsc", "old"}, {"maps/b.ff", "bb"}});
    Record release = release_record({{"mod.ff", "fast"},
                                     {"Zone/All/A.ff", "aaaa"},
                                     {"maps/b.ff", "bb"},
                                     {"new.ff", "nnn"},
                                     {"dir.ff", "dd"},
                                     {"Case.ff", "cc"},
                                     {"mod.json", "{}"}},
                                    "2.0.0");

    // The order matters: the files are placed and recorded first, and only then changed. Done the
    // other way, the record would hold the edits and nothing would count as changed.
    void SetUp() override {
        const std::vector<std::pair<std::string, std::string>> placed = {
            {"mod.ff", "fast"}, {"Zone/All/A.ff", "aaaa"}, {"old.gsc", "old"}, {"maps/b.ff", "bb"}};
        for (const auto& [path, content] : placed) mod.file(path, content).modified(path, t0);
        ASSERT_TRUE(write_seen_record(app, mod_id, mod.root(), old_release));
        // "zzzz" has the same 4 bytes as "aaaa", so only a hash or the record can show the edit.
        mod.file("Zone/All/A.ff", "zzzz");  // edited by the player: same size, new content
        std::filesystem::remove(mod / "maps/b.ff");
        mod.link("maps/b.ff", mod / "mod.ff");
        // new.ff, dir.ff and Case.ff sit at places 2.0.0 needs. Case.ff and case.ff differ only in
        // letter case.
        mod.file("new.ff", "the player's own")
            .file("dir.ff/inner.txt", "i")
            .file("Case.ff", "cc")
            .file("case.ff", "xx");
        mod.file("player.txt", "p").file("console_zm.log", "l").file("console_zm.log.12", "l");
        mod.file("scripts/vesk_dev_menu.gsc", "d");
        // Only .mod.ff.zorvane-new stands for a file the release knows. The other two hidden
        // copies name no known file.
        mod.file(".mod.ff.zorvane-new", "half").file(".zorvane-new", "?").file(".unknown.zorvane-new", "?");
        mod.link("dangling", dir / "nowhere").link("linkdir", dir.path());
    }

    // The index is built from the record written in SetUp, for this folder.
    InstalledIndex index() const { return build_installed_index(app, mod_id, mod.root()); }
};

}  // namespace

TEST_F(MixedFolder, ChangePlan) {
    // With the record and hashing the plan is exact. Its entries come sorted by path in byte
    // order, which puts '.' and 'Z' before lower case. Entries left out of the expected list are
    // unchanged app files, logs, the script, the known pending copy, or old.gsc, which the record
    // marks as the app's.
    const ChangePlan plan = plan_changes(mod.root(), release, index(), true);
    EXPECT_TRUE(plan.exact);
    const std::vector<PlanEntry> want = {
        {".unknown.zorvane-new", not_part},  // a hidden copy of no known file is the player's
        {".zorvane-new", not_part},          // names no file at all
        {"Zone/All/A.ff", changed},          // the app's file, edited
        {"case.ff", not_part},               // Case.ff is spelled as the release spells it
        {"dangling", not_part},
        {"dir.ff", release_place},  // a folder where a file goes, once
        {"dir.ff/inner.txt", not_part},
        {"linkdir", not_part},
        {"maps/b.ff", changed},  // a link at a known place
        {"new.ff", release_place},
        {"player.txt", not_part},
    };
    EXPECT_EQ(plan.entries, want);
    // Only changed and release-place entries are kept; the player's entries are not.
    EXPECT_EQ(plan_kept_paths(plan.entries),
              (std::vector<std::string>{"Zone/All/A.ff", "dir.ff", "maps/b.ff", "new.ff"}));

    // Without a record to go by, a file of the right size is taken for the release's unread.
    const ChangePlan quick = plan_changes(mod.root(), release, InstalledIndex{}, false);
    EXPECT_FALSE(quick.exact);
    auto reason_of = [](const ChangePlan& p, const std::string& path) {
        for (const auto& e : p.entries) {
            if (e.path == path) return e.reason;
        }
        return std::string("(none)");
    };
    EXPECT_EQ(reason_of(quick, "Zone/All/A.ff"), "(none)");
    EXPECT_EQ(reason_of(quick, "maps/b.ff"), release_place);
    EXPECT_EQ(reason_of(quick, "old.gsc"), not_part);
    // Hashing without the index reads A.ff's new content as a file in the release's place. mod.ff
    // matches and drops out.
    const ChangePlan hashed = plan_changes(mod.root(), release, InstalledIndex{}, true);
    EXPECT_TRUE(hashed.exact);
    EXPECT_EQ(reason_of(hashed, "Zone/All/A.ff"), release_place);
    EXPECT_EQ(reason_of(hashed, "mod.ff"), "(none)");  // equal to the release's file

    // An edited file is the app's again when its content is one the installed version's release names.
    const ChangePlan known = plan_changes(
        mod.root(), release, add_release_files(index(), release_record({{"Zone/All/A.ff", "zzzz"}})), true);
    EXPECT_EQ(reason_of(known, "Zone/All/A.ff"), "(none)");
}

TEST_F(MixedFolder, SortOut) {
    // Each matched entry is paired with its index in release.files: mod.ff 0, A.ff 1, maps/b.ff 2,
    // new.ff 3, Case.ff 5. dir.ff (4) is a folder and mod.json (6) is absent, so neither is
    // matched. The logs, the script and the known pending copy appear in neither list.
    const SortedOut sorted = sort_out_mod_folder(mod.root(), release, nullptr);
    std::vector<std::string> others, matched;
    for (const auto& e : sorted.others) others.push_back(display_text(mod.root(), e.path));
    for (const auto& [e, i] : sorted.matched)
        matched.push_back(display_text(mod.root(), e.path) + "#" + std::to_string(i));
    EXPECT_EQ(others, (std::vector<std::string>{".unknown.zorvane-new", ".zorvane-new", "case.ff", "dangling",
                                                "dir.ff/inner.txt", "linkdir", "old.gsc", "player.txt"}));
    EXPECT_EQ(matched,
              (std::vector<std::string>{"Case.ff#5", "Zone/All/A.ff#1", "maps/b.ff#2", "mod.ff#0", "new.ff#3"}));
}

TEST_F(MixedFolder, RemoveKeepList) {
    // Every listed entry carries the removed reason. mod.ff, old.gsc and .mod.ff.zorvane-new are
    // left out, while the logs and the script are listed here, unlike in the plan.
    const RemoveKeepList list = remove_keep_list(mod.root(), index(), false);
    EXPECT_TRUE(list.exact);
    std::vector<std::string> paths;
    for (const auto& e : list.entries) {
        paths.push_back(e.path);
        EXPECT_EQ(e.reason, removed);
    }
    EXPECT_EQ(paths,
              (std::vector<std::string>{".unknown.zorvane-new", ".zorvane-new", "Case.ff", "Zone/All/A.ff", "case.ff",
                                        "console_zm.log", "console_zm.log.12", "dangling", "dir.ff/inner.txt",
                                        "linkdir", "maps/b.ff", "new.ff", "player.txt", "scripts/vesk_dev_menu.gsc"}));
}

TEST_F(MixedFolder, UserFiles) {
    // With no releases given, the record alone decides. Logs and the script are not the player's,
    // but Case.ff and new.ff are.
    auto files = user_files_in_mod_folder(app, mod_id, mod.root(), {});
    ASSERT_TRUE(files);
    EXPECT_EQ(*files,
              (std::vector<std::string>{".unknown.zorvane-new", ".zorvane-new", "Case.ff", "case.ff", "dangling",
                                        "dir.ff/inner.txt", "linkdir", "maps/b.ff", "new.ff", "player.txt"}));
    // Passing 2.0.0 drops the entries at its file places, Case.ff and new.ff, whatever their
    // content. maps/b.ff, a link, stays.
    files = user_files_in_mod_folder(app, mod_id, mod.root(), {release});
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, (std::vector<std::string>{".unknown.zorvane-new", ".zorvane-new", "dangling", "dir.ff/inner.txt",
                                                "linkdir", "maps/b.ff", "player.txt"}));

    // Without the installed record there is nothing to tell by, so the answer is nullopt. A folder
    // that does not exist has no user files at all.
    std::filesystem::remove(installed_record_path(app, mod_id));
    EXPECT_EQ(user_files_in_mod_folder(app, mod_id, mod.root(), {}), std::nullopt);
    EXPECT_EQ(user_files_in_mod_folder(app, mod_id, dir / "missing", {}), std::vector<std::string>{});
}

// A named pipe where a release file of no bytes belongs is the player's and is never opened: the
// plan hashed it for its size, 0, and held status and the doctor for ever.
TEST(ChangePlan, APipeAtAReleaseFilesPlaceIsNeverOpened) {
    // The test finishing at all shows the pipe was never opened, because opening a FIFO with no
    // writer would block.
    TempDir dir;
    ModFolderBuilder mod{dir / "mods" / test_slot};
    mod.file("mod.ff", "fast");
    ASSERT_EQ(::mkfifo((mod / "empty.cfg").c_str(), 0600), 0);
    const Record release = release_record({{"mod.ff", "fast"}, {"empty.cfg", ""}}, "2.0.0");
    // Both modes must agree here, because the release's size for empty.cfg is 0.
    for (const bool hash_all : {false, true}) {
        const ChangePlan plan = plan_changes(mod.root(), release, InstalledIndex{}, hash_all);
        EXPECT_EQ(plan.entries, (std::vector<PlanEntry>{{"empty.cfg", release_place}})) << hash_all;
    }
}

TEST(ChangePlan, EmptyOrMissingFolder) {
    TempDir dir;
    ModFolderBuilder mod(dir / "mod");
    // An existing empty folder and a missing one must both give empty, exact results.
    const Record release = release_record({{"mod.ff", "x"}});
    for (const auto& folder : {mod.root(), dir / "missing"}) {
        const ChangePlan plan = plan_changes(folder, release, InstalledIndex{}, false);
        EXPECT_TRUE(plan.entries.empty());
        EXPECT_TRUE(plan.exact);
        EXPECT_TRUE(remove_keep_list(folder, InstalledIndex{}, false).entries.empty());
    }
}

TEST(ChangePlan, RemoveListInQuickModeGoesBySize) {
    TempDir dir;
    ModFolderBuilder mod(dir / "mod");
    mod.file("mod.ff", "xxxx").file(".mod.ff.zorvane-new", "half");
    // An unfinished first install: nothing recorded as placed, only what was about to be.
    InstalledIndex index;
    index.expected["mod.ff"] = {{4, std::string(64, '0')}};
    // Quick mode trusts the size match and lists nothing, but does not claim to be exact.
    const RemoveKeepList quick = remove_keep_list(mod.root(), index, false);
    EXPECT_FALSE(quick.exact);
    EXPECT_TRUE(quick.entries.empty());
    // Hashing compares content as well, so mod.ff is listed.
    const RemoveKeepList hashed = remove_keep_list(mod.root(), index, true);
    EXPECT_TRUE(hashed.exact);
    EXPECT_EQ(hashed.entries, (std::vector<PlanEntry>{{"mod.ff", removed}}));
    // The hidden copy goes only when the index knows the file it stands for.
    EXPECT_EQ(remove_keep_list(mod.root(), InstalledIndex{}, false).entries.size(), 2u);
}

TEST(ChangePlan, LogNamesAndPendingCopies) {
    // A log name ends in ".log", matched without regard to case. An optional "." may follow, but
    // only with digits after it. ".old", a bare trailing dot, "1a", "logs" and a trailing slash
    // all fail.
    const std::vector<std::pair<std::string, bool>> logs = {
        {"console_zm.log", true}, {"a/CONSOLE.LOG", true}, {"x.log.1", true}, {"x.log.12", true}, {"x.log.old", false},
        {"x.log.", false},        {"x.log.1a", false},     {"log", false},    {"x.logs", false},  {"a.log/", false},
    };
    for (const auto& [name, is_log] : logs) EXPECT_EQ(is_log_file_name(name), is_log) << name;

    const platform::Path mod = "/m/mod";
    // Keys are given in lower case, so "Zone/.A.ff.zorvane-new" counts through its folded key
    // "zone/a.ff".
    auto known = [](std::string_view key) { return key == "zone/a.ff" || key == "b"; };
    // A pending copy needs a leading dot, the ".zorvane-new" suffix, a place inside the mod folder
    // and a known key. ".b (2)" names no known key.
    const std::vector<std::pair<platform::Path, bool>> copies = {
        {mod / "Zone/.A.ff.zorvane-new", true}, {mod / ".b.zorvane-new", true}, {mod / ".c.zorvane-new", false},
        {mod / ".zorvane-new", false},          {mod / "b.zorvane-new", false}, {"/m/other/.b.zorvane-new", false},
        {mod / ".b (2).zorvane-new", false},
    };
    for (const auto& [path, pending] : copies) EXPECT_EQ(is_pending_new_copy(mod, path, known), pending) << path;
}

TEST(ChangePlan, KnownFileKeyAsksTheReleaseFirst) {
    Record release = release_record({{"Zone/All/Mod.FF", "x"}, {"scripts/a.gsc", "y"}});
    // The path climbs with "..", so the release holds one entry the key lookup must pass over.
    release.files.push_back({"mods/" + std::string(test_slot) + "/a/../b.gsc", 1, "h", std::nullopt});
    InstalledIndex index;
    index.owned["owned.gsc"] = {1, 2};
    index.unowned["players.cfg"] = {3, 4};
    // The release's paths are folded to lower case before they are compared with the key.
    EXPECT_TRUE(known_file_key(release, nullptr, "zone/all/mod.ff"));
    EXPECT_FALSE(known_file_key(release, nullptr, "Zone/All/Mod.FF"));  // the key itself is never folded
    EXPECT_FALSE(known_file_key(release, nullptr, "b.gsc"));            // refused paths are skipped
    // The index's owned and unowned entries count only when an index is passed.
    EXPECT_FALSE(known_file_key(release, nullptr, "owned.gsc"));
    EXPECT_TRUE(known_file_key(release, &index, "owned.gsc"));
    EXPECT_TRUE(known_file_key(release, &index, "players.cfg"));
    EXPECT_FALSE(known_file_key(release, &index, "elsewhere.gsc"));
}
