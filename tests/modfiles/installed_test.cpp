/*
 * Exercises the record the app keeps for each mod in its own folder. The record is written
 * unfinished before placing and as seen after it, then read back, deleted, and turned into an
 * index. The fixture lays out a temporary app folder and a mod folder named after the test slot,
 * and builds a release record from three files. Expected JSON is written out by hand so field
 * order and spelling are checked too. Other tests cover path keys and their case-insensitive
 * lookup, the unchanged-since-recorded check, and how the installed version is decided.
 */
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_utils.hpp"
#include "modfiles/installed.hpp"
#include "platform/sha256.hpp"
#include "support/fs_faults.hpp"
#include "support/mod_folder.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::platform::FsOp;
using zorvane::test::ModFolderBuilder;
using zorvane::test::read_text;
using zorvane::test::release_record;
using zorvane::test::ReleaseFile;
using zorvane::test::ScopedFaults;
using zorvane::test::TempDir;
using zorvane::test::test_slot;
using zorvane::test::write_text;

namespace {

constexpr std::string_view mod_id = "ruel";
constexpr std::string_view mod_name = "Embra of the Wakent";
// The finished record is expected to hold this value digit for digit, so file times are kept as
// whole nanoseconds.
constexpr std::int64_t t0 = 1'700'000'000'123'456'789;  // a time with nanoseconds

class Installed : public ::testing::Test {
protected:
    TempDir dir;
    platform::Path app = dir / "app";
    ModFolderBuilder mod{dir / "mods" / test_slot};
    // Zone/All/Big.FF is mixed case, which shows that records key files by lower-cased path while
    // the folder keeps the release's own spelling.
    std::vector<ReleaseFile> files = {{"mod.ff", "fast"}, {"Zone/All/Big.FF", "zone"}, {"mod.json", "{}"}};
    Record release = release_record(files);

    // Puts the release's files in place as placing would, each at a known time.
    void place(const std::vector<ReleaseFile>& placed) {
        for (const auto& f : placed) mod.file(f.path, f.content).modified(f.path, t0);
    }
    // Reads the raw JSON, so tests compare the exact text and not only the parsed values.
    std::string record_text() const { return read_text(installed_record_path(app, mod_id)); }
    // The record's slot field holds the mod folder in this canonical form, and matching it is how
    // a record is tied to this folder.
    std::string slot_text() const { return canonical_folder_text(mod.root()); }
    std::string placing_of(const std::vector<ReleaseFile>& listed) const {
        std::string out;
        for (const auto& f : listed) {
            std::string key = f.path;
            // Going through unsigned char keeps bytes above 127 from reaching tolower as negative
            // values, which would be undefined behaviour.
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Each entry has the form ["key",size,"sha256"], and entries are joined by commas. For
            // example, mod.ff holding "fast" gives ["mod.ff",4,"<hash of fast>"].
            out += std::string(out.empty() ? "" : ",") + "[\"" + key + "\"," + std::to_string(f.content.size()) +
                   ",\"" + platform::sha256_hex(f.content) + "\"]";
        }
        return out;
    }
};

}  // namespace

// The record's working file is made new: a second name of a file elsewhere standing at its old name
// is never written through.
TEST_F(Installed, WorkingFileNeverWritesThroughAHardLink) {
    write_text(dir / "outside.txt", "the player's own file");
    std::filesystem::create_directories(app / "installed");
    // The hard link makes the leftover part file a second name for outside.txt, so writing into it
    // in place would change that file.
    std::filesystem::create_hard_link(dir / "outside.txt", app / "installed/ruel.json.part");
    ASSERT_TRUE(write_unfinished_mark(app, mod_id, mod.root(), release));
    EXPECT_EQ(read_text(dir / "outside.txt"), "the player's own file");
    // The record still reads back, so the write went to a freshly made file at that name.
    EXPECT_TRUE(read_installed_record(app, mod_id));
}

TEST_F(Installed, RecordInEachState) {
    // Unfinished first install: nothing placed yet, everything about to be.
    ASSERT_TRUE(write_unfinished_mark(app, mod_id, mod.root(), release));
    // While unfinished, files is empty because nothing is placed yet, unfinished is true, and
    // placing lists every release file by key, size and hash.
    EXPECT_EQ(record_text(), R"({"version":"1.0.0","files":[],"slot":")" + slot_text() +
                                 R"(","unfinished":true,"owns":true,"placing":[)" + placing_of(files) + "]}");
    // A single entry in installed/ shows the .part working file was renamed over the record rather
    // than left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app / "installed"), {}), 1) << "no sibling left";

    // Finished: every file as measured, nothing placing.
    place(files);
    ASSERT_TRUE(write_seen_record(app, mod_id, mod.root(), release));
    const std::string t = std::to_string(t0);
    // Once finished, each file appears as [key, size, time]: the size of the placed content (4
    // bytes for "fast") and the time t0. The unfinished and placing fields are left out entirely.
    EXPECT_EQ(record_text(), R"({"version":"1.0.0","files":[["mod.ff",4,)" + t + R"(],["zone/all/big.ff",4,)" + t +
                                 R"(],["mod.json",2,)" + t + R"(]],"slot":")" + slot_text() + R"(","owns":true})");

    // Two interrupted updates in a row: both attempts' contents stay the app's, files those of the last finish.
    const Record second = release_record({{"mod.ff", "fast2"}}, "1.1.0");
    const Record third = release_record({{"mod.ff", "fast3"}}, "1.2.0");
    ASSERT_TRUE(write_unfinished_mark(app, mod_id, mod.root(), second));
    ASSERT_TRUE(write_unfinished_mark(app, mod_id, mod.root(), third));
    auto seen = read_installed_record(app, mod_id);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->version, "1.2.0");
    EXPECT_TRUE(seen->unfinished);
    // files carries over from the last finished record, so it keeps three entries even though
    // these releases list only one file.
    EXPECT_EQ(seen->files.size(), 3u);
    // placing accumulates: the third mark appended the entry for "fast3" after the one for "fast2"
    // instead of replacing it.
    EXPECT_EQ(seen->placing, (std::vector<PlacingFile>{{"mod.ff", 5, platform::sha256_hex("fast2")},
                                                       {"mod.ff", 5, platform::sha256_hex("fast3")}}));

    // Removed: the record of this folder goes, and a missing one is no error.
    delete_installed_record(app, mod_id, slot_text());
    EXPECT_FALSE(std::filesystem::exists(installed_record_path(app, mod_id)));
    delete_installed_record(app, mod_id, slot_text());
}

TEST_F(Installed, ARecordOfAnotherFolderIsInert) {
    // Seen's fields run in this order: version, files as key/size/time, slot, unfinished, owns,
    // placing. This record names a folder elsewhere.
    Seen other{"1.0.0", {{"mod.ff", 4, 1}}, "/elsewhere/mods/" + std::string(test_slot), false, true, {}};
    ASSERT_TRUE(write_installed_record(app, mod_id, other));
    // The slot doesn't match this mod folder, so none of the other folder's files enter the index.
    const InstalledIndex index = build_installed_index(app, mod_id, mod.root());
    EXPECT_TRUE(index.owned.empty() && index.expected.empty() && index.unowned.empty());
    delete_installed_record(app, mod_id, slot_text());
    // Deleting only removes a record whose slot matches the given folder, so this one survives.
    EXPECT_TRUE(read_installed_record(app, mod_id));

    // A new mark over a record for another folder takes this folder's slot and starts with no
    // files, dropping the other folder's list.
    ASSERT_TRUE(write_unfinished_mark(app, mod_id, mod.root(), release));
    auto seen = read_installed_record(app, mod_id);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->slot, slot_text());
    EXPECT_TRUE(seen->files.empty());

    // An empty slot matches no folder, and an unreadable record is deleted like any other.
    Seen no_slot = other;
    no_slot.slot.clear();
    ASSERT_TRUE(write_installed_record(app, mod_id, no_slot));
    EXPECT_TRUE(build_installed_index(app, mod_id, mod.root()).owned.empty());
    write_text(installed_record_path(app, mod_id), "{not json");
    // Unparseable text makes reading fail instead of yielding a default record.
    EXPECT_FALSE(read_installed_record(app, mod_id));
    delete_installed_record(app, mod_id, slot_text());
    EXPECT_FALSE(std::filesystem::exists(installed_record_path(app, mod_id)));
}

TEST_F(Installed, WriteFailuresWriteNothing) {
    ScopedFaults faults;
    // Failing the final rename onto the record path stands for the app folder refusing the last
    // step of the write.
    faults.fail(FsOp::rename, installed_record_path(app, mod_id), EACCES);
    auto failed = write_unfinished_mark(app, mod_id, mod.root(), release);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "app_folder");
    EXPECT_TRUE(failed.error().message.starts_with("Couldn't write in the app's own folder ("));
    EXPECT_TRUE(failed.error().message.ends_with("). Close Black Ops II and Plutonium, then try again."));
    // Only the rename failed and no record appeared, so the content goes to a working file that is
    // renamed into place.
    EXPECT_FALSE(std::filesystem::exists(installed_record_path(app, mod_id)));
    platform::clear_faults();

    // A part file left behind is simply written over.
    ASSERT_TRUE(write_unfinished_mark(app, mod_id, mod.root(), release));
    const std::string before = record_text();
    place({files[0], files[2]});  // Zone/All/Big.FF never arrived
    // write_seen_record measures every listed file. The missing Big.FF makes it fail with
    // app_folder, and the unfinished record is kept as it was.
    failed = write_seen_record(app, mod_id, mod.root(), release);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "app_folder");
    EXPECT_TRUE(failed.error().message.starts_with("Couldn't read a file it had just put in place ("));
    EXPECT_EQ(record_text(), before);

    Record bad = release;
    // A path leaving the slot through '..' is refused with its own code rather than app_folder.
    bad.files[1].path = "mods/" + std::string(test_slot) + "/../x";
    failed = write_seen_record(app, mod_id, mod.root(), bad);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "record_bad_path");
}

TEST_F(Installed, KeysFindTheirPlaceWhateverTheCase) {
    mod.file("Zone/All/Big.FF", "x").file("zone/all/big.ff", "y").file("Maps/A.ff", "z");
    // path_key drops empty and '.' parts and lower-cases the rest, so Zone//All/./Big.FF becomes
    // zone/all/big.ff.
    EXPECT_EQ(path_key("Zone//All/./Big.FF"), "zone/all/big.ff");
    EXPECT_EQ(path_key_in(mod.root(), mod / "Maps/A.ff"), "maps/a.ff");
    // A path outside the mod root has no key and gives an empty string.
    EXPECT_EQ(path_key_in(mod.root(), dir / "other/a"), "");
    EXPECT_EQ(key_place(mod.root(), "zone/all/big.ff"), mod / "zone/all/big.ff");  // the exact name first
    // With no exact match, each part is matched case-insensitively against what exists on disk, so
    // maps/a.ff finds Maps/A.ff.
    EXPECT_EQ(key_place(mod.root(), "maps/a.ff"), mod / "Maps/A.ff");
    // Parts that exist take their on-disk spelling. The first missing part and everything after it
    // keep the key's own spelling.
    EXPECT_EQ(key_place(mod.root(), "maps/missing/b"), mod / "Maps/missing/b");
    // Keys not already in normal form get no place: empty ones, those with empty or '.' parts,
    // those with '..', and those with a trailing slash.
    for (const char* bad : {"", "a//b", "../x", "a/./b", "a/"}) EXPECT_FALSE(key_place(mod.root(), bad)) << bad;
}

TEST_F(Installed, UnchangedSinceRecorded) {
    place(files);
    mod.file("old.gsc", "old").modified("old.gsc", -1'500'000'000);  // before 1970: recorded as 0
    mod.file("players.cfg", "cfg").modified("players.cfg", t0);
    // linked.ff links to mod.ff and is recorded with mod.ff's size and time, so only being a link
    // can rule it out.
    mod.folder("folder").link("linked.ff", mod / "mod.ff");
    InstalledIndex index;
    // owned maps a key to {size, time}. expected maps a key to every {size, sha256} that a release
    // or placing attempt put there.
    index.owned = {{"mod.ff", {4, t0}},
                   {"zone/all/big.ff", {4, t0 + 1}},
                   {"old.gsc", {3, 0}},
                   {"linked.ff", {4, t0}},
                   {"folder", {0, 0}}};
    index.expected = {{"zone/all/big.ff", {{9, "other"}, {4, platform::sha256_hex("zone")}}},
                      {"mod.json", {{2, platform::sha256_hex("{ ")}}}};
    index.unowned = {{"players.cfg", {3, t0}}};

    struct Case {
        std::string path;
        bool include_unowned;
        bool own;
    };
    const std::vector<Case> cases = {
        {"mod.ff", false, true},           // same size and time
        {"Zone/All/Big.FF", false, true},  // time differs, content expected
        {"old.gsc", false, true},          // both before 1970
        {"players.cfg", false, false},     // recorded without ownership...
        {"players.cfg", true, true},       // ...counts only when asked
        {"mod.json", false, false},        // expected size, other content
        {"linked.ff", false, false},       // a link never is
        {"folder", false, false},         {"missing", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unchanged_since_recorded(index, mod.root(), mod / c.path, c.include_unowned), c.own)
            << c.path << (c.include_unowned ? " with unowned" : "");
    }
    mod.modified("old.gsc", 5);  // after 1970 now
    EXPECT_FALSE(unchanged_since_recorded(index, mod.root(), mod / "old.gsc", false));
}

TEST_F(Installed, IndexFromEachKindOfRecord) {
    // files holds the key "a" twice, and the later entry wins in owned ({3,4}). The two placing
    // entries for "b" are both kept as expected candidates.
    Seen owned{"1.0.0", {{"a", 1, 2}, {"a", 3, 4}}, slot_text(), true, true, {{"b", 5, "x"}, {"b", 6, "y"}}};
    ASSERT_TRUE(write_installed_record(app, mod_id, owned));
    InstalledIndex index = build_installed_index(app, mod_id, mod.root());
    EXPECT_EQ(index.owned.at("a"), (std::pair<std::uint64_t, std::uint64_t>{3, 4}));
    EXPECT_EQ(index.expected.at("b").size(), 2u);
    EXPECT_TRUE(index.unowned.empty());
    // add_release_files adds each release file's size and hash to expected under its lower-cased
    // key.
    index = add_release_files(std::move(index), release);
    EXPECT_EQ(index.expected.at("zone/all/big.ff"),
              (std::vector<std::pair<std::uint64_t, std::string>>{{4, platform::sha256_hex("zone")}}));
    EXPECT_TRUE(index_has_key(index, "mod.json"));
    // Keys are compared exactly, so callers must pass them already lower-cased.
    EXPECT_FALSE(index_has_key(index, "Mod.json"));
    // index_keys is the sorted union of keys across the index's maps.
    EXPECT_EQ(index_keys(index),
              (std::set<std::string, std::less<>>{"a", "b", "mod.ff", "mod.json", "zone/all/big.ff"}));

    Seen unowned = owned;
    unowned.owns = false;
    ASSERT_TRUE(write_installed_record(app, mod_id, unowned));
    // With owns false, the files go to unowned and placing adds nothing. The two "a" entries
    // collapse into one.
    index = build_installed_index(app, mod_id, mod.root());
    EXPECT_TRUE(index.owned.empty() && index.expected.empty());
    EXPECT_EQ(index.unowned.size(), 1u);
}

TEST_F(Installed, InstalledVersion) {
    place(files);
    ASSERT_TRUE(write_seen_record(app, mod_id, mod.root(), release));
    // installed_version is given the folder and the mod's display name, which mod.json must match
    // exactly to override the record.
    auto version = [&] { return installed_version(app, mod_id, mod.root(), mod_name); };
    // The record alone: "{}" names no mod. A release path with capitals still counts as there.
    EXPECT_EQ(version(), "1.0.0");
    std::filesystem::remove(mod / "mod.ff");
    EXPECT_EQ(version(), "1.0.0");

    // mod.json naming the mod wins, byte-order marks and all.
    mod.file("mod.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"name\": \"Embra of the Wakent\", \"version\": \"custom\"}");
    EXPECT_EQ(version(), "custom");
    // The name differs only in case, so this mod.json is ignored and the record answers.
    mod.file("mod.json", R"({"name": "embra of the wakent", "version": "custom"})");
    EXPECT_EQ(version(), "1.0.0");

    // A developer copy has no installed version unless its mod.json says so.
    mod.file("scripts/vesk_dev_menu.gsc", "");
    EXPECT_EQ(version(), std::nullopt);
    std::filesystem::remove(mod / "scripts/vesk_dev_menu.gsc");

    // The files the record names, other than mod.json, must still be there.
    std::filesystem::remove_all(mod / "Zone");
    EXPECT_EQ(version(), std::nullopt);

    // A finished record without mod.json, an unfinished one, or one whose version is no version: none.
    place(files);
    // Each record differs from a valid one in one respect: no mod.json entry, unfinished set, a
    // two-part version, or a file key that leaves the folder.
    const std::vector<std::pair<Seen, std::string>> records = {
        {Seen{"1.0.0", {{"mod.ff", 4, 0}}, slot_text(), false, true, {}}, "no mod.json"},
        {Seen{"1.0.0", {{"mod.ff", 4, 0}, {"mod.json", 2, 0}}, slot_text(), true, true, {}}, "unfinished"},
        {Seen{"1.0", {{"mod.ff", 4, 0}, {"mod.json", 2, 0}}, slot_text(), false, true, {}}, "version"},
        {Seen{"1.0.0", {{"../mod.ff", 4, 0}, {"mod.json", 2, 0}}, slot_text(), false, true, {}}, "outside"},
    };
    for (const auto& [seen, why] : records) {
        ASSERT_TRUE(write_installed_record(app, mod_id, seen));
        EXPECT_EQ(version(), std::nullopt) << why;
    }
}
