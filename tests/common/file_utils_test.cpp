/*
 * Tests the file helpers that move, name, size, hash and clear files, most of them through
 * injected file-system faults. Each test builds a fresh TempDir, and ScopedFaults lets a test fail
 * a chosen operation on a chosen path with an errno, observe operations through a hook, or report
 * a fixed amount of free space. Setting EXDEV on a rename sends safe_move down its copy-and-verify
 * path on one real volume, while the AcrossVolumes fixture uses a second real file system. Results
 * are checked through error kinds, exact messages and the names left in each folder.
 */
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "common/file_utils.hpp"
#include "common/file_helpers.hpp"
#include "platform/sha256.hpp"
#include "support/fs_faults.hpp"
#include "support/siblings.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::platform::FsOp;
using zorvane::platform::IoKind;
using zorvane::test::build_scratch_base;
using zorvane::test::make_folders;
using zorvane::test::read_text;
using zorvane::test::ScopedFaults;
using zorvane::test::TempDir;
using zorvane::test::write_sized;
using zorvane::test::write_text;

namespace {

// Gives a folder's entry names sorted, so that comparisons do not depend on the order the
// directory iterator uses.
std::vector<std::string> names_in(const Path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A second real file system for moves across volumes: /dev/shm beside the build folder.
class AcrossVolumes : public ::testing::Test {
protected:
    void SetUp() override {
        // If both folders report the same volume, a move between them would be a plain rename and
        // prove nothing about copying, so the test is skipped.
        if (*platform::volume_id(shm_.path()) == *platform::volume_id(other_.path()))
            GTEST_SKIP() << "/dev/shm and the build folder share a device";
    }
    TempDir shm_{"/dev/shm"};
    TempDir other_{build_scratch_base()};
};

}  // namespace

TEST(SafeMove, OneVolumeMovesFileFolderAndLinkByOneRename) {
    TempDir dir;
    ScopedFaults faults;
    write_text(dir / "f", "file");
    write_text(dir / "d" / "inner", "x");
    std::filesystem::create_symlink(dir / "nowhere", dir / "l");
    int copies = 0;
    // The hook counts every copy attempted, which lets the test show that no entry went through
    // the copy path.
    faults.hook([&](FsOp op, const Path&, const Path&) { copies += op == FsOp::copy; });
    // A free space of zero would refuse any move that checks for room, so the moves succeeding
    // shows that no check was made on one volume.
    faults.free_space(0);  // never asked on one volume
    make_folders(dir / "to");
    for (const char* name : {"f", "d", "l"}) ASSERT_TRUE(safe_move(dir / name, dir / "to" / name)) << name;
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(names_in(dir / "to"), (std::vector<std::string>{"d", "f", "l"}));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"to"});
    // The dangling link moved as a link and was not followed.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "to" / "l"));
}

TEST(SafeMove, RefusesAnOccupiedPlaceEvenADanglingLink) {
    TempDir dir;
    write_text(dir / "mine", "mine");
    write_text(dir / "there", "theirs");
    // A dangling link would look absent to a check that follows links, but it still holds the name
    // and must refuse the move.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    for (const char* taken : {"there", "dangling"}) {
        auto r = safe_move(dir / "mine", dir / taken);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, IoKind::already_exists);
        EXPECT_EQ(r.error().text, (dir / taken).string() + " is already there");
    }
    // Neither the source nor the occupant was touched by either refused move.
    EXPECT_EQ(read_text(dir / "mine"), "mine");
    EXPECT_EQ(read_text(dir / "there"), "theirs");
}

TEST(SafeMove, AFileAppearingAfterTheCheckIsNeverOverwritten) {
    for (bool across : {false, true}) {
        TempDir dir;
        ScopedFaults faults;
        write_text(dir / "mine", "mine");
        // With EXDEV injected, the move has to copy into a working copy and then rename that into
        // place, so both paths meet the same race.
        if (across) faults.fail(FsOp::rename, dir / "mine", EXDEV);
        faults.hook([&](FsOp op, const Path&, const Path& to) {
            // The hook writes a file into the target at the moment of the rename, after any
            // earlier existence check has passed, standing in for a file the user placed
            // meanwhile.
            if (op == FsOp::rename && to == dir / "target") write_text(to, "player's file");
        });
        auto r = safe_move(dir / "mine", dir / "target");
        ASSERT_FALSE(r) << across;
        EXPECT_EQ(r.error().text, (dir / "target").string() + " is already there");
        EXPECT_EQ(read_text(dir / "target"), "player's file");
        EXPECT_EQ(read_text(dir / "mine"), "mine");
        // Only the source and the other file stay, so a failed move must also delete its own
        // working copy.
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"mine", "target"})) << "no working copy left";
    }
}

TEST(SafeMove, InjectedCrossDeviceCopiesChecksAndDeletesTheSource) {
    TempDir dir;
    ScopedFaults faults;
    write_sized(dir / "big.bin", 3'000'000);
    std::string before = read_text(dir / "big.bin");
    // Failing the rename with EXDEV forces the cross-device path: copy, verify, then delete the
    // source.
    faults.fail(FsOp::rename, dir / "big.bin", EXDEV);
    ASSERT_TRUE(safe_move(dir / "big.bin", dir / "moved.bin"));
    EXPECT_EQ(read_text(dir / "moved.bin"), before);
    // Only the destination is left, so neither the source nor a working copy stays behind.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"moved.bin"});
}

TEST(SafeMove, FreeSpaceIsTheSizePlus64MiB) {
    struct Case {
        std::uint64_t free;
        bool moves;
    };
    // The room needed is the file's 10,000,000 bytes plus 64 MiB (67,108,864), so 77,108,864 free
    // is just enough and one byte less refuses.
    for (auto c : {Case{77'108'864, true}, Case{77'108'863, false}}) {
        TempDir dir;
        ScopedFaults faults;
        write_sized(dir / "f", 10'000'000);
        make_folders(dir / "Your files");
        faults.fail(FsOp::rename, dir / "f", EXDEV);
        faults.free_space(c.free);
        auto r = safe_move(dir / "f", dir / "Your files" / "f");
        EXPECT_EQ(r.has_value(), c.moves) << c.free;
        if (c.moves) continue;
        EXPECT_EQ(r.error().kind, IoKind::storage_full);
        // Sizes are given in decimal units, whole at this scale: 10,000,000 shows as 10 MB and
        // 77,108,863 as 77 MB.
        EXPECT_EQ(r.error().text,
                  "there isn't room for it (10 MB) on the drive that holds Your files (77 MB free). Free some space "
                  "there, then press again.");
        EXPECT_TRUE(std::filesystem::exists(dir / "f"));
        // A refusal for lack of room happens before anything is written at the destination.
        EXPECT_TRUE(std::filesystem::is_empty(dir / "Your files"));
    }
}

TEST(SafeMove, FailedSourceDeleteTakesTheCopyBack) {
    TempDir dir;
    ScopedFaults faults;
    write_text(dir / "from" / "report.txt", "report");
    make_folders(dir / "to");
    faults.fail(FsOp::rename, dir / "from" / "report.txt", EXDEV);
    // The copy succeeds, but removing the source then fails with EACCES.
    faults.fail(FsOp::remove, dir / "from" / "report.txt", EACCES);
    auto r = safe_move(dir / "from" / "report.txt", dir / "to" / "report.txt");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoKind::permission_denied);
    // Because the source could not go, the copy is taken back and the source alone remains, so the
    // file never exists twice.
    EXPECT_EQ(read_text(dir / "from" / "report.txt"), "report");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "to"));
}

TEST(SafeMove, FailedCopyRemovesTheWorkingCopy) {
    TempDir dir;
    ScopedFaults faults;
    write_text(dir / "a", "data");
    make_folders(dir / "to");
    faults.fail(FsOp::rename, dir / "a", EXDEV);
    // ENOSPC during the copy maps to storage_full, and the partly written working copy must not
    // stay in the destination folder.
    faults.fail(FsOp::copy, dir / "a", ENOSPC);
    auto r = safe_move(dir / "a", dir / "to" / "a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoKind::storage_full);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "to"));
    EXPECT_EQ(read_text(dir / "a"), "data");
}

TEST(SafeMove, OtherRenameErrorsAreAnsweredUnchanged) {
    TempDir dir;
    ScopedFaults faults;
    write_text(dir / "a", "data");
    // Only EXDEV leads to copying; any other rename error is returned with its errno kept in code.
    faults.fail(FsOp::rename, dir / "a", EACCES);
    auto r = safe_move(dir / "a", dir / "b");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EACCES);
    EXPECT_TRUE(r.error().access_denied());
}

TEST_F(AcrossVolumes, FileMovesWithItsModeAndTime) {
    write_text(shm_ / "f.txt", "content");
    // The mode 0751 and the modification time are read before the move so both can be compared
    // after the copy lands on the other volume.
    std::filesystem::permissions(shm_ / "f.txt", std::filesystem::perms(0751));
    auto before = platform::metadata(shm_ / "f.txt");
    ASSERT_TRUE(safe_move(shm_ / "f.txt", other_ / "f.txt"));
    EXPECT_FALSE(std::filesystem::exists(shm_ / "f.txt"));
    EXPECT_EQ(read_text(other_ / "f.txt"), "content");
    auto after = platform::metadata(other_ / "f.txt");
    EXPECT_EQ(after->mode, 0751u);
    EXPECT_EQ(after->modified_ns, before->modified_ns);
}

TEST_F(AcrossVolumes, FolderEntriesMoveInByteOrder) {
    ScopedFaults faults;
    // The names are made in the order b, B, a, so the copy order seen below can't come from
    // creation order.
    for (const char* name : {"b", "B", "a"}) write_text(shm_ / "d" / name, name);
    std::vector<std::string> order;
    faults.hook([&](FsOp op, const Path& from, const Path&) {
        if (op == FsOp::copy) order.push_back(from.filename().string());
    });
    ASSERT_TRUE(safe_move(shm_ / "d", other_ / "d"));
    // In byte order uppercase letters come before lowercase, so B is copied first and a before b.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_FALSE(std::filesystem::exists(shm_ / "d"));
    EXPECT_EQ(names_in(other_ / "d"), (std::vector<std::string>{"B", "a", "b"}));
}

TEST_F(AcrossVolumes, LinkIsRefusedAfterTheEntriesBeforeIt) {
    write_text(shm_ / "d" / "a", "a");
    write_text(shm_ / "d" / "z", "z");
    // The link's target does not exist; only its text appears in the error message.
    std::filesystem::create_symlink("/elsewhere/target", shm_ / "d" / "m");
    auto r = safe_move(shm_ / "d", other_ / "d");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoKind::unsupported);
    EXPECT_EQ(r.error().text,
              "m is a link (to /elsewhere/target), and Your files is on another drive, where the app can't make a "
              "link. Move m out of the mod's folder yourself, or delete the link (what it points to stays), then "
              "press again.");
    // Entries are handled in byte order: a was moved before the link m stopped the move, so a
    // stays at the destination and has left the source.
    EXPECT_EQ(names_in(other_ / "d"), std::vector<std::string>{"a"});
    // The link and everything after it (z) remain in the source folder.
    EXPECT_EQ(names_in(shm_ / "d"), (std::vector<std::string>{"m", "z"}));
}

TEST(WorkingCopyName, TakenNamesAreSkippedAndTheFileIsCreated) {
    TempDir dir;
    // A file already holds the first working-copy name, which is the dot, the name and the suffix.
    write_text(dir / ".report.txt.zorvane-part", "");
    auto first = working_copy_name(dir / "report.txt", ".zorvane-part");
    ASSERT_TRUE(first);
    // The number goes before the suffix, and the file is created, so the name is reserved for this
    // caller.
    EXPECT_EQ(*first, dir / ".report.txt (2).zorvane-part");
    EXPECT_TRUE(std::filesystem::is_regular_file(*first));
    // Because the first call created its file, a second call skips to (3).
    EXPECT_EQ(*working_copy_name(dir / "report.txt", ".zorvane-part"), dir / ".report.txt (3).zorvane-part");
    // A working copy can't be made in a folder that does not exist, so the call fails.
    EXPECT_FALSE(working_copy_name(dir / "missing" / "x", ".zorvane-new"));
}

TEST(VerifyCopy, SizeAndDigestMustMatch) {
    TempDir dir;
    write_text(dir / "src", "abcdef");
    write_text(dir / "same", "abcdef");
    write_text(dir / "other", "abcdeX");
    EXPECT_TRUE(verify_copy(dir / "same", dir / "src", 6));
    const std::string message =
        "the copy of " + (dir / "src").string() + " didn't match it, so it was left where it was";
    // A differing byte, a wrong expected size and a missing copy all fail with the same message
    // naming the source.
    for (auto [copy, size] : {std::pair{"other", 6}, std::pair{"same", 5}, std::pair{"missing", 6}}) {
        auto r = verify_copy(dir / copy, dir / "src", static_cast<std::uint64_t>(size));
        ASSERT_FALSE(r) << copy;
        EXPECT_EQ(r.error().text, message);
    }
}

TEST(FreeDestinationName, StemsEndingsAndTakenList) {
    TempDir dir;
    for (const char* name : {"notes.txt", ".config", "archive.tar.gz", "a.", "plain"}) write_text(dir / name, "");
    struct Case {
        const char* name;
        const char* free;
    };
    // The number goes before the last dot: archive.tar.gz keeps .gz as its ending, a name starting
    // with a dot counts as having no ending, and a trailing dot stays after the number. A name not
    // taken is returned unchanged.
    for (auto c : {Case{"notes.txt", "notes (2).txt"}, Case{".config", ".config (2)"},
                   Case{"archive.tar.gz", "archive.tar (2).gz"}, Case{"a.", "a (2)."}, Case{"plain", "plain (2)"},
                   Case{"new.txt", "new.txt"}}) {
        EXPECT_EQ(free_destination_name(dir / c.name, {}), dir / c.free) << c.name;
    }
    // Names in the taken list count as occupied as well as files on disk, compared without ASCII
    // case.
    std::vector<Path> taken = {dir / "NOTES (2).TXT", dir / "nothing-here.txt"};
    EXPECT_EQ(free_destination_name(dir / "notes.txt", taken), dir / "notes (3).txt");
    // Nothing-Here.txt exists nowhere on disk, but its case-folded match in the list is enough to
    // move it to (2).
    EXPECT_EQ(free_destination_name(dir / "Nothing-Here.txt", taken), dir / "Nothing-Here (2).txt");
}

TEST(FreeDestinationName, TakenListMatchesLikePathInList) {
    TempDir dir;
    const std::string d = dir.path().string();
    struct Case {
        std::vector<Path> taken;
        const char* name;
        const char* free;
    };
    const Case cases[] = {
        {{d + "/A.TXT"}, "a.txt", "a (2).txt"},
        {{d + "/a.txt", d + "/A (2).txt", d + "/a (3).TXT"}, "a.txt", "a (4).txt"},
        {{d + "/\xc3\x89.txt"}, "\xc3\xa9.txt", "\xc3\xa9.txt"},  // only ASCII letters fold
        {{d + "/a.txt/"}, "a.txt", "a.txt"},                      // no other normalisation
        {{d + "//a.txt"}, "a.txt", "a.txt"},
        {{d + "/a\xff.txt"}, "a\xef\xbf\xbd.txt", "a\xef\xbf\xbd (2).txt"},  // compared as lossy text
        {{}, "a.txt", "a.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(free_destination_name(dir / c.name, c.taken), dir / c.free) << c.name;
        // A name is moved aside exactly when path_in_list finds it, so the two functions share one
        // way of comparing.
        EXPECT_EQ(path_in_list(c.taken, dir / c.name), std::string(c.free) != c.name) << c.name;
    }

    // Many files of one name, each answer promised before the next is asked for.
    write_text(dir / "same.txt", "");
    TakenPaths promised;
    for (int n = 2; n <= 300; ++n) {
        // Only same.txt exists on disk, so each numbered answer is free only because every earlier
        // one was added to promised first; without add, each call would answer (2) again.
        Path answer = free_destination_name(dir / "same.txt", promised);
        ASSERT_EQ(answer, dir / ("same (" + std::to_string(n) + ").txt"));
        promised.add(answer);
    }
}

TEST(PathInList, AsciiCaseOnlyAndNoOtherNormalisation) {
    std::vector<Path> list = {"/Games/Mods"};
    // Only ASCII letters fold, so case differences match.
    EXPECT_TRUE(path_in_list(list, "/games/mods"));
    // A trailing separator or a doubled one makes a different path, since paths are compared as
    // given.
    EXPECT_FALSE(path_in_list(list, "/games/mods/"));
    EXPECT_FALSE(path_in_list(list, "/games//mods"));
    EXPECT_FALSE(path_in_list({"/\xc3\x89"}, "/\xc3\xa9"));  // É and é differ beyond ASCII
}

TEST(NewFreeFolder, NumberedWhenTakenAndGivesUpAfter999) {
    TempDir dir;
    // The stamp is used as the folder name as given when that name is free, and the set-aside
    // folder is created along the way.
    auto first = new_free_folder(dir / "set-aside", "1700000000");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dir / "set-aside" / "1700000000");
    EXPECT_EQ(*new_free_folder(dir / "set-aside", "1700000000"), dir / "set-aside" / "1700000000 (2)");
    // With the plain name and (2) already made, this fills every number up to 999, so no candidate
    // is left.
    for (int n = 3; n <= 999; ++n) make_folders(dir / "set-aside" / ("1700000000 (" + std::to_string(n) + ")"));
    auto r = new_free_folder(dir / "set-aside", "1700000000");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoKind::other);
    EXPECT_EQ(r.error().text, "no new folder name was free");
    write_text(dir / "file", "");
    // A base that is a file can hold no folder, so this fails too.
    EXPECT_FALSE(new_free_folder(dir / "file", "x"));
}

TEST(RemoveBatchFolder, RemovesTheListAndEmptyFoldersButKeepsFiles) {
    TempDir dir;
    write_text(dir / "b1" / "moved.json", "[]");
    make_folders(dir / "b1" / "storage" / "t6" / "scripts");
    // The list file goes and the folders left empty beneath it are removed, so the whole batch
    // folder disappears.
    remove_batch_folder(dir / "b1", "moved.json");
    EXPECT_FALSE(std::filesystem::exists(dir / "b1"));

    write_text(dir / "b2" / "moved.json", "[]");
    write_text(dir / "b2" / "scripts" / "kept.gsc", "x");
    make_folders(dir / "b2" / "empty");
    remove_batch_folder(dir / "b2", "moved.json");
    // A folder holding a file is kept along with the folders on its way, while the empty one
    // beside it goes.
    EXPECT_EQ(names_in(dir / "b2"), std::vector<std::string>{"scripts"});
}

// A replacing write of the list cut short left its sibling, which would keep the batch from going.
TEST(RemoveBatchFolder, ASiblingAStopLeftGoesToo) {
    TempDir dir;
    write_text(dir / "b" / "moved.json", "[]");
    // The helper leaves the sibling file a replacing write uses, which would otherwise keep the
    // folder from being empty.
    const Path sibling = test::leave_replacing_sibling(dir / "b" / "moved.json", "[]");
    ASSERT_FALSE(sibling.empty());
    remove_batch_folder(dir / "b", "moved.json");
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
}

// What a move across drives that stopped before its working copy took the name leaves: that copy,
// holding the first bytes of the file still whole at its place. Nothing else of that name goes.
TEST(ClearStoppedMoveCopy, OnlyAStartOfTheSourceBesideAnEmptyPlace) {
    struct Case {
        const char* what;
        std::function<void(const Path& base)> make;  // besides the source and the copy made below
        std::string copy;                            // the working copy's content
        bool goes;
    };
    const std::string source = "0123456789";
    const std::vector<Case> cases = {
        {"part of the source", nullptr, "01234", true},
        {"all of it", nullptr, source, true},
        {"nothing yet", nullptr, "", true},
        {"other bytes", nullptr, "01x34", false},
        {"more than the source", nullptr, source + "!", false},
        {"the place is taken", [](const Path& base) { write_text(base / "sub" / "f.dll", "placed"); }, "01", false},
        {"the source is gone", [](const Path& base) { std::filesystem::remove(base / "src" / "f.dll"); }, "01", false},
        {"a folder on the way is a link",
         [](const Path& base) {
             std::filesystem::rename(base / "sub", base / "real");
             std::filesystem::create_directory_symlink(base / "real", base / "sub");
         },
         "01", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Path base = dir / "base";
        write_text(base / "src" / "f.dll", source);
        // The working copy sits beside the place under the same name with a leading dot and the
        // suffix.
        write_text(base / "sub" / ".f.dll.zorvane-part", c.copy);
        if (c.make) c.make(base);
        const Path copy = dir / "base" / "sub" / ".f.dll.zorvane-part";
        clear_stopped_move_copy(base / "sub" / "f.dll", base / "src" / "f.dll", base);
        // The copy is expected gone exactly when the case says so.
        EXPECT_EQ(!std::filesystem::exists(copy), c.goes);
    }
    // Only a file: a folder or a link of that name stays.
    TempDir dir;
    write_text(dir / "src" / "f.dll", source);
    // A folder holding the working copy's name stays, even though it is not a file.
    make_folders(dir / "a" / ".f.dll.zorvane-part");
    make_folders(dir / "b");
    // A link holding that name stays even though it points at the whole source, so its target is
    // never read as the copy's content.
    std::filesystem::create_symlink(dir / "src" / "f.dll", dir / "b" / ".f.dll.zorvane-part");
    for (const char* place : {"a", "b"}) {
        clear_stopped_move_copy(dir / place / "f.dll", dir / "src" / "f.dll", dir.path());
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / place / ".f.dll.zorvane-part")))
            << place;
    }
}

TEST(TreeSize, LinksCountNothing) {
    TempDir dir;
    write_sized(dir / "t" / "five", 5);
    write_sized(dir / "big", 100'000);
    std::filesystem::create_symlink(dir / "big", dir / "t" / "link");
    write_sized(dir / "t" / "sub" / "three", 3);
    // Only regular files count: five and three give 8, and the linked 100,000-byte file adds
    // nothing.
    EXPECT_EQ(tree_size(dir / "t"), 8u);
    EXPECT_EQ(tree_size(dir / "t" / "link"), 0u);
    EXPECT_EQ(tree_size(dir / "missing"), 0u);
}

TEST(Volumes, RootAndFreeSpace) {
    TempDir shm("/dev/shm");
    // The path does not exist yet, so the root must be found from the part that does.
    auto root = volume_root(shm / "not" / "yet");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, "/dev/shm");
    EXPECT_TRUE(volume_free_bytes(shm.path()));
}

TEST(FixedDriveLetters, OnlyFixedDrivesOfTheFirst26Bits) {
    std::vector<char> asked;
    auto only_c = [&](char letter) {
        asked.push_back(letter);
        return letter == 'C';
    };
    // Bits 2 and 3 give C and D; the bits from 26 upward have no letter and are never asked about,
    // and of C and D only C passes the check.
    EXPECT_EQ(fixed_drive_letters(0b1100u | 0xFC000000u, only_c), std::vector<char>{'C'});
    EXPECT_EQ(asked, (std::vector<char>{'C', 'D'}));
    // With the default check, no letter passes here, even with every bit set.
    EXPECT_TRUE(fixed_drive_letters(0xFFFFFFFFu).empty());
}

TEST(HumanSize, UnitsAndTiesToEven) {
    struct Case {
        std::uint64_t n;
        const char* text;
    };
    // Rounding is to one figure in the unit and ties go to the even figure: 1,500 gives 2 KB and
    // 2,500 also 2 KB, while 1,250,000,000 gives 1.2 GB. 999,999 rounds to 1000 KB and does not
    // move up to MB.
    for (auto c :
         {Case{0, "0 bytes"}, Case{1, "1 bytes"}, Case{999, "999 bytes"}, Case{1'000, "1 KB"}, Case{1'500, "2 KB"},
          Case{2'500, "2 KB"}, Case{999'999, "1000 KB"}, Case{1'000'000, "1 MB"}, Case{1'250'000'000, "1.2 GB"},
          Case{1'500'000'000, "1.5 GB"}, Case{18'446'744'073'709'551'615ull, "18446744073.7 GB"}}) {
        EXPECT_EQ(human_size(c.n), c.text) << c.n;
    }
}

TEST(OsTextLossy, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(os_text_lossy(std::string_view("caf\xc3\xa9")), "caf\xc3\xa9");
    EXPECT_EQ(os_text_lossy(std::string_view("a\xffz")), "a\xef\xbf\xbdz");
    // Each of the three bytes becomes its own replacement character.
    EXPECT_EQ(os_text_lossy(std::string_view("\xed\xa0\x80")), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
    // A sequence cut short at the end gives a single replacement character.
    EXPECT_EQ(os_text_lossy(std::string_view("\xe2\x82")), "\xef\xbf\xbd");                              // cut short
}

TEST(FileSha256Progress, OneMebibytePieces) {
    TempDir dir;
    write_sized(dir / "f", 2 * 1'048'576 + 524'288);
    std::vector<std::uint64_t> pieces;
    auto digest = file_sha256_progress(dir / "f", [&](std::uint64_t n) { pieces.push_back(n); });
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, platform::sha256_hex(read_text(dir / "f")));
    // The file is 2 MiB and 512 KiB, so the callback sees two full pieces and then the remainder.
    EXPECT_EQ(pieces, (std::vector<std::uint64_t>{1'048'576, 1'048'576, 524'288}));
    // A missing file gives an error of kind not_found rather than a digest.
    EXPECT_EQ(file_sha256_progress(dir / "missing", nullptr).error().kind, IoKind::not_found);
}

TEST(PruneEmptyFolders, StopFolderStaysAndLinksAreNotEntered) {
    TempDir dir;
    TempDir outside;
    make_folders(outside / "empty-inside");
    make_folders(dir / "top" / "a" / "b");
    make_folders(dir / "top" / "keep");
    std::filesystem::create_directory_symlink(outside.path(), dir / "top" / "keep" / "link");
    // The stop is given with a trailing separator; a and its empty child b go, while keep holds
    // the link and stays.
    prune_empty_folders(dir / "top", dir / "top/");
    EXPECT_EQ(names_in(dir / "top"), std::vector<std::string>{"keep"});
    // The link is not followed, so the empty folder in its target survives.
    EXPECT_TRUE(std::filesystem::exists(outside / "empty-inside"));
    prune_empty_folders(dir / "top" / "keep", dir / "elsewhere");
    // keep still holds the link, so it is not empty and stays even with a stop elsewhere.
    EXPECT_TRUE(std::filesystem::exists(dir / "top" / "keep"));
}
