// app_started: the swap in the new version's first process, and the work of every later start.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/file_lock.hpp"
#include "selfupdate/finish.hpp"
#include "selfupdate/update_state.hpp"
#include "support/fs_faults.hpp"
#include "support/siblings.hpp"
#include "selfupdate_fixture.hpp"

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;

class Finish : public SelfUpdateTest {
protected:
    const Path new_file = bin / "App-0.2.0.new.exe";
    const Path old_file = bin / "App.old.exe";
    // Above the system's highest possible process id (2^22), so no process on the machine has them.
    static constexpr std::uint32_t no_process = 1u << 22;
    static constexpr std::uint32_t running_copy_pid = no_process + 1111;
    static constexpr std::uint32_t new_pid = no_process + 2222;

    State started() const {
        State s = record("starting");
        s.by_pid = running_copy_pid;
        return s;
    }
    // The new version's first process, run from the downloaded file.
    Json first_start(const std::string& version = "0.2.0", const std::string& edition = "public",
                     const std::optional<std::string>& token = "0123456789abcdef0123456789abcdef") {
        return finish_update_on_start(ctx, FinishInputs{new_file, token, version, edition, new_pid});
    }
    Json later_start(const Path& path, std::uint32_t pid = no_process + 3333) {
        return finish_update_on_start(ctx, FinishInputs{path, std::nullopt, "0.2.0", "public", pid});
    }
    std::string state_now() const {
        auto s = read_update_state(ctx.app_home);
        return s ? s->state + (s->message.empty() ? "" : ": " + s->message) : "none";
    }
};

TEST_F(Finish, FirstProcessOfTheNewVersionSwaps) {
    write_text(exe, "old program");
    write_text(new_file, "new program");
    write_text(old_file, "an older copy");
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_exec);
    fs::permissions(new_file, fs::perms::all);
    const auto old_inode = platform::metadata(exe)->inode;
    save(started());
    EXPECT_EQ(compact(first_start()), R"({"updated":{"from":"0.1.0","to":"0.2.0"}})");
    EXPECT_EQ(read_text(exe), "new program");
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms::owner_all | fs::perms::group_exec);
    // The old program kept its file: a second name was given to it, it never left the path.
    EXPECT_EQ(read_text(old_file), "old program");
    EXPECT_EQ(platform::metadata(old_file)->inode, old_inode);
    EXPECT_FALSE(fs::exists(new_file));
    auto s = read_update_state(ctx.app_home);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state, "swapped");
    EXPECT_EQ(s->new_pid, new_pid);
    EXPECT_EQ(s->by_pid, running_copy_pid);
    EXPECT_NE(log_text().find("self-update: " + exe.string() + " is now 0.2.0"), std::string::npos);
}

// Where no second name can be given to the program (a file system without hard links, protected hard
// links), the old version is kept as a copy, and the new one still takes the path in one rename.
TEST_F(Finish, RefusedLinkKeepsTheOldVersionAsACopy) {
    for (const int refused : {EPERM, EXDEV, EOPNOTSUPP, EMLINK}) {
        SCOPED_TRACE(refused);
        fs::remove_all(bin);
        write_text(exe, "old program");
        write_text(new_file, "new program");
        fs::permissions(exe, fs::perms::owner_all | fs::perms::group_exec);
        save(started());
        ScopedFaults faults;
        faults.fail(platform::FsOp::link, exe, refused);
        std::vector<std::string> steps;
        faults.hook([&](platform::FsOp op, const Path& a, const Path&) {
            if (op == platform::FsOp::copy || (op == platform::FsOp::rename && a == new_file))
                steps.push_back(a.filename().string());
        });
        EXPECT_EQ(compact(first_start()), R"({"updated":{"from":"0.1.0","to":"0.2.0"}})");
        EXPECT_EQ(steps, (std::vector<std::string>{"App.exe", "App-0.2.0.new.exe"}));  // the copy before the rename
        EXPECT_EQ(read_text(exe), "new program");
        EXPECT_EQ(fs::status(exe).permissions(), fs::perms::owner_all | fs::perms::group_exec);
        EXPECT_EQ(read_text(old_file), "old program");
        EXPECT_FALSE(fs::exists(new_file));
        EXPECT_EQ(state_now(), "swapped");
    }
    // A later start removes the copy as it would the link.
    EXPECT_EQ(compact(later_start(exe)), R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":true})");
    EXPECT_FALSE(fs::exists(old_file));
}

// The note must say how far the swap went, or a start after a crash would undo the wrong thing: without
// "swapping" nothing moves, and without "swapped" the old version goes back at once. The refusal names
// the failed write.
TEST_F(Finish, NoteThatCannotBeWrittenStopsTheSwap) {
    const Path note = update_state_path(ctx.app_home);
    const std::string reason =
        "The new version couldn't write the app's update note (No space left on device (os "
        "error 28))";
    auto files = [&] {
        auto text = [](const Path& p) { return fs::exists(p) ? read_text(p) : std::string("-"); };
        return text(exe) + "|" + text(new_file) + "|" + text(old_file);
    };
    for (const bool after_rename : {false, true}) {
        SCOPED_TRACE(after_rename ? "swapped" : "swapping");
        fs::remove_all(bin);
        write_text(exe, "old program");
        write_text(new_file, "new program");
        save(started());
        {
            ScopedFaults faults;
            if (after_rename) {
                faults.hook([&](platform::FsOp op, const Path& a, const Path&) {
                    if (op == platform::FsOp::rename && a == new_file) platform::inject_fault(op, note, ENOSPC);
                });
            } else {
                faults.fail(platform::FsOp::rename, note, ENOSPC);
            }
            EXPECT_EQ(first_start(), Json::object({{"refused", reason}}));
        }
        // Neither the swap's step nor the refusal reached the note; the program at the path is the old one.
        EXPECT_EQ(state_now(), after_rename ? "swapping" : "starting");
        EXPECT_EQ(files(), after_rename ? "old program|-|-" : "old program|new program|-");
    }
    // Once both processes are gone, a plain start tells the truth about it.
    EXPECT_EQ(compact(later_start(exe)),
              R"({"repaired":"The last update was stopped before it finished (the app was closed), so nothing was )"
              R"(changed"})");
    EXPECT_EQ(files(), "old program|-|-");
}

TEST_F(Finish, NewVersionRefusesWhatIsNotTheCheckedUpdate) {
    struct Case {
        std::string name;
        std::function<Json()> start;
        std::function<void(ScopedFaults&)> fault;
        std::string reason;
        std::string files;  // exe | new | old after the refusal
    };
    const std::string checked = "The new version found it wasn't the file the update had checked";
    const std::vector<Case> cases = {
        {"changed file",
         [&] {
             write_text(new_file, "tampered");
             return first_start();
         },
         {},
         checked,
         "old program|tampered|-"},
        {"other path",
         [&] {
             return finish_update_on_start(ctx, FinishInputs{exe, started().token, "0.2.0", "public", new_pid});
         },
         {},
         checked,
         "old program|new program|-"},
        {"other version", [&] { return first_start("0.3.0"); }, {}, checked, "old program|new program|-"},
        {"other edition",
         [&] { return first_start("0.2.0", "beta"); },
         {},
         "The new version is the beta edition, not the public one the update was for",
         "old program|new program|-"},
        {"old in use",
         [&] {
             write_text(old_file, "older");
             return first_start();
         },
         [&](ScopedFaults& f) { f.fail(platform::FsOp::remove, old_file, EBUSY); },
         "An older copy (" + old_file.string() + ") is still in use", "old program|new program|older"},
        {"link and copy", [&] { return first_start(); },
         [&](ScopedFaults& f) {
             f.fail(platform::FsOp::link, exe, EPERM);
             f.fail(platform::FsOp::copy, exe, ENOSPC);
         },
         "The old version couldn't be moved aside (Operation not permitted (os error 1); copying it: No space left on "
         "device (os error 28))",
         "old program|new program|-"},
        {"rename", [&] { return first_start(); },
         [&](ScopedFaults& f) { f.fail(platform::FsOp::rename, new_file, EACCES); },
         "The new version couldn't take the old one's place (Permission denied (os error 13))",
         "old program|new program|-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bin);
        write_text(exe, "old program");
        write_text(new_file, "new program");
        save(started());
        ScopedFaults faults;
        if (c.fault) c.fault(faults);
        EXPECT_EQ(c.start(), Json::object({{"refused", c.reason}}));
        auto text = [](const Path& p) { return fs::exists(p) ? read_text(p) : std::string("-"); };
        EXPECT_EQ(text(exe) + "|" + text(new_file) + "|" + text(old_file), c.files);
        EXPECT_EQ(state_now(), "refused: " + c.reason);
    }
    // A token other than the record's, or a record no longer starting: nothing to do.
    save(started());
    EXPECT_EQ(compact(first_start("0.2.0", "public", "ffffffffffffffffffffffffffffffff")), "{}");
    save(record("failed"));
    EXPECT_EQ(compact(first_start()), "{}");
    EXPECT_EQ(read_text(exe), "old program");
}

TEST_F(Finish, LaterStartCompletesTheSwappedUpdate) {
    auto swapped = [&] {
        State s = record("swapped");
        s.by_pid = running_copy_pid;
        s.new_pid = new_pid;
        save(s);
        write_text(exe, "new program");
    };
    const std::string completed = R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":true})";

    swapped();
    write_text(old_file, "old program");
    EXPECT_EQ(compact(later_start(exe, new_pid)), "{}");  // the new version's first process again
    EXPECT_EQ(compact(later_start(exe, running_copy_pid)), "{}");
    write_text(temp / "copy" / "App.exe", "new program");
    EXPECT_EQ(compact(later_start(temp / "copy" / "App.exe")), "{}");  // a copy elsewhere
    EXPECT_TRUE(fs::exists(old_file));
    {
        ScopedFaults faults;
        faults.fail(platform::FsOp::remove, old_file, EBUSY);
        EXPECT_EQ(compact(later_start(exe)), "{}");
        EXPECT_EQ(state_now(), "swapped");
    }
    EXPECT_EQ(compact(later_start(exe)), completed);
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_EQ(state_now(), "done");

    // Removed by hand already, or a file there that isn't the replaced version: completed all the same,
    // and the answer says whether the old name is free now.
    swapped();
    EXPECT_EQ(compact(later_start(exe)), completed);
    swapped();
    write_text(old_file, "the player's own file");
    EXPECT_EQ(compact(later_start(exe)), R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":false})");
    EXPECT_EQ(read_text(old_file), "the player's own file");
    EXPECT_EQ(state_now(), "done");
}

TEST_F(Finish, PlainStartRemovesPartialDownloadsOfThisProgramOnly) {
    write_text(exe, "program");
    const std::vector<std::pair<std::string, bool>> entries = {
        {"App-0.2.0.new.exe.partial", true},
        {"App-x.new.exe.partial", true},
        {"App-0.1.5.new.exe", false},
        {"Other-0.2.0.new.exe.partial", false},
        {"App-0.2.0.new.partial", false},
        // Named as the download writes it now, a sibling of the new version's file, or as earlier
        // versions of the app wrote it.
        {sibling_name("App-0.2.0.new.exe"), true},
        {"App-0.2.0.new.exe.tmp-4198625-0", true},
        {"App-0.2.0.new.exe.tmp-x", false},
        {sibling_name("Other-0.2.0.new.exe"), false},
        {"Other-0.2.0.new.exe.tmp-4198625-0", false},
        {sibling_name("App-0.2.0.new"), false},
        {"App-0.2.0.new.tmp-4198625-0", false},
    };
    for (const auto& [name, _] : entries) write_text(bin / name, "bytes");
    make_folders(bin / "App-0.3.0.new.exe.partial");
    {
        // Another window is updating: its download stays, but the repair still runs.
        auto other = platform::FileLock::open(update_lock_path(ctx.app_home));
        ASSERT_TRUE(other && other->try_lock_exclusive());
        save(started());
        EXPECT_TRUE(later_start(exe).contains("repaired"));
        EXPECT_TRUE(fs::exists(bin / "App-0.2.0.new.exe.partial"));
    }
    EXPECT_EQ(compact(later_start(exe)), "{}");
    for (const auto& [name, removed] : entries) EXPECT_EQ(fs::exists(bin / name), !removed) << name;
    EXPECT_TRUE(fs::is_directory(bin / "App-0.3.0.new.exe.partial"));
    EXPECT_NE(
        log_text().find("self-update: removed App-0.2.0.new.exe.partial, a download an earlier window didn't finish"),
        std::string::npos);
}

// A kill between making and removing one of the self-update's probes left it beside the program (the
// one that is a second name of the program keeps the whole old version on disk). A plain start
// removes them, also while another window holds the update lock: a probe is needed only while it is
// made. Nothing else of such a name goes.
TEST_F(Finish, PlainStartClearsProbesLeftBesideTheProgram) {
    write_text(exe, "program");
    const std::vector<std::pair<std::string, bool>> entries = {
        {".zorvane-probe-0123456789abcdef", true},
        {".zorvane-write-test-4198625", true},
        {".zorvane-probe-0123456789ABCDEF", false},
        {".zorvane-probe-0123456789abcde", false},
        {".zorvane-write-test-", false},
        {".zorvane-keep-test-x", false},
        {"zorvane-probe-0123456789abcdef", false},
        {"notes.txt", false},
    };
    for (const auto& [name, _] : entries) write_text(bin / name, "bytes");
    fs::create_hard_link(exe, bin / ".zorvane-keep-test-4198625");
    fs::create_hard_link(exe, bin / ".zorvane-probe-ffffffffffffffff");
    make_folders(bin / ".zorvane-probe-1111111111111111");
    fs::create_symlink(exe, bin / ".zorvane-probe-2222222222222222");

    auto other = platform::FileLock::open(update_lock_path(ctx.app_home));
    ASSERT_TRUE(other && other->try_lock_exclusive());
    EXPECT_EQ(compact(later_start(exe)), "{}");
    for (const auto& [name, removed] : entries) EXPECT_EQ(fs::exists(bin / name), !removed) << name;
    EXPECT_FALSE(fs::exists(bin / ".zorvane-keep-test-4198625"));
    EXPECT_FALSE(fs::exists(bin / ".zorvane-probe-ffffffffffffffff"));
    EXPECT_EQ(fs::hard_link_count(exe), 1u) << "no second name keeps the program";
    EXPECT_TRUE(fs::is_directory(bin / ".zorvane-probe-1111111111111111"));
    EXPECT_TRUE(fs::is_symlink(bin / ".zorvane-probe-2222222222222222"));
    EXPECT_EQ(read_text(exe), "program");
}

}  // namespace
}  // namespace zorvane::test
