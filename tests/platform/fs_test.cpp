#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file_lock.hpp"
#include "platform/fs.hpp"
#include "platform/sha256.hpp"
#include "platform/system.hpp"
#include "support/fs_faults.hpp"
#include "support/scoped_env.hpp"
#include "support/siblings.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane::platform;
using zorvane::test::read_text;
using zorvane::test::ScopedFaults;
using zorvane::test::TempDir;
using zorvane::test::write_text;

TEST(RenameNoReplace, NeverReplacesWhatStandsAtTheTarget) {
    TempDir dir;
    write_text(dir / "from", "mine");
    write_text(dir / "file", "theirs");
    std::filesystem::create_directory(dir / "empty");
    std::filesystem::create_symlink(dir / "missing", dir / "dangling");
    for (const char* taken : {"file", "empty", "dangling"}) {
        auto r = rename_no_replace(dir / "from", dir / taken);
        ASSERT_FALSE(r) << taken;
        EXPECT_EQ(r.error().kind, IoKind::already_exists) << taken;
        EXPECT_EQ(r.error().code, EEXIST) << taken;
    }
    EXPECT_EQ(read_text(dir / "from"), "mine");
    EXPECT_EQ(read_text(dir / "file"), "theirs");
    ASSERT_TRUE(rename_no_replace(dir / "from", dir / "free"));
    EXPECT_EQ(read_text(dir / "free"), "mine");
    EXPECT_FALSE(entry_exists(dir / "from"));
}

TEST(RenameReplace, ReplacesAFile) {
    TempDir dir;
    write_text(dir / "a", "new");
    write_text(dir / "b", "old");
    ASSERT_TRUE(rename_replace(dir / "a", dir / "b"));
    EXPECT_EQ(read_text(dir / "b"), "new");
}

TEST(HardLink, NamesTheSameFileAndNeverReplaces) {
    TempDir dir;
    write_text(dir / "a", "one");
    write_text(dir / "taken", "theirs");
    EXPECT_EQ(hard_link(dir / "a", dir / "taken").error().kind, IoKind::already_exists);
    EXPECT_EQ(read_text(dir / "taken"), "theirs");
    ASSERT_TRUE(hard_link(dir / "a", dir / "b"));
    EXPECT_EQ(metadata(dir / "a")->inode, metadata(dir / "b")->inode);
    // Replacing the first name leaves the file under the second.
    write_text(dir / "new", "two");
    ASSERT_TRUE(rename_replace_flushed(dir / "new", dir / "a"));
    EXPECT_EQ(read_text(dir / "a"), "two");
    EXPECT_EQ(read_text(dir / "b"), "one");
}

TEST(CopyFile, KeepsModeAndModifiedTime) {
    TempDir dir;
    write_text(dir / "src", "payload");
    ::chmod((dir / "src").c_str(), 0640);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 123'000'000}};
    ::utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0);
    write_text(dir / "dst", "a longer old content to be truncated");
    ASSERT_TRUE(zorvane::platform::copy_file(dir / "src", dir / "dst"));
    EXPECT_EQ(read_text(dir / "dst"), "payload");
    auto meta = metadata(dir / "dst");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->mode, 0640u);
    EXPECT_EQ(meta->modified_ns, 1'600'000'000'123'000'000LL);
}

// The flushed copy makes a new file only: what stands at the name stays, and a copy that fails part
// way leaves nothing behind.
TEST(CopyFile, FlushedCopyIsANewFileOrNone) {
    TempDir dir;
    write_text(dir / "src", "payload");
    ::chmod((dir / "src").c_str(), 0750);
    ASSERT_TRUE(zorvane::platform::copy_file_flushed(dir / "src", dir / "dst"));
    EXPECT_EQ(read_text(dir / "dst"), "payload");
    EXPECT_EQ(metadata(dir / "dst")->mode, 0750u);
    EXPECT_NE(metadata(dir / "dst")->inode, metadata(dir / "src")->inode);

    write_text(dir / "taken", "theirs");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
    for (const char* name : {"taken", "link"}) {
        EXPECT_EQ(zorvane::platform::copy_file_flushed(dir / "src", dir / name).error().kind, IoKind::already_exists);
    }
    EXPECT_EQ(read_text(dir / "taken"), "theirs");
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));

    ScopedFaults faults;
    faults.fail(FsOp::write, dir / "cut", ENOSPC);
    EXPECT_EQ(zorvane::platform::copy_file_flushed(dir / "src", dir / "cut").error().kind, IoKind::storage_full);
    EXPECT_FALSE(std::filesystem::exists(dir / "cut"));
}

TEST(Metadata, LinksAreSeenOrFollowedAsAsked) {
    TempDir dir;
    write_text(dir / "target", "12345");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    auto own = symlink_metadata(dir / "link");
    auto followed = metadata(dir / "link");
    ASSERT_TRUE(own && followed);
    EXPECT_TRUE(own->is_link());
    EXPECT_TRUE(followed->is_file());
    EXPECT_EQ(followed->size, 5u);
    EXPECT_EQ(metadata(dir / "none").error().kind, IoKind::not_found);
}

TEST(Folders, CreateListAndRemoveWithoutFollowingLinks) {
    TempDir dir;
    TempDir outside;
    write_text(outside / "keep.txt", "x");
    ASSERT_TRUE(create_folders(dir / "a" / "b" / "c"));
    ASSERT_TRUE(create_folders(dir / "a" / "b" / "c"));  // already there is fine
    write_text(dir / "a" / "file", "x");
    EXPECT_FALSE(create_folders(dir / "a" / "file" / "sub"));
    EXPECT_EQ(create_folder(dir / "a").error().kind, IoKind::already_exists);
    std::filesystem::create_directory_symlink(outside.path(), dir / "a" / "link");

    auto entries = list_folder(dir / "a");
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 3u);

    ASSERT_TRUE(remove_tree(dir / "a"));
    EXPECT_FALSE(entry_exists(dir / "a"));
    EXPECT_EQ(read_text(outside / "keep.txt"), "x");
    EXPECT_TRUE(remove_tree(dir / "a"));  // nothing there
}

TEST(WholeFiles, ReplacingWriteLeavesNoSiblingAndAppendAddsToTheEnd) {
    TempDir dir;
    write_text(dir / "f.json", "old");
    ASSERT_TRUE(write_file_replacing(dir / "f.json", "new"));
    EXPECT_EQ(read_text(dir / "f.json"), "new");
    EXPECT_EQ(list_folder(dir.path())->size(), 1u);

    ASSERT_TRUE(append_file(dir / "log", "one\n"));
    ASSERT_TRUE(append_file(dir / "log", "two\n"));
    EXPECT_EQ(*read_file(dir / "log"), "one\ntwo\n");

    ASSERT_TRUE(create_new_file(dir / "n"));
    EXPECT_EQ(create_new_file(dir / "n").error().kind, IoKind::already_exists);
}

// What stands at a path that should hold a small file: only a regular file within the limit is read,
// and no open waits (a pipe with a writer that never writes, or none at all, used to hold it for ever).
TEST(WholeFiles, OnlyRegularFilesWithinTheLimitAreReadAndNothingWaits) {
    TempDir dir;
    write_text(dir / "small", "0123456789");
    write_text(dir / "limit", std::string(16, 'x'));
    write_text(dir / "over", std::string(17, 'x'));
    std::filesystem::create_symlink(dir / "small", dir / "link to small");
    std::filesystem::create_symlink("/dev/zero", dir / "link to zero");
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe with a writer").c_str(), 0600), 0);
    const int writer = ::open((dir / "pipe with a writer").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    struct Case {
        const char* name;
        const char* read;  // nullptr: can't be read
    };
    for (const auto& c : {Case{"small", "0123456789"}, Case{"link to small", "0123456789"},
                          Case{"limit", "xxxxxxxxxxxxxxxx"}, Case{"over", nullptr}, Case{"link to zero", nullptr},
                          Case{"folder", nullptr}, Case{"pipe", nullptr}, Case{"pipe with a writer", nullptr}}) {
        auto bytes = read_file(dir / c.name, 16);
        if (c.read) {
            EXPECT_EQ(bytes.value_or("(not read)"), c.read) << c.name;
        } else {
            EXPECT_FALSE(bytes) << c.name;
        }
    }
    // Streams open a regular file or a folder, never a pipe or a device.
    EXPECT_TRUE(File::open(dir / "folder", File::Mode::read));
    EXPECT_FALSE(File::open(dir / "pipe", File::Mode::read));
    EXPECT_FALSE(File::open(dir / "link to zero", File::Mode::read));
    // The read that refuses a link opens only a regular file standing at the name itself.
    EXPECT_TRUE(File::open(dir / "small", File::Mode::read_no_link));
    EXPECT_FALSE(File::open(dir / "link to small", File::Mode::read_no_link));
    EXPECT_FALSE(File::open(dir / "folder", File::Mode::read_no_link));
    EXPECT_FALSE(File::open(dir / "pipe", File::Mode::read_no_link));
    EXPECT_EQ(read_file(dir / "over").value_or(""), std::string(17, 'x')) << "the default limit is far above";
    ::close(writer);
}

// A link, a pipe or a device at the name is never written or appended through (the log, a part file).
TEST(WholeFiles, WritesInPlaceNeverGoThroughALinkOrIntoAPipe) {
    TempDir dir;
    write_text(dir / "elsewhere", "keep");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const char* name : {"link", "pipe"}) {
        EXPECT_FALSE(append_file(dir / name, "line\n")) << name;
        EXPECT_FALSE(write_file(dir / name, "bytes")) << name;
    }
    EXPECT_FALSE(FileLock::open(dir / "pipe"));
    EXPECT_EQ(read_text(dir / "elsewhere"), "keep");
    // The replacing write puts a file of its own in the link's place.
    ASSERT_TRUE(write_file_replacing(dir / "link", "new"));
    EXPECT_TRUE(is_plain_file(dir / "link"));
    EXPECT_EQ(read_text(dir / "elsewhere"), "keep");
}

// The system reads a path only up to a NUL: "a\0/b" would be "a". Every call refuses such a path.
TEST(NulInPath, EveryCallRefusesIt) {
    TempDir dir;
    write_text(dir / "a", "file a");
    const Path nul = dir.path().native() + std::string("/a\0/b", 5);
    EXPECT_FALSE(symlink_metadata(nul));
    EXPECT_FALSE(metadata(nul));
    EXPECT_FALSE(read_file(nul));
    EXPECT_FALSE(list_folder(nul));
    EXPECT_FALSE(create_folders(nul));
    EXPECT_FALSE(zorvane::platform::canonical(nul));
    EXPECT_FALSE(free_space(nul));
    EXPECT_FALSE(write_file(nul, "over a"));
    EXPECT_FALSE(append_file(nul, "onto a"));
    EXPECT_FALSE(rename_replace(dir / "a", nul));
    EXPECT_FALSE(remove_file(nul));
    EXPECT_FALSE(FileLock::open(nul));
    auto refused = metadata(nul);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("NUL"), std::string::npos) << refused.error().text;
    EXPECT_EQ(read_text(dir / "a"), "file a");
}

// The Downloads and Desktop folders: as the user-dirs file names them, else in the home folder.
TEST(UserFolders, UserDirsFileThenTheHomeFolder) {
    TempDir dir;
    const Path home = dir / "home";
    zorvane::test::ScopedEnv env({{"HOME", home.string()}});
    EXPECT_FALSE(user_folder(UserFolder::downloads)) << "no such folder yet";
    zorvane::test::make_folders(home / "Downloads");
    zorvane::test::make_folders(home / "Desktop");
    EXPECT_EQ(user_folder(UserFolder::downloads), home / "Downloads");
    EXPECT_EQ(user_folder(UserFolder::desktop), home / "Desktop");

    zorvane::test::make_folders(home / "Téléchargements");
    zorvane::test::make_folders(dir / "shared desk");
    write_text(home / ".config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"
               "  XDG_DESKTOP_DIR=\"" +
                   (dir / "shared desk").string() + "\"\n");
    EXPECT_EQ(user_folder(UserFolder::downloads), home / "Téléchargements") << "the last assignment counts";
    EXPECT_EQ(user_folder(UserFolder::desktop), dir / "shared desk");

    // A folder the file names that isn't there, or the home folder itself (switched off): the default.
    write_text(dir / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/gone\"\nXDG_DESKTOP_DIR=\"$HOME/\"\n");
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    EXPECT_EQ(user_folder(UserFolder::downloads), home / "Downloads");
    EXPECT_EQ(user_folder(UserFolder::desktop), home / "Desktop");

    env.set("HOME", "relative/home");
    EXPECT_FALSE(user_folder(UserFolder::downloads));
    env.unset("HOME");
    EXPECT_FALSE(home_folder());
}

TEST(WholeFiles, AFailedReplacingWriteKeepsTheOldFile) {
    TempDir dir;
    ScopedFaults faults;
    write_text(dir / "f.json", "old");
    faults.fail(FsOp::rename, dir / "f.json", EIO);
    EXPECT_FALSE(write_file_replacing(dir / "f.json", "new"));
    EXPECT_EQ(read_text(dir / "f.json"), "old");
    EXPECT_EQ(list_folder(dir.path())->size(), 1u);
}

namespace {

std::uint32_t mode_of(const Path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the umask for one test.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// A process id no process has (above the largest the system hands out).
const std::string ended_writer = std::to_string((1u << 22) + 4321);

bool is_link(const Path& path) {
    auto meta = symlink_metadata(path);
    return meta && meta->is_link();
}

std::vector<std::string> names_in(const Path& folder) {
    std::vector<std::string> names;
    const auto entries = list_folder(folder);
    EXPECT_TRUE(entries) << folder;
    if (entries) {
        for (const auto& entry : *entries) names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A replaced file keeps its permission bits (a settings file that holds a login stays the owner's
// alone); a new one, or one that replaces a link, gets what the umask gives.
TEST(ReplacingWrite, KeepsTheModeOfTheFileItReplaces) {
    TempDir dir;
    write_text(dir / "elsewhere", "keep");
    ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::optional<std::uint32_t> old_mode;  // none: nothing there
        bool link = false;
        mode_t umask;
        std::uint32_t mode;
    } cases[] = {
        {"private", 0600, false, 022, 0600},
        {"shared", 0644, false, 022, 0644},
        {"group, under a stricter umask", 0640, false, 077, 0640},
        {"read-only", 0444, false, 022, 0444},
        {"new", std::nullopt, false, 027, 0640},
        {"link to a private file", std::nullopt, true, 022, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedUmask mask(c.umask);
        const Path file = dir / c.name;
        if (c.old_mode) {
            write_text(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), *c.old_mode), 0);
        }
        if (c.link) std::filesystem::create_symlink(dir / "elsewhere", file);
        ASSERT_TRUE(write_file_replacing(file, "new"));
        EXPECT_EQ(read_text(file), "new");
        EXPECT_EQ(mode_of(file), c.mode);
    }
    EXPECT_EQ(read_text(dir / "elsewhere"), "keep");
    EXPECT_EQ(mode_of(dir / "elsewhere"), 0600u);
}

// A sibling's name carries the program's mark and a random part; two writes never share one.
TEST(ReplacingWrite, SiblingsAreMarkedAndDrawnAtRandom) {
    TempDir dir;
    auto a = ReplacingFile::create(dir / "f.json");
    auto b = ReplacingFile::create(dir / "f.json");
    ASSERT_TRUE(a && b);
    const std::regex form(R"(f\.json\.zorvane-tmp-[0-9a-f]{16})");
    for (const auto* file : {&*a, &*b}) {
        EXPECT_TRUE(std::regex_match(file->sibling().filename().string(), form)) << file->sibling();
        EXPECT_EQ(file->sibling().parent_path(), dir.path());
        EXPECT_TRUE(is_sibling_of(file->sibling().filename().native(), "f.json"));
    }
    EXPECT_NE(a->sibling(), b->sibling());
}

// Whatever stands at a drawn sibling name (a folder, a link, a second name of another file, a file)
// is someone's: it is neither written through nor removed, and another name is drawn. Folders at every
// name an earlier version would have chosen stop nothing either.
TEST(ReplacingWrite, WhatStandsAtADrawnNameStaysAndAnotherIsDrawn) {
    TempDir dir;
    ScopedFaults faults;
    write_text(dir / "elsewhere", "keep");
    for (int i = 0; i < 4; ++i)
        std::filesystem::create_directories(dir / ("f.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(i)));
    std::vector<Path> planted;
    faults.hook([&](FsOp op, const Path& sibling, const Path&) {
        if (op != FsOp::open || planted.size() >= 4) return;
        switch (planted.size()) {
        case 0: std::filesystem::create_directory(sibling); break;
        case 1: std::filesystem::create_symlink(dir / "elsewhere", sibling); break;
        case 2: std::filesystem::create_hard_link(dir / "elsewhere", sibling); break;
        default: write_text(sibling, "someone's"); break;
        }
        planted.push_back(sibling);
    });
    ASSERT_TRUE(write_file_replacing(dir / "f", "new"));
    EXPECT_EQ(read_text(dir / "f"), "new");
    EXPECT_EQ(read_text(dir / "elsewhere"), "keep");
    ASSERT_EQ(planted.size(), 4u);
    EXPECT_TRUE(is_plain_folder(planted[0]));
    EXPECT_EQ(read_link(planted[1]).value_or(""), dir / "elsewhere");
    EXPECT_EQ(metadata(planted[2])->inode, metadata(dir / "elsewhere")->inode);
    EXPECT_EQ(read_text(planted[3]), "someone's");
    EXPECT_EQ(names_in(dir.path()).size(), 2u + 4u + 4u);
}

// A write cut short (its process killed before the rename) leaves its sibling. The next write of the
// same name removes the marked siblings no writer holds any more; one a writer still holds stays,
// whichever process (and pid namespace) it is in, and so does every name without the mark: the form
// earlier versions used is one a player may give a file too.
TEST(ReplacingWrite, OnlyMarkedSiblingsNoWriterHoldsGo) {
    TempDir dir;
    write_text(dir / "f", "old");
    using zorvane::test::sibling_name;
    struct Case {
        std::string name;
        bool stays;
    };
    const std::vector<Case> cases = {
        {sibling_name("f"), false},
        {sibling_name("f", "ffffffffffffffff"), false},
        {"f.tmp-" + ended_writer + "-0", true},
        {"f.tmp-99999-0", true},
        {sibling_name("f", "0123456789ABCDEF"), true},
        {sibling_name("f", "0123456789abcde"), true},
        {sibling_name("f", "0123456789abcdef0"), true},
        {sibling_name("g"), true},
        {sibling_name("f") + " copy", true},
    };
    for (const auto& c : cases) write_text(dir / c.name, "left");
    // Only files go: a link or a folder of such a name was never a sibling.
    std::filesystem::create_symlink(dir / "f", dir / sibling_name("f", "1111111111111111"));
    std::filesystem::create_directory(dir / sibling_name("f", "2222222222222222"));
    // Being written by another copy of the app.
    const zorvane::test::LiveSibling other(dir / sibling_name("f", "3333333333333333"));
    ASSERT_TRUE(other.held());

    // A write of this process under way keeps its sibling while another write of the name runs.
    auto under_way = ReplacingFile::create(dir / "f");
    ASSERT_TRUE(under_way);
    ASSERT_TRUE(under_way->write_all("first"));
    ASSERT_TRUE(write_file_replacing(dir / "f", "second"));
    ASSERT_TRUE(under_way->commit());
    EXPECT_EQ(read_text(dir / "f"), "first");

    for (const auto& c : cases) EXPECT_EQ(entry_exists(dir / c.name), c.stays) << c.name;
    EXPECT_TRUE(is_link(dir / sibling_name("f", "1111111111111111")));
    EXPECT_TRUE(is_plain_folder(dir / sibling_name("f", "2222222222222222")));
    EXPECT_TRUE(entry_exists(dir / sibling_name("f", "3333333333333333")));

    // The sweep of a folder takes the stale siblings of every name in it, and nothing else.
    remove_stale_siblings_in(dir.path());
    EXPECT_FALSE(entry_exists(dir / sibling_name("g")));
    EXPECT_TRUE(entry_exists(dir / sibling_name("f", "3333333333333333")));
    EXPECT_TRUE(entry_exists(dir / ("f.tmp-" + ended_writer + "-0")));
    EXPECT_EQ(read_text(dir / "f.tmp-99999-0"), "left");
}

namespace {

// A process id nothing in this pid namespace has now.
pid_t free_process_id() {
    for (pid_t pid = 3;; ++pid) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return pid;
    }
}

// Starts a process that, as process `inner` of a pid namespace of its own (where the system lets a
// test make one; else as an ordinary child), makes a replacing write of `path`, writes part of it,
// reports on `report` and waits to be killed. Answers the leader of its process group.
pid_t start_writer_elsewhere(const Path& path, pid_t inner, int report) {
    const pid_t leader = ::fork();
    if (leader != 0) return leader;
    ::setpgid(0, 0);
    auto write_and_wait = [&] {
        auto file = ReplacingFile::create(path);
        const char done = file && file->write_all("half") ? 'y' : 'n';
        (void)::write(report, &done, 1);
        for (;;) ::pause();
    };
    if (::unshare(CLONE_NEWPID) != 0) write_and_wait();
    if (::fork() == 0) {
        // The namespace's first process: ids are handed out one after another, so the child that gets
        // `inner` comes after those that take the ids below it and end at once.
        for (;;) {
            const pid_t child = ::fork();
            if (child == 0) {
                if (::getpid() == inner) write_and_wait();
                ::_exit(0);
            }
            if (child == inner) {
                for (;;) ::pause();
            }
            ::waitpid(child, nullptr, 0);
        }
    }
    for (;;) ::pause();
}

}  // namespace

// Another copy of the app writing a sibling, here in a pid namespace of its own under a process id no
// process here has (two sandboxed copies sharing the app folder are often both process 2), keeps it for
// as long as it runs; once it is gone, the sibling is a leftover.
TEST(ReplacingWrite, AnotherProcessKeepsItsSiblingWhileItWrites) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = start_writer_elsewhere(dir / "f.json", free_process_id(), ready[1]);
    ASSERT_GT(writer, 0);
    ::close(ready[1]);
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(done, 'y');
    auto siblings = [&] {
        std::vector<std::string> names;
        for (const auto& name : names_in(dir.path())) {
            if (name != "f.json") names.push_back(name);
        }
        return names;
    };
    ASSERT_EQ(siblings().size(), 1u);
    const std::string theirs = siblings()[0];
    ASSERT_TRUE(write_file_replacing(dir / "f.json", "mine"));
    remove_stale_siblings_in(dir.path());
    EXPECT_EQ(siblings(), std::vector<std::string>{theirs}) << "a live writer's sibling is never swept";

    ::kill(-writer, SIGKILL);
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
    // The namespace's processes end on their own time: its lock goes with the last of them.
    const int fd = ::open((dir / theirs).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ::close(fd);
    ASSERT_TRUE(write_file_replacing(dir / "f.json", "mine again"));
    EXPECT_EQ(siblings(), std::vector<std::string>{}) << "once the writer is gone, its sibling is a leftover";
    EXPECT_EQ(read_text(dir / "f.json"), "mine again");
}

// Writes given up remove their siblings while other writes of this process run and sweep: a later
// write's sibling, which may get the inode a given-up one just freed, is never taken for a leftover.
TEST(ReplacingWrite, AGivenUpWriteNeverCostsALaterOneItsSibling) {
    TempDir dir;
    std::atomic<bool> done{false};
    std::thread giving_up([&] {
        while (!done) {
            auto file = ReplacingFile::create(dir / "a", {.flush = false});
            if (file) (void)file->write_all("given up");
        }
    });
    int lost = 0;
    for (int round = 0; round < 1000; ++round) {
        auto later = ReplacingFile::create(dir / "b", {.flush = false, .sweep = false});
        ASSERT_TRUE(later);
        ASSERT_TRUE(later->write_all("later"));
        remove_stale_siblings_in(dir.path());
        lost += !later->commit();
    }
    done = true;
    giving_up.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(read_text(dir / "b"), "later");
}

TEST(ReplacingWrite, SiblingNamesAreReadExactly) {
    struct Case {
        std::string_view name;
        std::optional<std::string_view> file_name;
    } cases[] = {
        {"busy.json.zorvane-tmp-0123456789abcdef", "busy.json"},
        {"a.zorvane-tmp-0000000000000000.zorvane-tmp-ffffffffffffffff", "a.zorvane-tmp-0000000000000000"},
        {"a b.zorvane-tmp-9999999999999999", "a b"},
        {".zorvane-tmp-0123456789abcdef", std::nullopt},
        {"a.zorvane-tmp-0123456789abcde", std::nullopt},
        {"a.zorvane-tmp-0123456789abcdef0", std::nullopt},
        {"a.zorvane-tmp-0123456789abcdeF", std::nullopt},
        {"a.zorvane-tmp-0123456789abcdeg", std::nullopt},
        {"a.ZORVANE-TMP-0123456789abcdef", std::nullopt},
        {"a.zorvane-tmp-", std::nullopt},
        {"busy.json.tmp-123-4", std::nullopt},
        {"plutonium_zm.cfg.tmp-99999-0", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_sibling_name(c.name);
        ASSERT_EQ(read.has_value(), c.file_name.has_value()) << c.name;
        if (read) {
            EXPECT_EQ(read->file_name, *c.file_name) << c.name;
        }
    }
    EXPECT_TRUE(is_sibling_of("kept.json.zorvane-tmp-0123456789abcdef", "kept.json"));
    EXPECT_FALSE(is_sibling_of("kept.json.zorvane-tmp-0123456789abcdef", "kept"));
    EXPECT_FALSE(is_sibling_of("kept.json.tmp-1-2", "kept.json"));
}

// The flags beyond the permission bits, read from the file system where a test may set them.
TEST(FileFlags, AppendOnlyAndImmutableAreRead) {
    TempDir dir;
    write_text(dir / "f", "x");
    EXPECT_FALSE(file_flags(dir / "f")->immutable);
    EXPECT_FALSE(file_flags(dir / "f")->append_only);
    EXPECT_FALSE(file_flags(dir / "missing"));
    for (const int flag : {FS_APPEND_FL, FS_IMMUTABLE_FL}) {
        const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            ::close(fd);
            GTEST_SKIP() << "the temp folder's file system keeps no flags";
        }
        int set = flags | flag;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &set) != 0) {
            ::close(fd);
            GTEST_SKIP() << "this test may not set the flags here";
        }
        auto read = file_flags(dir / "f");
        EXPECT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
        ::close(fd);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->append_only, flag == FS_APPEND_FL);
        EXPECT_EQ(read->immutable, flag == FS_IMMUTABLE_FL);
    }
}

// A link at a lock's name (even one leading nowhere) makes no file where it points: the link is
// replaced by the lock file.
TEST(FileLocks, ALinkAtTheNameIsReplacedNeverFollowed) {
    TempDir dir;
    write_text(dir / "existing", "keep");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.lock");
    std::filesystem::create_symlink(dir / "existing", dir / "linked.lock");
    for (const char* name : {"dangling.lock", "linked.lock"}) {
        auto lock = FileLock::open(dir / name);
        ASSERT_TRUE(lock) << name;
        EXPECT_TRUE(lock->try_lock_exclusive()) << name;
        EXPECT_TRUE(is_plain_file(dir / name)) << name;
    }
    EXPECT_FALSE(entry_exists(dir / "nowhere"));
    EXPECT_EQ(read_text(dir / "existing"), "keep");
    // A second open finds the file the first one made, and the lock is held there.
    auto again = FileLock::open(dir / "dangling.lock");
    ASSERT_TRUE(again);
}

TEST(FaultSeams, ChosenPathFailsWithTheChosenError) {
    TempDir dir;
    ScopedFaults faults;
    write_text(dir / "a", "x");
    write_text(dir / "other", "x");
    struct Case {
        FsOp op;
        int err;
        IoKind kind;
    };
    for (auto c : {Case{FsOp::rename, EXDEV, IoKind::cross_device}, Case{FsOp::copy, ENOSPC, IoKind::storage_full},
                   Case{FsOp::remove, EACCES, IoKind::permission_denied}, Case{FsOp::open, EIO, IoKind::other},
                   Case{FsOp::write, ENOSPC, IoKind::storage_full}, Case{FsOp::link, EXDEV, IoKind::cross_device}}) {
        zorvane::platform::clear_faults();
        faults.fail(c.op, dir / "a", c.err);
        std::expected<void, IoError> r;
        switch (c.op) {
        case FsOp::rename: r = rename_no_replace(dir / "a", dir / "b"); break;
        case FsOp::copy: r = zorvane::platform::copy_file(dir / "a", dir / "b"); break;
        case FsOp::remove: r = remove_file(dir / "a"); break;
        case FsOp::open:
            if (auto read = read_file(dir / "a"); !read) r = std::unexpected(read.error());
            break;
        case FsOp::write: r = write_file(dir / "a", "y"); break;
        case FsOp::link: r = hard_link(dir / "a", dir / "b"); break;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().code, c.err);
        EXPECT_TRUE(entry_exists(dir / "a"));
        EXPECT_TRUE(remove_file(dir / "other"));  // other paths are unaffected
        write_text(dir / "other", "x");
    }
}

TEST(FaultSeams, HookRunsBeforeTheOperation) {
    TempDir dir;
    ScopedFaults faults;
    write_text(dir / "a", "x");
    faults.hook([&](FsOp op, const Path&, const Path& to) {
        if (op == FsOp::rename) write_text(to, "appeared");
    });
    EXPECT_EQ(rename_no_replace(dir / "a", dir / "b").error().code, EEXIST);
    EXPECT_EQ(read_text(dir / "b"), "appeared");
}

TEST(FindIgnoringCase, ExactMatchFirstThenAnyCase) {
    TempDir dir;
    write_text(dir / "Mod.json", "1");
    write_text(dir / "mod.json", "2");
    write_text(dir / "Other.TXT", "3");
    EXPECT_EQ(**find_ignoring_case(dir.path(), "mod.json"), dir / "mod.json");
    EXPECT_EQ(**find_ignoring_case(dir.path(), "Mod.json"), dir / "Mod.json");
    EXPECT_EQ(**find_ignoring_case(dir.path(), "other.txt"), dir / "Other.TXT");
    EXPECT_FALSE(find_ignoring_case(dir.path(), "missing")->has_value());
    EXPECT_FALSE(find_ignoring_case(dir / "nofolder", "x"));
}

TEST(CheckedJoin, RefusesWhatWouldLeaveTheBase) {
    Path base = "/base";
    struct Case {
        std::string_view relative;
        const char* joined;  // nullptr: refused
    };
    using namespace std::string_view_literals;
    for (auto c :
         {Case{"a/b.txt", "/base/a/b.txt"}, Case{"a//b", "/base/a/b"}, Case{"x", "/base/x"}, Case{"..a", "/base/..a"},
          Case{"", nullptr}, Case{"/etc/passwd", nullptr}, Case{"../x", nullptr}, Case{"a/../../x", nullptr},
          Case{"./a", nullptr}, Case{"a/.", nullptr}, Case{"//", nullptr}, Case{"a\0b"sv, nullptr}}) {
        auto r = checked_join(base, c.relative);
        if (c.joined) {
            ASSERT_TRUE(r) << c.relative;
            EXPECT_EQ(r->native(), c.joined);
        } else {
            EXPECT_FALSE(r) << c.relative;
        }
    }
}

TEST(Volumes, SecondFileSystemHasItsOwnIdentityAndFreeSpace) {
    TempDir shm("/dev/shm");
    TempDir here;
    auto a = volume_id(shm.path());
    auto b = volume_id(here.path());
    ASSERT_TRUE(a && b);
    if (*a == *b) GTEST_SKIP() << "/dev/shm shares a device with the temp folder";
    EXPECT_TRUE(free_space(shm.path()));
    EXPECT_FALSE(free_space(shm / "missing"));
    write_text(shm / "f", "x");
    EXPECT_EQ(rename_no_replace(shm / "f", here / "f").error().kind, IoKind::cross_device);
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256 h;
    h.update("a");
    h.update("bc");
    EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    h.update("abc");  // starts over after finishing
    EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
