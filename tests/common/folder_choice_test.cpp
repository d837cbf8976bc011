/*
 * Tests choosing, saving, reading and forgetting the Plutonium folder, and moving an older app
 * folder's contents into a new one. set_plutonium_folder either refuses a folder with a code,
 * message and fix, or writes plutonium-folder.json in the app folder, which saved_plutonium_folder
 * reads back strictly. Refusals are checked in a fixed order and leave any earlier choice as it
 * was. migrate_app_folder brings items across without replacing anything already at the new place,
 * even what appears during the migration.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "common/folder_choice.hpp"
#include "support/fake_folders.hpp"
#include "support/fs_faults.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::platform::FsOp;
using zorvane::test::make_folders;
using zorvane::test::make_plutonium_folder;
using zorvane::test::read_text;
using zorvane::test::ScopedFaults;
using zorvane::test::TempDir;
using zorvane::test::write_text;

TEST(SetPlutoniumFolder, RefusalsInOrder) {
    TempDir dir;
    const Path app = dir / "app";
    make_folders(app / "inside");
    // A launcher inside the app folder still leaves this choice refused, since the app-folder
    // check comes before the launcher check.
    make_plutonium_folder(app / "inside" / "plu");  // a launcher does not make the app folder acceptable
    make_folders(dir / "empty");
    struct Case {
        Path folder;
        const char* code;
        std::string message;
    };
    const std::string app_tail = " is the app's own folder (or inside it, or around it), not your Plutonium.";
    const std::string plu_tail =
        " doesn't look like a Plutonium folder: Plutonium's launcher (bin/plutonium-launcher-win32.exe) isn't in it.";
    // Cases run in check order: text that is not a full path, then any overlap with the app folder
    // (equal, inside or around it), then the missing launcher.
    for (const auto& c :
         {Case{"Plutonium", "not_full_path", "Plutonium isn't a full path, so the app can't tell which folder it is."},
          // An empty text is named as given, in quotes, rather than leaving a gap.
          Case{"", "not_full_path", "\"\" isn't a full path, so the app can't tell which folder it is."},
          Case{"  ", "not_full_path", "\"  \" isn't a full path, so the app can't tell which folder it is."},
          Case{app, "app_folder", app.string() + app_tail},
          Case{app / "inside" / "plu", "app_folder", (app / "inside" / "plu").string() + app_tail},
          Case{dir.path(), "app_folder", dir.path().string() + app_tail},
          Case{dir / "empty", "not_plutonium", (dir / "empty").string() + plu_tail},
          Case{dir / "missing", "not_plutonium", (dir / "missing").string() + plu_tail},
          // A folder that does not exist is not taken for the app folder, even when it would lie inside it.
          Case{app / "missing", "not_plutonium", (app / "missing").string() + plu_tail}}) {
        // Every case must fail with the expected code and message, marked as a refusal.
        auto r = set_plutonium_folder(app, c.folder);
        ASSERT_FALSE(r) << c.folder;
        EXPECT_EQ(r.error().code, c.code) << c.folder;
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_TRUE(r.error().refused);
    }
    // No refused choice writes a file.
    EXPECT_FALSE(std::filesystem::exists(app / "plutonium-folder.json"));
    auto relative = set_plutonium_folder(app, Path("Plutonium"));
    EXPECT_EQ(relative.error().fix,
              "Give the folder's full path, starting with / (like "
              "/home/you/.wine/drive_c/users/you/AppData/Local/Plutonium).");
}

TEST(SetPlutoniumFolder, SavesReadsAndForgets) {
    TempDir dir;
    const Path app = dir / "new-app";
    // A backslash inside a folder name checks how the saved JSON escapes it.
    const Path plu = dir / "Games\\x" / "Plutonium";
    make_plutonium_folder(plu);
    ASSERT_TRUE(set_plutonium_folder(app, plu));
    std::string escaped = plu.string();
    // The one backslash is written doubled in the file, which has a single path member, two-space
    // indentation and a final newline.
    escaped.replace(escaped.find('\\'), 1, "\\\\");
    EXPECT_EQ(read_text(app / "plutonium-folder.json"), "{\n  \"path\": \"" + escaped + "\"\n}\n");
    EXPECT_EQ(saved_plutonium_folder(app), plu);

    // Passing no folder forgets the saved choice, and doing it again with nothing saved still
    // succeeds.
    ASSERT_TRUE(set_plutonium_folder(app, std::nullopt));
    EXPECT_FALSE(saved_plutonium_folder(app));
    EXPECT_TRUE(set_plutonium_folder(app, std::nullopt));  // nothing to forget is fine
}

TEST(SetPlutoniumFolder, RefusalKeepsTheEarlierChoiceAndWriteFailureIsChoiceWrite) {
    TempDir dir;
    const Path app = dir / "app";
    make_plutonium_folder(dir / "plu");
    ASSERT_TRUE(set_plutonium_folder(app, dir / "plu"));
    // A refused choice leaves the earlier saved choice in place.
    EXPECT_FALSE(set_plutonium_folder(app, dir / "nothing"));
    EXPECT_EQ(saved_plutonium_folder(app), dir / "plu");

    ScopedFaults faults;
    make_plutonium_folder(dir / "plu2");
    // Failing the rename onto the saved file stops the replacing write before it takes effect.
    faults.fail(FsOp::rename, app / "plutonium-folder.json", EIO);
    auto r = set_plutonium_folder(app, dir / "plu2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "choice_write");
    EXPECT_TRUE(r.error().message.starts_with("Couldn't save your choice (")) << r.error().message;
    // A failed write is an error, not a refusal, and the earlier file is left whole.
    EXPECT_FALSE(r.error().refused);
    EXPECT_EQ(saved_plutonium_folder(app), dir / "plu");  // the old choice is whole

    write_text(dir / "file-app", "x");
    // The app folder can't be made beneath a file, which is also a choice_write failure.
    EXPECT_EQ(set_plutonium_folder(dir / "file-app" / "app", dir / "plu2").error().code, "choice_write");
}

TEST(SavedPlutoniumFolder, OnlyAnObjectWithANonEmptyPathText) {
    TempDir dir;
    struct Case {
        std::string content;
        std::optional<Path> expected;
    };
    // Only a JSON object whose path member is a non-empty string is accepted; extra members are
    // allowed, while a leading byte-order mark, trailing text, invalid UTF-8 and a wrong type are
    // not.
    for (const auto& c :
         {Case{"{\"path\": \"/x\", \"other\": 1}", Path("/x")}, Case{"{\"path\": \"\"}", std::nullopt},
          Case{"{\"path\": 5}", std::nullopt}, Case{"[\"/x\"]", std::nullopt},
          Case{"\xEF\xBB\xBF{\"path\": \"/x\"}", std::nullopt}, Case{"{\"path\": \"/x\"} x", std::nullopt},
          Case{"{\"path\": \"/x\xff\"}", std::nullopt}, Case{"", std::nullopt}, Case{"{}", std::nullopt},
          // A NUL can't be in a folder's name: the system would take "/tmp" for "/tmp\0/x".
          Case{"{\"path\": \"/tmp\\u0000/x\"}", std::nullopt}}) {
        write_text(dir / "plutonium-folder.json", c.content);
        EXPECT_EQ(saved_plutonium_folder(dir.path()), c.expected) << c.content;
    }
    std::filesystem::remove(dir / "plutonium-folder.json");
    // A missing file reads as no choice.
    EXPECT_FALSE(saved_plutonium_folder(dir.path()));
}

TEST(MigrateAppFolder, FilesOnlyWhenAbsentFoldersMerged) {
    TempDir dir;
    const Path old = dir / "ai.zorvane.ruel";
    const Path fresh = dir / "ai.zorvane.app";
    write_text(old / "launch-args.json", "note");
    write_text(old / "log.txt", "old log");
    write_text(old / "log.old.txt", "old old log");
    write_text(old / "plutonium-folder.json", "stays");
    write_text(fresh / "log.txt", "new log");
    write_text(old / "set-aside" / "A" / "moved.json", "a");
    write_text(old / "set-aside" / "B" / "moved.json", "old b");
    write_text(fresh / "set-aside" / "B" / "moved.json", "new b");
    make_folders(old / "downloads");

    // Files move only where the new folder has none of that name, folders are merged, and the
    // saved Plutonium choice is never carried over.
    migrate_app_folder(old, fresh);

    EXPECT_EQ(read_text(fresh / "launch-args.json"), "note");
    // The new folder's log wins and the old log stays where it was.
    EXPECT_EQ(read_text(fresh / "log.txt"), "new log");
    EXPECT_EQ(read_text(old / "log.txt"), "old log");
    EXPECT_EQ(read_text(fresh / "log.old.txt"), "old old log");
    EXPECT_EQ(read_text(fresh / "set-aside" / "A" / "moved.json"), "a");
    // For B, the new folder's list is kept and the old one is left in the old folder.
    EXPECT_EQ(read_text(fresh / "set-aside" / "B" / "moved.json"), "new b");
    EXPECT_EQ(read_text(old / "set-aside" / "B" / "moved.json"), "old b");
    EXPECT_TRUE(std::filesystem::is_directory(fresh / "downloads"));
    // downloads had no counterpart, so it was moved whole and is gone from the old folder.
    EXPECT_FALSE(std::filesystem::exists(old / "downloads"));
    EXPECT_TRUE(std::filesystem::exists(old / "plutonium-folder.json"));
    EXPECT_FALSE(std::filesystem::exists(fresh / "plutonium-folder.json"));
}

TEST(MigrateAppFolder, NothingToMigrate) {
    TempDir dir;
    // A missing old folder, or an old path that is a file, leaves the new folder uncreated.
    migrate_app_folder(dir / "none", dir / "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    write_text(dir / "old-file", "x");
    migrate_app_folder(dir / "old-file", dir / "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

TEST(MigrateAppFolder, WhatAppearsAfterTheCheckIsNeverReplaced) {
    TempDir dir;
    ScopedFaults faults;
    const Path old = dir / "old";
    const Path fresh = dir / "new";
    write_text(old / "launch-args.json", "old note");
    write_text(old / "downloads" / "0.1.4" / "a.bin", "old download");
    // Another copy of the program moves its own items in between the check and the rename.
    faults.hook([&](FsOp op, const Path&, const Path& to) {
        // The hook writes into each destination at the moment of its rename, after the absence
        // check passed.
        if (op != FsOp::rename) return;
        if (to == fresh / "launch-args.json") write_text(to, "other copy's note");
        if (to == fresh / "downloads" / "0.1.4") write_text(to / "a.bin", "other copy's download");
    });
    migrate_app_folder(old, fresh);
    // What the other copy wrote stays, and the old items remain in the old folder rather than
    // replacing it.
    EXPECT_EQ(read_text(fresh / "launch-args.json"), "other copy's note");
    EXPECT_EQ(read_text(old / "launch-args.json"), "old note");
    EXPECT_EQ(read_text(fresh / "downloads" / "0.1.4" / "a.bin"), "other copy's download");
    EXPECT_EQ(read_text(old / "downloads" / "0.1.4" / "a.bin"), "old download");
}
