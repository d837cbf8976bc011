/*
 * Checks the folder walks and their helpers on small trees that ModFolderBuilder writes into a
 * temporary folder. Links, a pipe and empty folders are mixed in to show how each kind of entry is
 * treated. ScopedFaults makes deletes fail on demand. Component splitting and the ordering helpers
 * work on paths, names and in-memory records only, with no disk access.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modfiles/walks.hpp"
#include "platform/sha256.hpp"
#include "support/fs_faults.hpp"
#include "support/mod_folder.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::platform::FsOp;
using zorvane::test::ModFolderBuilder;
using zorvane::test::release_record;
using zorvane::test::ScopedFaults;
using zorvane::test::TempDir;

namespace {

// Gives each path relative to root, so results compare without the temporary folder's prefix. The
// order is kept, so callers sort wherever the walk's own order is not under test.
std::vector<std::string> relative_texts(const platform::Path& root, const std::vector<platform::Path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.lexically_relative(root).string());
    return out;
}

}  // namespace

// collect_files keeps only regular files: the pipe, the empty folder and all three links stay out,
// and the file behind the folder link is never reached.
TEST(Walks, NeverFollowALink) {
    TempDir dir;
    ModFolderBuilder mod(dir / "mod");
    mod.file("b.txt", "b").file("a/z.txt", "z").file("a/y.txt", "y").folder("empty");
    mod.file("../outside/o.txt", "o");
    mod.link("a/linked_folder", dir / "outside").link("c_file_link", dir / "mod/b.txt").link("dangling", dir / "none");
    ASSERT_EQ(::mkfifo((dir / "mod/a/pipe").c_str(), 0600), 0);  // not a regular file, nor a folder or link

    std::vector<platform::Path> files;
    collect_files(mod.root(), files);
    auto texts = relative_texts(mod.root(), files);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"a/y.txt", "a/z.txt", "b.txt"}));

    std::vector<WalkEntry> entries;
    collect_files_and_links(mod.root(), entries);
    std::vector<std::string> walked;
    // walked is left unsorted, so the expected list checks the walk's own order too. The pipe is
    // listed, and every link, dangling or not, is listed but never entered.
    for (const auto& e : entries)
        walked.push_back(e.path.lexically_relative(mod.root()).string() + (e.link ? "@" : ""));
    EXPECT_EQ(walked, (std::vector<std::string>{"a/linked_folder@", "a/pipe", "a/y.txt", "a/z.txt", "b.txt",
                                                "c_file_link@", "dangling@"}));

    // A top folder given through a link is walked; a missing one gives nothing.
    mod.link("../via", dir / "mod/a");
    files.clear();
    collect_files(dir / "via", files);
    EXPECT_EQ(files.size(), 2u);
    entries.clear();
    collect_files_and_links(dir / "missing", entries);
    EXPECT_TRUE(entries.empty());

    // Pruning neither enters nor removes a link to a folder, so its parent stays.
    prune_empty_folders(mod.root(), mod.root());
    EXPECT_FALSE(std::filesystem::exists(mod / "empty"));
    EXPECT_TRUE(std::filesystem::is_symlink(mod / "a/linked_folder"));
    EXPECT_TRUE(std::filesystem::exists(dir / "outside/o.txt"));
    EXPECT_TRUE(std::filesystem::exists(mod.root()));
}

// Names match without regard to case and also inside subfolders. A name with more text before or
// after a matching one fails, and so does a link.
TEST(Walks, DeveloperMenuScripts) {
    TempDir dir;
    ModFolderBuilder mod(dir / "mod");
    mod.file("scripts/VESK_DEV_MENU.GSC", "").file("vesk_vq_powerup_drive.gsc", "").file("my_vesk_dev_menu.gsc", "");
    mod.file("vesk_dev_menu.gsc.bak", "").link("vesk_vq_devmenu.gsc", dir / "none");
    auto texts = relative_texts(mod.root(), dev_menu_scripts(mod.root()));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"scripts/VESK_DEV_MENU.GSC", "vesk_vq_powerup_drive.gsc"}));
    EXPECT_TRUE(is_dev_menu_script("x/Vesk_Morvil_Coop_Bot.gsc"));
    EXPECT_FALSE(is_dev_menu_script("x/vesk_morvil_coop_bot.gsc/"));
}

// Repeated slashes and an inner "." vanish, while a leading "." and any ".." stay. A leading slash
// becomes a backslash part, and a trailing slash adds nothing. Keys fold case and texts keep it.
TEST(Walks, ComponentTexts) {
    struct Case {
        platform::Path path;
        std::vector<std::string> texts;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {"Zone//All/./Foo.FF", {"Zone", "All", "Foo.FF"}, {"zone", "all", "foo.ff"}},
        {"/Root/../x/", {"\\", "Root", "..", "x"}, {"\\", "root", "..", "x"}},
        {"./A", {".", "A"}, {".", "a"}},
        {"bad\xff\xc3\x89", {"bad\xef\xbf\xbd\xc3\x89"}, {"bad\xef\xbf\xbd\xc3\x89"}},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        // Two readers are needed, since reading a text or a key moves that reader on.
        PathComponents texts(c.path), keys(c.path);
        std::vector<std::string> got_texts, got_keys;
        while (auto t = next_component_text(texts)) got_texts.push_back(*t);
        while (auto k = next_component_key(keys)) got_keys.push_back(*k);
        EXPECT_EQ(got_texts, c.texts) << c.path;
        EXPECT_EQ(got_keys, c.keys) << c.path;
    }
}

// The read-only case must take exactly two deletes. A writable file refused the same way stays
// put, and its error comes back.
TEST(Walks, RemoveFileForceGetsPastReadOnlyOnly) {
    TempDir dir;
    ScopedFaults faults;
    // The system here lets the owner delete a read-only file, so the first delete is refused by hand.
    const auto read_only = dir / "read_only";
    test::write_text(read_only, "x");
    std::filesystem::permissions(read_only, std::filesystem::perms::owner_read);
    int deletes = 0;
    faults.fail(FsOp::remove, read_only, EACCES);
    // Lifting the fault at the second delete of this file lets that delete through.
    faults.hook([&](FsOp op, const platform::Path& a, const platform::Path&) {
        if (op == FsOp::remove && a == read_only && ++deletes == 2) platform::clear_faults();
    });
    EXPECT_TRUE(remove_file_force(read_only));
    EXPECT_EQ(deletes, 2);
    EXPECT_FALSE(std::filesystem::exists(read_only));
    faults.hook(nullptr);

    const auto writable = dir / "writable";
    test::write_text(writable, "x");
    // This fault stays set, so the EACCES comes back unchanged.
    faults.fail(FsOp::remove, writable, EACCES);
    auto refused = remove_file_force(writable);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EACCES);
    EXPECT_TRUE(std::filesystem::exists(writable));
    EXPECT_EQ(remove_file_force(dir / "missing").error().kind, platform::IoKind::not_found);
}

// A match needs both the size and the SHA-256 of the content to agree. A folder or a missing path
// never matches.
TEST(Walks, FileMatchesSizeAndContent) {
    TempDir dir;
    ModFolderBuilder mod(dir / "mod");
    mod.file("a", "abc").folder("folder").link("link", dir / "mod/a");
    const std::string sha = platform::sha256_hex("abc");
    EXPECT_TRUE(file_matches(mod / "a", 3, sha));
    EXPECT_TRUE(file_matches(mod / "link", 3, sha));  // links followed
    EXPECT_FALSE(file_matches(mod / "a", 4, sha));
    EXPECT_FALSE(file_matches(mod / "a", 3, platform::sha256_hex("abd")));
    EXPECT_FALSE(file_matches(mod / "folder", 0, sha));
    EXPECT_FALSE(file_matches(mod / "none", 3, sha));
    // Anything but a regular file is different, and never opened (a pipe of size 0 held the reader).
    ASSERT_EQ(::mkfifo((mod / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(file_matches(mod / "pipe", 0, platform::sha256_hex("")));
    std::filesystem::create_symlink("/dev/null", mod / "null");
    // /dev/null is empty, so its hash would match if it were read. False here shows a link to a
    // device is turned away, like the pipe.
    EXPECT_FALSE(file_matches(mod / "null", 0, platform::sha256_hex("")));
}

// The sizes are 2, 4, 2, 1 and 2. Only the top-level mod.json goes last. By size, c comes first,
// then the three 2-byte files in their given order, then b.
TEST(Orders, FileSizeAndModJsonLast) {
    Record record =
        release_record({{"mod.json", "{}"}, {"b", "bbbb"}, {"sub/mod.json", "{}"}, {"c", "c"}, {"d", "dd"}});
    std::vector<std::size_t> indexes = {0, 1, 2, 3, 4};
    order_mod_json_last(indexes, record);
    EXPECT_EQ(indexes, (std::vector<std::size_t>{1, 2, 3, 4, 0}));

    indexes = {0, 1, 2, 3, 4};
    order_by_file_size(indexes, record);
    EXPECT_EQ(indexes, (std::vector<std::size_t>{3, 0, 2, 4, 1}));  // equal sizes keep their order

    record.files[2].path = "mods/elsewhere/mod.json";  // a refused path is an ordinary file here
    indexes = {2, 0, 3};
    order_mod_json_last(indexes, record);
    EXPECT_EQ(indexes, (std::vector<std::size_t>{2, 3, 0}));
}

TEST(Orders, BatchFoldersNewestFirst) {
    using Key = std::pair<std::uint64_t, std::uint32_t>;
    const std::vector<std::pair<std::string, Key>> keys = {
        {"12", {12, 1}},
        {"12 (1)", {12, 1}},
        {"12 (x)", {12, 1}},
        {"12 (2)", {12, 2}},
        {"+7 (+3))", {7, 3}},
        {"abc (4)", {0, 4}},
        {"", {0, 1}},
        {"12 ()", {12, 1}},
        {"99999999999999999999 (2)", {0, 2}},
        {"5 (4294967296)", {5, 1}},
        {"5(2)", {0, 1}},
    };
    // A missing or unreadable count gives 1, and so does a count past 32 bits. An unreadable or
    // overflowing number gives 0, a leading + is accepted, and without the space nothing is read.
    for (const auto& [name, key] : keys) EXPECT_EQ(batch_folder_key(name), key) << name;

    std::vector<platform::Path> folders = {"a/12", "a/12 (x)", "a/9 (5)", "a/12 (2)", "a/12 (1)", "a/13"};
    // Larger keys come first, comparing the number before the count. 12, 12 (x) and 12 (1) share
    // the key (12, 1) and keep their given order.
    order_batch_folders_newest_first(folders);
    EXPECT_EQ(folders, (std::vector<platform::Path>{"a/13", "a/12 (2)", "a/12", "a/12 (x)", "a/12 (1)", "a/9 (5)"}));
}

TEST(Orders, KeepOnlineModeOnly) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{}, {}},
        {{"lan", "Online", "online ", "onlin"}, {}},
        {{"online", "lan", "online"}, {"online", "online"}},
        {{"online"}, {"online"}},
    };
    // The binding copies each case, so modes can change in place. Only the exact lowercase online
    // survives, repeats included.
    for (auto [modes, want] : cases) {
        keep_online_mode_only(modes);
        EXPECT_EQ(modes, want);
    }
}
