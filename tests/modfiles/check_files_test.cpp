/*
 * Tests check_files, which compares a mod folder with a release's files. It sorts the release's
 * file indexes into ok, missing and wrong, lists entries in the way as extras, and reports hashing
 * progress. The fixture gives each of nine release files a different state, with links to a folder
 * outside the mod folder. The tests run the check with and without hashing, and over a missing
 * folder. Failing opens, thrown errors and failed thread starts are injected through ScopedFaults
 * and platform hooks, along with a release path outside the slot. They also check the order in
 * which files are hashed.
 */
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modfiles/change_plan.hpp"
#include "modfiles/check_files.hpp"
#include "platform/threads.hpp"
#include "support/fixed_clock.hpp"
#include "support/fs_faults.hpp"
#include "support/mod_folder.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::test::ModFolderBuilder;
using zorvane::test::release_record;
using zorvane::test::ReleaseFile;
using zorvane::test::TempDir;
using zorvane::test::test_slot;

namespace {

class CheckFiles : public ::testing::Test {
protected:
    test::FixedClock clock = test::FixedClock::at_seconds(1'700'000'000);
    TempDir dir;
    ModFolderBuilder mod{dir / "mods" / test_slot};
    ModFolderBuilder elsewhere{dir / "elsewhere"};
    // The index in each comment is the one check_files reports for that file.
    std::vector<ReleaseFile> files = {
        {"mod.ff", "fast file"},                  // 0 ok
        {"zone/a.ff", "aaaa"},                    // 1 one byte changed: wrong with hashing, ok without
        {"gone.ff", "gggg"},                      // 2 missing
        {"folder.ff", "ffff"},                    // 3 a folder in its place: wrong
        {"size.ff", "ssss"},                      // 4 other size: wrong
        {"linked/x.ff", "xxxx"},                  // 5 under a linked folder: missing though readable
        {"blocked/y.ff", "yyyy"},                 // 6 under a file named blocked: missing
        {"big.ff", std::string(3'000'000, 'b')},  // 7 ok, the largest
        {"self.ff", "llll"},                      // 8 a link to a right file: wrong
    };
    Record release = release_record(files);
    std::vector<Progress> events;
    // Each Progress report is kept so its text and byte counts can be checked afterwards.
    ProgressFn record_events = [this](const Progress& p) { events.push_back(p); };

    void SetUp() override {
        // "aaab" keeps a.ff at 4 bytes, while size.ff gets 5 bytes against the release's 4.
        mod.file("mod.ff", "fast file")
            .file("zone/a.ff", "aaab")
            .folder("folder.ff")
            .file("size.ff", "sssss")
            .file("blocked", "player's file")
            .file("big.ff", files[7].content)
            .file("player.txt", "mine")
            .file("console_zm.log", "log")
            .file(".mod.ff.zorvane-new", "pending copy");
        elsewhere.file("x.ff", "xxxx").file("l.ff", "llll");
        // linked reaches outside the mod folder, and self.ff is a link to a file whose content is
        // right.
        mod.link("linked", elsewhere.root()).link("self.ff", elsewhere / "l.ff");
    }

    std::vector<std::string> extras(const FileCheckLists& lists) const {
        std::vector<std::string> out;
        for (const auto& p : lists.extras) out.push_back(display_text(mod.root(), p));
        return out;
    }
};

using Indexes = std::vector<std::size_t>;

}  // namespace

TEST_F(CheckFiles, SortsEveryFileWithAndWithoutHashing) {
    // Only the three files of the right size are hashed: mod.ff (9 bytes), zone/a.ff (4) and
    // big.ff (3,000,000).
    auto hashed = check_files(mod.root(), release, true, record_events);
    ASSERT_TRUE(hashed) << hashed.error().message;
    EXPECT_EQ(hashed->ok, (Indexes{0, 7}));
    EXPECT_EQ(hashed->missing, (Indexes{2, 5, 6}));
    EXPECT_EQ(hashed->wrong, (Indexes{1, 3, 4, 8}));
    // Log files and pending copies of release files are nobody's; links and files at a file's
    // place in the way are listed.
    EXPECT_EQ(extras(*hashed), (std::vector<std::string>{"blocked", "linked", "player.txt"}));

    // Exactly two reports arrive, one at the start and one at the end. Their byte totals are those
    // three sizes: 9 + 4 + 3,000,000 = 3,000,013, shown as "3 MB".
    ASSERT_EQ(events.size(), 2u);
    const std::uint64_t total = 9 + 4 + 3'000'000;
    EXPECT_EQ(events.front().stage, "check");
    EXPECT_EQ(events.front().text, "Checking the files you have: 0 of 3 files, 0 bytes of 3 MB");
    EXPECT_EQ(events.front().done, 0u);
    EXPECT_EQ(events.back().text, "Checking the files you have: 3 of 3 files, 3 MB of 3 MB");
    EXPECT_EQ(events.back().done, total);
    EXPECT_EQ(events.back().total, total);
    EXPECT_FALSE(events.back().doing);

    events.clear();
    // Going by size alone, a.ff's equal size makes it ok. Nothing is hashed, so no progress is
    // reported.
    auto sized = check_files(mod.root(), release, false, record_events);
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->ok, (Indexes{0, 1, 7}));
    EXPECT_EQ(sized->wrong, (Indexes{3, 4, 8}));
    EXPECT_EQ(extras(*sized), extras(*hashed));
    EXPECT_TRUE(events.empty());  // nothing to hash, no progress
}

TEST_F(CheckFiles, MissingFolderHasEveryFileMissing) {
    // With no folder, all nine files are missing and no extras are found.
    auto lists = check_files(dir / "mods" / "nothing", release, true, record_events);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->missing.size(), files.size());
    EXPECT_TRUE(lists->ok.empty() && lists->wrong.empty() && lists->extras.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(CheckFiles, FileUnreadableWhenHashedIsWrongNotMissing) {
    // An open that fails with EIO makes mod.ff wrong, not missing, because the file is there.
    test::ScopedFaults faults;
    faults.fail(platform::FsOp::open, mod / "mod.ff", EIO);
    auto lists = check_files(mod.root(), release, true, nullptr);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->ok, (Indexes{7}));
    EXPECT_EQ(lists->wrong, (Indexes{0, 1, 3, 4, 8}));
}

TEST_F(CheckFiles, LargestFilesAreHashedFirst) {
    std::vector<std::string> opened;
    test::ScopedFaults faults;
    faults.hook([&](platform::FsOp op, const platform::Path& path, const platform::Path&) {
        if (op == platform::FsOp::open) opened.push_back(path.filename().string());
    });
    // With the trailing argument 1, the opens come in falling size: big.ff, then mod.ff (9), then
    // a.ff (4).
    ASSERT_TRUE(check_files(mod.root(), release, true, nullptr, 1));
    EXPECT_EQ(opened, (std::vector<std::string>{"big.ff", "mod.ff", "a.ff"}));
}

TEST_F(CheckFiles, AFailedWorkerOrThreadStopsTheCheck) {
    {
        test::ScopedFaults faults;
        faults.hook([&](platform::FsOp op, const platform::Path& path, const platform::Path&) {
            // An exception thrown inside a worker must come back as a check_failed error, not
            // escape the call.
            if (op == platform::FsOp::open && path.filename() == "a.ff") throw std::runtime_error("worker broke");
        });
        auto lists = check_files(mod.root(), release, true, nullptr);
        ASSERT_FALSE(lists);
        EXPECT_EQ(lists.error().code, "check_failed");
        EXPECT_EQ(lists.error().message, check_failed_message);
    }
    // Thread starts are made to fail at once, then the hook is reset so later tests start threads
    // normally.
    platform::fail_thread_starts_after(0);
    auto lists = check_files(mod.root(), release, true, nullptr);
    platform::fail_thread_starts_after(std::nullopt);
    ASSERT_FALSE(lists);
    EXPECT_EQ(lists.error().code, "check_failed");
    EXPECT_TRUE(lists.error().message.starts_with("The check stopped before it had read every file ("))
        << lists.error().message;
    EXPECT_TRUE(lists.error().message.ends_with("). Press the button again."));
}

TEST_F(CheckFiles, RefusedPathEndsTheCheck) {
    // A release path under another mod's folder stops the whole check with record_bad_path.
    release.files.push_back(FileEntry{"mods/other/x.ff", 1, std::string(64, 'a'), std::nullopt});
    auto lists = check_files(mod.root(), release, true, nullptr);
    ASSERT_FALSE(lists);
    EXPECT_EQ(lists.error().code, "record_bad_path");
}
