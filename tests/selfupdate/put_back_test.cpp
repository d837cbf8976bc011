// Putting the old version back and repairing an update that both of its processes left halfway.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "selfupdate/put_back.hpp"
#include "selfupdate/update_state.hpp"
#include "support/fs_faults.hpp"
#include "selfupdate_fixture.hpp"

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;

// Fixture that sets up bin as a swap left it, and lists the folder's names with their contents so
// each case can compare the whole folder in one string.
class PutBack : public SelfUpdateTest {
protected:
    // Files as a swap left them: "none", "linked" (old is a second name of target), "copied" or "cut"
    // (old is a whole copy of target, or one a crash cut short), "both" (the new version took the
    // path), or "first" (target moved to old, as an earlier swap did it).
    void files(const std::string& swap) {
        // "cut" leaves a truncated old file ("old pro"), whose hash no longer matches the record's
        // old_sha256.
        if (swap == "copied" || swap == "cut") {
            write_text(exe, "old program");
            write_text(bin / "App.old.exe", swap == "copied" ? "old program" : "old pro");
            write_text(bin / "App-0.2.0.new.exe", "new program");
        } else if (swap == "none") {
            write_text(exe, "old program");
            write_text(bin / "App-0.2.0.new.exe", "new program");
        } else if (swap == "linked") {
            write_text(exe, "old program");
            // The hard link makes App.old.exe a second name for the same file as exe.
            fs::create_hard_link(exe, bin / "App.old.exe");
            write_text(bin / "App-0.2.0.new.exe", "new program");
        } else if (swap == "first") {
            write_text(bin / "App.old.exe", "old program");
            write_text(bin / "App-0.2.0.new.exe", "new program");
        } else {
            write_text(bin / "App.old.exe", "old program");
            write_text(exe, "new program");
        }
    }
    // The entries are sorted "name=contents;". "App-0.2.0.new.exe" sorts before "App.exe" because
    // '-' comes before '.'.
    std::string listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(bin))
            names.push_back(e.path().filename().string() + "=" + read_text(e.path()));
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& n : names) out += n + ";";
        return out;
    }
};

TEST_F(PutBack, RepairTakesUpWhatTheSwapLeft) {
    struct Case {
        std::string state;
        std::string swap;
        std::string old_sha256;  // "right", "wrong" or "empty"
        bool new_there;          // for "both": a file at the new name too
        bool put_back;
        std::string after;
    };
    // Repair puts the old file back only when its hash matches old_sha256. For example, "first"
    // with the right hash renames App.old.exe back to App.exe, while the wrong or empty hash
    // leaves it in place. In the "swapping" cases the expected listings show no App-0.2.0.new.exe
    // except the "other" file planted there.
    const std::vector<Case> cases = {
        {"swapping", "first", "right", true, true, "App.exe=old program;"},
        {"swapping", "first", "wrong", true, false, "App.old.exe=old program;"},
        {"swapping", "first", "empty", true, false, "App.old.exe=old program;"},
        {"swapping", "linked", "right", false, false, "App.exe=old program;"},
        {"swapping", "copied", "right", false, false, "App.exe=old program;"},
        {"swapping", "cut", "right", false, false, "App.exe=old program;"},
        {"swapping", "both", "right", false, true, "App.exe=old program;"},
        {"swapping", "both", "right", true, true, "App-0.2.0.new.exe=other;App.exe=old program;"},
        {"swapping", "both", "wrong", false, false, "App.exe=new program;App.old.exe=old program;"},
        {"starting", "both", "right", false, false, "App.exe=new program;App.old.exe=old program;"},
        {"starting", "none", "right", true, false, "App.exe=old program;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state + " " + c.swap + " " + c.old_sha256);
        // Rebuilds bin for every case, so each one starts with only the files of its own swap.
        fs::remove_all(bin);
        make_folders(bin);
        files(c.swap);
        if (c.swap == "both" && c.new_there) write_text(bin / "App-0.2.0.new.exe", "other");
        State s = record(c.state);
        if (c.old_sha256 == "wrong") s.old_sha256 = sha_of("something else");
        if (c.old_sha256 == "empty") s.old_sha256.clear();
        save(s);  // by_pid and new_pid 0: both gone

        // Every case here returns a message. The record is closed as "failed" with that message,
        // and the message is also logged.
        auto message = repair_interrupted_update(ctx);
        ASSERT_TRUE(message);
        EXPECT_EQ(*message, c.put_back
                                ? "The last update was stopped halfway, so the app put 0.1.0 back as it was"
                                : "The last update was stopped before it finished (the app was closed), so nothing "
                                  "was changed");
        EXPECT_EQ(listing(), c.after);
        auto after = read_update_state(ctx.app_home);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->state, "failed");
        EXPECT_EQ(after->message, *message);
        EXPECT_NE(log_text().find("self-update: " + *message), std::string::npos);
    }
    // These log lines come from earlier cases: "first" with the right hash (target missing) and
    // "both" with the right hash (put back over 0.2.0).
    EXPECT_NE(log_text().find("self-update: " + exe.string() + " was missing: 0.1.0 put back"), std::string::npos);
    EXPECT_NE(log_text().find("self-update: 0.1.0 put back over 0.2.0"), std::string::npos);
}

TEST_F(PutBack, AFailedPutBackIsLogged) {
    files("both");
    save(record("swapped"));
    ScopedFaults faults;
    // Makes the rename of the kept old file fail with EIO. put_old_back then returns false, the
    // new version stays at exe, and the log includes the system's error text.
    faults.fail(platform::FsOp::rename, bin / "App.old.exe", EIO);
    EXPECT_FALSE(put_old_back(ctx, record("swapped")));
    EXPECT_EQ(read_text(exe), "new program");
    EXPECT_NE(log_text().find("self-update: couldn't put 0.1.0 back over 0.2.0 (Input/output error (os error 5))"),
              std::string::npos)
        << log_text();
}

// Repair leaves a record alone when it is already closed or past the swap, and also when it is
// "swapping" with by_pid naming a live process.
TEST_F(PutBack, RepairLeavesRunningAndClosedUpdatesAlone) {
    files("first");
    for (const std::string state : {"failed", "refused", "swapped", "done"}) {
        save(record(state));
        EXPECT_FALSE(repair_interrupted_update(ctx)) << state;
        EXPECT_EQ(read_update_state(ctx.app_home)->state, state);
    }
    State running = record("swapping");
    // This test's own process is alive, so the record counts as still running.
    running.by_pid = static_cast<std::uint32_t>(::getpid());
    save(running);
    EXPECT_FALSE(repair_interrupted_update(ctx));
    EXPECT_EQ(read_update_state(ctx.app_home)->state, "swapping");
    EXPECT_TRUE(fs::exists(bin / "App.old.exe"));
}

TEST_F(PutBack, OnlyTheUpdatesOwnFilesAreMovedOrDeleted) {
    // A record whose paths lead elsewhere: nothing there is renamed or deleted.
    write_text(temp / "elsewhere" / "keep.exe", "new program");
    write_text(temp / "elsewhere" / "old.exe", "old program");
    State s = record("starting");
    s.new_ = temp / "elsewhere" / "keep.exe";
    s.old = temp / "elsewhere" / "old.exe";
    save(s);
    // Repair still returns a message, but the file at the record's new path outside bin is left as
    // it was.
    ASSERT_TRUE(repair_interrupted_update(ctx));
    EXPECT_EQ(read_text(temp / "elsewhere" / "keep.exe"), "new program");
    s.state = "swapping";
    save(s);
    // put_old_back refuses the paths outside bin, so old.exe is not moved and exe stays missing.
    EXPECT_FALSE(put_old_back(ctx, s));
    EXPECT_EQ(read_text(temp / "elsewhere" / "old.exe"), "old program");
    EXPECT_FALSE(fs::exists(exe));
    // A link at the new name is not the checked download.
    fs::create_symlink(temp / "elsewhere" / "keep.exe", bin / "App-0.2.0.new.exe");
    write_text(exe, "old program");
    save(record("starting"));
    ASSERT_TRUE(repair_interrupted_update(ctx));
    EXPECT_TRUE(fs::is_symlink(bin / "App-0.2.0.new.exe"));
}

}  // namespace
}  // namespace zorvane::test
