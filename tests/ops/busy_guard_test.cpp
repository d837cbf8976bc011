/*
 * Tests busy_guard, which takes three things at once: the process-wide busy flag, an exclusive
 * lock on busy.lock in the app folder, and busy.json recording the activity, an optional stop
 * label and the pid. Refusals are checked from threads in this process and from separate copies of
 * busy_holder, which Holder starts over two pipes. Holder reads the copy's first line ("held" or
 * "refused " plus a JSON error), sends it lines such as "spawn", and closing its input makes the
 * copy release and print "released". Each test must drop every guard before TearDown, which fails
 * if the flag is still set.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "ops/busy_guard.hpp"
#include "platform/file_lock.hpp"
#include "support/temp_dir.hpp"

// Passed to posix_spawn so the copy inherits this test's environment.
extern char** environ;

using namespace zorvane;
namespace fs = std::filesystem;

namespace {

// Refusal messages embed the activity text word for word, so expected strings are built from it.
const std::string installing = "putting Embra of the Wakent's files in place";

// busy_holder (tests/ops/holder) in a process of its own: another copy of the program.
class Holder {
public:
    // With read_now false, read_first_line() waits for what it printed.
    Holder(const fs::path& app, const std::string& what, const std::optional<std::string>& stop, bool read_now = true) {
        // in carries lines to the copy's stdin and out carries its stdout back; O_CLOEXEC keeps
        // these ends out of other spawned copies, while the dup2 copies at 0 and 1 lose the flag
        // and survive exec.
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The helper binary is looked up beside the running test binary through the Linux
        // /proc/self/exe link.
        const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "busy_holder").string();
        std::vector<std::string> args = {program, app.string(), what};
        // The stop label is passed as a third argument only when there is one.
        if (stop) args.push_back(*stop);
        std::vector<char*> argv;
        // argv points into args, so args must stay alive until posix_spawn returns.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends were closed just above, so read_line sees end of file once the copy
        // exits and the copy sees end of input once to_child_ is closed.
        to_child_ = in[1];
        from_child_ = out[0];
        // Passing false lets several copies be started before any answer is read, so they race for
        // the lock.
        if (read_now) read_first_line();
    }
    void read_first_line() { first_line = read_line(); }
    // Closing the input first lets a copy that is still running end, so waitpid does not hang;
    // after release or kill, pid_ is -1 and the wait is skipped.
    ~Holder() {
        if (to_child_ >= 0) ::close(to_child_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        ::close(from_child_);
    }

    // Ends its input: it releases the guard and ends.
    std::string release() {
        ::close(to_child_);
        // Marks the descriptor closed so the destructor does not close it a second time.
        to_child_ = -1;
        // The copy's reply once it has released, expected to be "released".
        std::string line = read_line();
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return line;
    }
    // Sends one line; answers the line it prints back.
    std::string send(const std::string& line) {
        const std::string text = line + "\n";
        // The trailing newline lets the copy read a whole line before it answers.
        EXPECT_EQ(::write(to_child_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        return read_line();
    }
    // Ends it without a release, as a crash would.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Already reaped here, so the destructor does not wait on the pid again.
        pid_ = -1;
    }
    bool held() const { return first_line == "held"; }
    // The refusal it printed.
    Json refusal() const {
        EXPECT_TRUE(first_line.starts_with("refused ")) << first_line;
        // The 8 characters stripped are the "refused " prefix; text that does not parse yields a
        // default Json, so later field checks fail.
        return parse_json_text(first_line.substr(8)).value_or(Json());
    }

    std::string first_line;

private:
    // Reads one byte at a time up to a newline, end of file or error; the newline is dropped, so a
    // copy that exits silently gives an empty line.
    std::string read_line() {
        std::string line;
        char c;
        while (::read(from_child_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // -1 means no copy is running or the descriptor is closed.
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
};

// Whether another opener (as another copy of the program would) can lock busy.lock now.
bool lock_is_free(const fs::path& app) {
    // A separate open stands in for another copy; this returns false if the file cannot be opened
    // or if the lock is taken.
    auto other = platform::FileLock::open(app / "busy.lock");
    return other && other->try_lock_exclusive();
}

class BusyGuardTest : public ::testing::Test {
protected:
    // Every test gets its own temporary folder, so busy.lock and busy.json start absent.
    BusyGuardTest() {
        ctx.app_home = app / "app";
        ctx.plutonium_root = app / "Plutonium";
    }
    // Guards are scoped inside each test body, so by TearDown every one must have cleared the
    // flag.
    void TearDown() override { EXPECT_FALSE(busy_flag().load()) << "a test left the guard held"; }

    test::TempDir app;
    AppContext ctx;
};

}  // namespace

TEST_F(BusyGuardTest, HoldsAndReleasesBusyJsonLockAndFlag) {
    {
        auto guard = busy_guard(ctx, installing, std::nullopt);
        ASSERT_TRUE(guard) << guard.error().message;
        EXPECT_TRUE(busy_flag().load());
        EXPECT_FALSE(lock_is_free(ctx.app_home));
        // busy.json keys come in the order what, stop (only when given), pid, with no spaces.
        EXPECT_EQ(test::read_text(ctx.app_home / "busy.json"),
                  R"({"what":")" + installing + R"(","pid":)" + std::to_string(::getpid()) + "}");

        // While the guard is held, the activity can change, and busy.json is rewritten to match.
        set_busy_activity(ctx, "waiting for Plutonium", std::string(stop_waiting_label));
        EXPECT_EQ(test::read_text(ctx.app_home / "busy.json"),
                  R"({"what":"waiting for Plutonium","stop":"Stop waiting","pid":)" + std::to_string(::getpid()) + "}");

        // Another app folder's activity is none of this guard's business.
        AppContext other = ctx;
        other.app_home = app / "elsewhere";
        // A context with another app_home writes nothing there, and this guard's busy.json keeps
        // its text.
        set_busy_activity(other, "checking your setup", std::nullopt);
        EXPECT_FALSE(fs::exists(other.app_home / "busy.json"));
        EXPECT_NE(test::read_text(ctx.app_home / "busy.json").find("waiting for Plutonium"), std::string::npos);
    }
    // Dropping the guard deletes busy.json but leaves busy.lock in place, unlocked.
    EXPECT_FALSE(fs::exists(ctx.app_home / "busy.json"));
    EXPECT_TRUE(fs::exists(ctx.app_home / "busy.lock")) << "busy.lock is never deleted";
    EXPECT_TRUE(lock_is_free(ctx.app_home));
    EXPECT_TRUE(busy_guard(ctx, installing, std::nullopt)) << "the next operation starts";
}

TEST_F(BusyGuardTest, RefusalsInThisProcess) {
    struct Case {
        std::string what;
        std::optional<std::string> stop;
        std::string message;
        std::string fix;
    } cases[] = {
        {installing, std::nullopt, "The app is busy " + installing + ", so it can't start this now.",
         "Wait for it to finish, then try again."},
        {"waiting for Plutonium", "Stop waiting", "The app is busy waiting for Plutonium, so it can't start this now.",
         "Wait for it to finish, or press Stop waiting there, then try again."},
    };
    // first is declared in the loop body, so it is released before the next case starts.
    for (const auto& c : cases) {
        auto first = busy_guard(ctx, c.what, c.stop);
        ASSERT_TRUE(first);
        const std::string job_before = test::read_text(ctx.app_home / "busy.json");
        // A second guard in the same process is refused on the flag alone, and the message quotes
        // the activity of the first.
        auto second = busy_guard(ctx, "removing Embra of the Wakent", std::nullopt);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().code, "busy");
        EXPECT_TRUE(second.error().refused);
        EXPECT_EQ(second.error().message, c.message);
        EXPECT_EQ(second.error().fix, c.fix);
        // In-process refusals carry no details.
        EXPECT_TRUE(second.error().details.is_null());
        EXPECT_TRUE(busy_flag().load()) << "the refusal leaves the running operation alone";
        EXPECT_EQ(test::read_text(ctx.app_home / "busy.json"), job_before);
    }

    // The flag is set but the running one hasn't said what it does yet.
    ASSERT_FALSE(busy_flag().exchange(true));
    auto early = busy_guard(ctx, installing, std::nullopt);
    // The flag is cleared before the asserts so a failure cannot leave it set for TearDown.
    busy_flag().store(false);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message, "The app is busy with another press, so it can't start this now.");
    EXPECT_EQ(early.error().fix, "Wait for it to finish, then try again.");
}

TEST_F(BusyGuardTest, RefusalsWhileAnotherCopyHoldsIt) {
    // as_written keeps the copy's busy.json; missing and not_json force the generic "working on
    // your mods" wording.
    enum class JobFile { as_written, missing, not_json };
    struct Case {
        std::string what;
        std::optional<std::string> stop;
        JobFile job_file;
        std::string message;
        std::string fix;
    } cases[] = {
        {"waiting for Plutonium", "Stop waiting", JobFile::as_written,
         "Another copy of the app is waiting for Plutonium, so this one can't start this now.",
         "Wait for it to finish (or press Stop waiting in that window), or close that copy of the app, then try "
         "again."},
        {"checking your setup", std::nullopt, JobFile::as_written,
         "Another copy of the app is checking your setup, so this one can't start this now.",
         "Wait for it to finish, or close that copy of the app, then try again."},
        {installing, std::nullopt, JobFile::missing,
         "Another copy of the app is working on your mods, so this one can't start this now.",
         "Wait for it to finish, or close that copy of the app, then try again."},
        {installing, std::nullopt, JobFile::not_json,
         "Another copy of the app is working on your mods, so this one can't start this now.",
         "Wait for it to finish, or close that copy of the app, then try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + " " + std::to_string(static_cast<int>(c.job_file)));
        Holder other(ctx.app_home, c.what, c.stop);
        ASSERT_TRUE(other.held()) << other.first_line;
        if (c.job_file == JobFile::missing) fs::remove(ctx.app_home / "busy.json");
        // Truncated JSON, so the text cannot be parsed.
        if (c.job_file == JobFile::not_json) test::write_text(ctx.app_home / "busy.json", "{\"what\":");
        const std::string job_before = test::read_text(ctx.app_home / "busy.json");

        // The stop label asked for here does not affect the wording; only the holder's label does.
        auto refused = busy_guard(ctx, "getting the game ready to play", std::string("Stop waiting"));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, "busy");
        EXPECT_TRUE(refused.error().refused);
        EXPECT_EQ(refused.error().message, c.message);
        EXPECT_EQ(refused.error().fix, c.fix);
        // The flag was taken first and is given back when busy.lock cannot be locked.
        EXPECT_FALSE(busy_flag().load()) << "the flag is set back when the lock fails";
        EXPECT_EQ(test::read_text(ctx.app_home / "busy.json"), job_before);

        EXPECT_EQ(other.release(), "released");
        // The guard is a temporary here, so it is released at the end of the statement.
        EXPECT_TRUE(busy_guard(ctx, installing, std::nullopt));
    }
}

// The reverse direction: the copy reads this process's busy.json and quotes its activity and stop
// label.
TEST_F(BusyGuardTest, AnotherCopyIsRefusedWhileThisOneHoldsIt) {
    auto guard = busy_guard(ctx, "waiting for Plutonium", std::string("Stop waiting"));
    ASSERT_TRUE(guard);
    Holder other(ctx.app_home, installing, std::nullopt);
    const Json refusal = other.refusal();
    EXPECT_EQ(refusal["code"], "busy");
    EXPECT_EQ(refusal["refused"], true);
    EXPECT_EQ(refusal["message"],
              "Another copy of the app is waiting for Plutonium, so this one can't start this now.");
}

// SIGKILL skips the release, yet the next guard succeeds and overwrites the stale busy.json with
// this pid.
TEST_F(BusyGuardTest, KilledHolderLeavesNoStaleLock) {
    Holder other(ctx.app_home, installing, std::nullopt);
    ASSERT_TRUE(other.held());
    other.kill();
    ASSERT_TRUE(fs::exists(ctx.app_home / "busy.json")) << "a crash leaves busy.json behind";

    auto guard = busy_guard(ctx, "checking your setup", std::nullopt);
    ASSERT_TRUE(guard) << guard.error().message;
    EXPECT_EQ(test::read_text(ctx.app_home / "busy.json"),
              R"({"what":"checking your setup","pid":)" + std::to_string(::getpid()) + "}");
}

TEST_F(BusyGuardTest, StartedChildDoesNotInheritTheLock) {
    // A copy of the program starts a program (Plutonium's launcher) and ends without a release while
    // that program runs on: the lock must end with the copy. Also for a start that keeps every
    // descriptor it is given, as busy.lock is opened close-on-exec.
    for (std::string spawn : {"spawn", "spawn keep"}) {
        SCOPED_TRACE(spawn);
        Holder other(ctx.app_home, installing, std::nullopt);
        ASSERT_TRUE(other.held()) << other.first_line;
        // The copy replies "child " followed by the pid of the program it started.
        const std::string child = other.send(spawn);
        ASSERT_TRUE(child.starts_with("child ")) << child;
        const pid_t child_pid = std::stoi(child.substr(6));
        ASSERT_GT(child_pid, 0);
        // Killing the copy must free busy.lock even though its child keeps running.
        other.kill();
        EXPECT_TRUE(lock_is_free(ctx.app_home)) << "the started program still holds busy.lock";
        EXPECT_TRUE(busy_guard(ctx, installing, std::nullopt));
        ::kill(child_pid, SIGKILL);
    }
}

TEST_F(BusyGuardTest, ManyThreadsRaceOneWins) {
    // 16 threads over 20 rounds; the latch makes them all call busy_guard at once.
    constexpr int threads = 16;
    for (int round = 0; round < 20; ++round) {
        std::latch start(threads);
        std::atomic<int> winners{0};
        std::mutex mutex;
        std::vector<std::string> refusals;
        std::vector<BusyGuard> held;
        std::vector<std::jthread> pool;
        for (int i = 0; i < threads; ++i) {
            pool.emplace_back([&] {
                start.arrive_and_wait();
                auto guard = busy_guard(ctx, installing, std::nullopt);
                std::lock_guard lock(mutex);
                if (guard) {
                    ++winners;
                    // The winning guard is moved out so it stays held until every thread has
                    // finished.
                    held.push_back(std::move(*guard));
                } else {
                    refusals.push_back(guard.error().code);
                }
            });
        }
        // Clearing the jthreads joins them, so the counts below are final.
        pool.clear();
        ASSERT_EQ(winners.load(), 1) << "round " << round;
        // Each loser must be refused with code "busy", never another error.
        EXPECT_EQ(refusals, std::vector<std::string>(threads - 1, "busy"));
        // Dropping the winner's guard frees the lock for the next round.
        held.clear();
        EXPECT_TRUE(lock_is_free(ctx.app_home));
    }
}

TEST_F(BusyGuardTest, ManyCopiesRaceOneHolds) {
    std::vector<std::unique_ptr<Holder>> copies;
    // All six copies are started before any reply is read, so they compete for busy.lock.
    for (int i = 0; i < 6; ++i) {
        copies.push_back(std::make_unique<Holder>(ctx.app_home, installing, std::nullopt, false));
    }
    for (auto& copy : copies) copy->read_first_line();
    int holding = 0;
    for (auto& copy : copies) {
        if (copy->held()) {
            ++holding;
            // The copy that holds the lock is released so that it exits.
            copy->release();
        } else {
            EXPECT_EQ(copy->refusal()["code"], "busy") << copy->first_line;
        }
    }
    EXPECT_EQ(holding, 1);
}

// A link at busy.lock, even one leading nowhere, makes no file where it points: the lock file takes
// its place and holds the lock.
TEST_F(BusyGuardTest, ALinkAtBusyLockCreatesNothingWhereItPoints) {
    fs::create_directories(ctx.app_home);
    // A dangling link; following it would create a file at the target.
    fs::create_symlink(app / "made by the link", ctx.app_home / "busy.lock");
    {
        auto guard = busy_guard(ctx, installing, std::nullopt);
        ASSERT_TRUE(guard) << guard.error().message;
        EXPECT_TRUE(guard->lock.has_value());
        EXPECT_FALSE(lock_is_free(ctx.app_home));
    }
    // symlink_status is used so that a dangling link would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(app / "made by the link")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ctx.app_home / "busy.lock")));
    EXPECT_TRUE(lock_is_free(ctx.app_home));
}

TEST_F(BusyGuardTest, WithoutBusyLockTheJobFileIsLeftToItsOwner) {
    // busy.lock can't be opened (a folder stands there); busy.json is another copy's.
    fs::create_directories(ctx.app_home / "busy.lock");
    // The pid 7 only marks this content as another process's.
    const std::string theirs = R"({"what":"checking your setup","pid":7})";
    test::write_text(ctx.app_home / "busy.json", theirs);
    {
        auto guard = busy_guard(ctx, installing, std::nullopt);
        ASSERT_TRUE(guard) << guard.error().message;
        // The guard still succeeds without a file lock, holding only the flag and the in-process
        // state.
        EXPECT_FALSE(guard->lock.has_value());
        set_busy_activity(ctx, "waiting for Plutonium", std::string("Stop waiting"));
        // Without the lock, busy.json is neither rewritten nor deleted.
        EXPECT_EQ(test::read_text(ctx.app_home / "busy.json"), theirs);

        // A second guard in this process is still refused, with the activity set just above.
        auto second = busy_guard(ctx, installing, std::nullopt);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message, "The app is busy waiting for Plutonium, so it can't start this now.")
            << "the process-wide state still tells this window";
    }
    EXPECT_EQ(test::read_text(ctx.app_home / "busy.json"), theirs);
    EXPECT_FALSE(busy_flag().load());
}

// What stands at busy.json is never written through or waited on: a link's target stays as it was,
// and a named pipe (which held the guard's writer for ever) is replaced like any file.
TEST_F(BusyGuardTest, BusyJsonIsReplacedNeverWrittenThrough) {
    fs::create_directories(ctx.app_home);
    test::write_text(app / "outside.txt", "the player's own file");
    // busy.json is a link to a file outside the app folder.
    fs::create_symlink(app / "outside.txt", ctx.app_home / "busy.json");
    {
        auto guard = busy_guard(ctx, installing, std::nullopt);
        ASSERT_TRUE(guard) << guard.error().message;
        EXPECT_FALSE(fs::is_symlink(ctx.app_home / "busy.json"));
        EXPECT_NE(test::read_text(ctx.app_home / "busy.json").find(installing), std::string::npos);
    }
    EXPECT_EQ(test::read_text(app / "outside.txt"), "the player's own file");

    // The earlier guard deleted busy.json, so the named pipe can be made at that path.
    ASSERT_EQ(::mkfifo((ctx.app_home / "busy.json").c_str(), 0600), 0);
    {
        auto guard = busy_guard(ctx, installing, std::nullopt);
        ASSERT_TRUE(guard) << guard.error().message;
        EXPECT_TRUE(fs::is_regular_file(ctx.app_home / "busy.json"));
    }
    EXPECT_FALSE(fs::exists(ctx.app_home / "busy.json"));
    // Any temporary file used to replace busy.json must be gone, so only busy.lock remains.
    for (const auto& entry : fs::directory_iterator(ctx.app_home))
        EXPECT_EQ(entry.path().filename(), "busy.lock") << "no sibling is left behind";
}
