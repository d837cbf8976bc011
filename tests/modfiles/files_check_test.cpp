/*
 * Tests two ways of comparing a mod folder with its release: quick_check reads the record written
 * by write_seen_record and compares each file's size and modified time, and size_check compares
 * sizes against the release record itself. SetUp records seven files with one shared time, then
 * changes five of them. That gives one missing file, one with a newer time, one replaced by a
 * folder, one replaced by a link and one that grew. Other tests cover records that can't be used
 * and the sum from bytes_already_in_place.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modfiles/files_check.hpp"
#include "modfiles/installed.hpp"
#include "support/mod_folder.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::test::ModFolderBuilder;
using zorvane::test::release_record;
using zorvane::test::ReleaseFile;
using zorvane::test::TempDir;
using zorvane::test::test_slot;

namespace {

constexpr std::string_view mod_id = "ruel";
constexpr std::int64_t t0 = 1'700'000'000'000'000'001;

class FilesChecks : public ::testing::Test {
protected:
    TempDir dir;
    platform::Path app = dir / "app";
    ModFolderBuilder mod{dir / "mods" / test_slot};
    std::vector<ReleaseFile> files = {{"mod.ff", "fast"}, {"Zone/A.ff", "aaaa"}, {"touched", "tttt"},
                                      {"folder", "ffff"}, {"gone", "gggg"},      {"linked", "llll"},
                                      {"bigger", "bbbb"}};
    Record release = release_record(files);

    void SetUp() override {
        // Every file gets the same time before the record is written, so later changes stand out.
        for (const auto& f : files) mod.file(f.path, f.content).modified(f.path, t0);
        ASSERT_TRUE(write_seen_record(app, mod_id, mod.root(), release));
        // Then the player (or something) changes the folder.
        mod.modified("touched", t0 + 1);
        std::filesystem::remove(mod / "folder");
        mod.folder("folder");
        std::filesystem::remove(mod / "gone");
        std::filesystem::remove(mod / "linked");
        mod.link("linked", mod / "mod.ff");
        // bigger grows to 5 bytes but gets its old time back, so only its size differs.
        mod.file("bigger", "bbbbb").modified("bigger", t0);
    }
};

}  // namespace

TEST_F(FilesChecks, QuickCheckComparesSizeAndTimeWithoutFollowingLinks) {
    auto check = quick_check(app, mod_id, mod.root(), "1.0.0");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->version, "1.0.0");
    EXPECT_EQ(check->total, 7u);
    EXPECT_EQ(check->by, "seen");
    EXPECT_FALSE(check->unfinished);
    // Zone/A.ff is fine although its key is lower case.
    EXPECT_EQ(check->missing, (std::vector<std::string>{"gone"}));
    // linked leads to mod.ff, 4 bytes like "llll", so only a look at the link itself finds the
    // change.
    EXPECT_EQ(check->changed, (std::vector<std::string>{"touched", "folder", "linked", "bigger"}));

    // A different version or a different folder gives no answer.
    EXPECT_FALSE(quick_check(app, mod_id, mod.root(), "1.0.1"));
    EXPECT_FALSE(quick_check(app, mod_id, dir / "elsewhere", "1.0.0"));
}

TEST_F(FilesChecks, QuickCheckWithoutAUsableRecord) {
    const std::string slot = canonical_folder_text(mod.root());
    struct Case {
        std::optional<Seen> seen;
        std::string asked;
        bool answer;
        std::string why;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "1.0.0", false, "no record"},
        {Seen{"1.0.0", {{"mod.ff", 4, 0}}, "", false, true, {}}, "1.0.0", false, "empty slot"},
        {Seen{"1.0.0", {{"mod.ff", 4, 0}}, "/other", false, true, {}}, "1.0.0", false, "other folder"},
        {Seen{"1.0.0", {}, slot, false, true, {}}, "1.0.0", false, "no files"},
        {Seen{"0.9.0", {{"mod.ff", 4, 0}}, slot, true, true, {}}, "1.0.0", true, "unfinished"},
    };
    for (const auto& c : cases) {
        // The record is removed before each case, so "no record" really finds none.
        std::filesystem::remove(installed_record_path(app, mod_id));
        if (c.seen) {
            ASSERT_TRUE(write_installed_record(app, mod_id, *c.seen));
        }
        auto check = quick_check(app, mod_id, mod.root(), c.asked);
        EXPECT_EQ(check.has_value(), c.answer) << c.why;
    }
    // The last case's unfinished record is still in place; its answer carries the record's own
    // version and no file results.
    auto unfinished = quick_check(app, mod_id, mod.root(), "1.0.0");
    ASSERT_TRUE(unfinished);
    EXPECT_TRUE(unfinished->unfinished);
    EXPECT_EQ(unfinished->version, "0.9.0");
    EXPECT_EQ(unfinished->total, 0u);
    EXPECT_TRUE(unfinished->missing.empty() && unfinished->changed.empty());

    // Keys that name no place inside the folder count as changed without a look.
    ASSERT_TRUE(write_installed_record(app, mod_id,
                                       Seen{"1.0.0", {{"../mod.ff", 4, 0}, {"a//b", 1, 0}}, slot, false, true, {}}));
    auto odd = quick_check(app, mod_id, mod.root(), "1.0.0");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->changed, (std::vector<std::string>{"../mod.ff", "a//b"}));
}

TEST_F(FilesChecks, SizeCheck) {
    Record with_refused = release;
    with_refused.files.push_back({"mods/" + std::string(test_slot) + "/../x", 1, std::string(64, '0'), std::nullopt});
    const FilesCheck check = size_check(mod.root(), with_refused);
    EXPECT_EQ(check.total, 8u);  // the refused path counts here, and nowhere else
    EXPECT_EQ(check.by, "sizes");
    EXPECT_EQ(check.missing, (std::vector<std::string>{"gone"}));
    // A touched time is fine by size.
    EXPECT_EQ(check.changed, (std::vector<std::string>{"folder", "linked", "bigger"}));

    // From 10: mod.ff, Zone/A.ff and touched add 4 each, and the folder, gone, linked, bigger (5
    // bytes, not 4) and index 99 add nothing, so the sum is 22.
    EXPECT_EQ(bytes_already_in_place({0, 1, 2, 3, 4, 5, 6, 99}, 10, release, mod.root()), 10u + 4 + 4 + 4);
}
