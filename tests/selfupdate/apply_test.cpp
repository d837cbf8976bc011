// app_update in this process: its refusals, the start and watch of a scripted new version, and the
// roll back's account of where the files are.
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

#include <thread>

#include "platform/file_lock.hpp"
#include "platform/system.hpp"
#include "selfupdate/apply.hpp"
#include "selfupdate/update_state.hpp"
#include "support/fixed_clock.hpp"
#include "support/fs_faults.hpp"
#include "support/tick_clock.hpp"
#include "support/minisign_signer.hpp"
#include "selfupdate_fixture.hpp"

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own HTTP server, a signing key and the list of progress reports. The
// program's file starts as "old program", so any roll back can be checked by reading the file's
// content.
class Apply : public SelfUpdateTest {
protected:
    HttpTestServer server;
    TestSigningKey key;
    std::vector<Progress> reports;
    // This is where the downloaded version is expected to land beside exe. Tests assert it is gone
    // after every refusal and every roll back.
    const Path new_file = bin / "App-0.2.0.new.exe";

    Apply() { write_text(exe, "old program"); }

    // Publishes one version under /app. The feed lists a single windows-x86_64 file on this same
    // server, and the signature is made over the exact compacted feed text. Calling serve again
    // replaces all three bodies.
    void serve(const std::string& version, const std::string& program) {
        const Json files = Json::object({{"windows-x86_64", app_file(server.base() + "/app/App-" + version, program)}});
        const std::string feed = compact(app_feed(version, files));
        server.body("/app/v1.json", feed);
        server.body("/app/v1.json.sig", key.sign(feed));
        server.body("/app/App-" + version, program);
    }
    // Builds a run as version 0.1.0 of a player copy. Passing keyed=false leaves the public key
    // out, which is the only way to reach the "not_here" refusal for a missing key. The short
    // watch timings keep the tests that wait on a child quick.
    UpdateRun run(OwnUpdateStartCheck check = check_own_update_start_for, bool keyed = true) const {
        return UpdateRun{
            RunningCopy{exe, CopyKind::player, std::nullopt},
            server.base() + "/app/v1.json",
            "windows-x86_64",
            UpdateBuild{"0.1.0", "public", keyed ? std::optional<std::string>(key.public_key_text()) : std::nullopt},
            std::move(check),
            WatchTimings{std::chrono::milliseconds(10), std::chrono::milliseconds(200), std::chrono::seconds(5)}};
    }
    // Reports are kept in order so that tests can check the first and last text.
    Result<Json> apply(const UpdateRun& r) {
        return apply_update(ctx, r, [&](const Progress& p) { reports.push_back(p); });
    }
    // Checks code and message together. On an unexpected success, the compacted result is printed.
    void expect_error(const Result<Json>& got, const std::string& code, const std::string& message) const {
        ASSERT_FALSE(got) << compact(*got);
        EXPECT_EQ(got.error().code, code);
        EXPECT_EQ(got.error().message, message);
    }
};

// Holding the update lock exclusively from this process makes apply_update find the lock taken.
// The fixed clock moving from 1,000 to exactly 1,001 seconds shows its retries wait on the
// injected clock, and the empty server log shows the lock is checked before the feed is fetched.
TEST_F(Apply, AnotherWindowUpdatingRefusesAfterTwentyTries) {
    FixedClock clock = FixedClock::at_seconds(1'000);
    auto other = platform::FileLock::open(update_lock_path(ctx.app_home));
    ASSERT_TRUE(other && other->try_lock_exclusive());
    auto got = apply(run());
    expect_error(got, "updating", "Another window of the app is updating it right now.");
    EXPECT_TRUE(got.error().refused);
    EXPECT_EQ(got.error().fix, "Wait for it to finish (it closes by itself), then check again.");
    EXPECT_EQ(clock.now(), std::chrono::system_clock::time_point(std::chrono::seconds(1'001)));
    EXPECT_TRUE(server.log().empty());
}

// Every refusal in this test must come before the program file is fetched. The loop over the
// server log at the end checks this for all of them.
TEST_F(Apply, RefusalsBeforeAnythingIsDownloaded) {
    // The feed offers the same version as the build (0.1.0), so the answer is "newest".
    serve("0.1.0", "program");
    auto newest = apply(run());
    expect_error(newest, "newest", "You have the newest app (0.1.0).");
    EXPECT_EQ(newest.error().fix, "Nothing to do.");

    serve("0.2.0", "program");
    auto not_here = apply(run(check_own_update_start_for, false));
    expect_error(
        not_here, "not_here",
        "This copy has no update key built in, so it can't check that an update really comes from Zorvane: get the "
        "new version from the releases page.");
    EXPECT_EQ(not_here.error().fix, "Get 0.2.0 from the releases page: " + ctx.edition().releases_page);
    // A refusal for a missing key writes no update note.
    EXPECT_FALSE(fs::exists(ctx.app_home / "self-update.json"));

    {
        // The probe's open fails only for files whose names start with .zorvane-probe-, and it
        // fails with EACCES. That makes the folder read as not writable, while exe itself stays
        // readable.
        ScopedFaults faults;
        faults.fail_where(
            platform::FsOp::open,
            [](const Path& path) { return path.filename().string().starts_with(".zorvane-probe-"); }, EACCES);
        auto readonly = apply(run());
        expect_error(readonly, "readonly", "The app can't write to its own folder, so it can't replace itself there.");
        EXPECT_TRUE(readonly.error().refused);
    }
    {
        // Neither a second name nor a copy of the program can be made beside it: said before the download.
        ScopedFaults faults;
        // Both ways of keeping the old version are shut. Linking fails with EPERM, and opening exe
        // to copy it fails with EACCES.
        faults.fail(platform::FsOp::link, exe, EPERM);
        faults.fail(platform::FsOp::open, exe, EACCES);
        auto cant_keep = apply(run());
        expect_error(cant_keep, "not_here",
                     "The app can't keep its old version beside it while it replaces itself (its folder allows no "
                     "second name for the app's file, and the file can't be read to copy it), so get the new version "
                     "from the releases page.");
        EXPECT_EQ(cant_keep.error().fix, "Get 0.2.0 from the releases page: " + ctx.edition().releases_page);
    }
    {
        // A program in a shared folder with the sticky bit that belongs to another account: the swap
        // could never rename over it, so the releases page is named before any download.
        struct Scripted {
            // Clears the user-id override when the block ends, including on an early return from
            // an ASSERT.
            ~Scripted() { platform::set_current_user_id(std::nullopt); }
        } scripted;
        // With the sticky bit on bin, exe owned by uid 3000 and the current user set to 1000, a
        // rename over exe could never succeed.
        fs::permissions(bin, fs::perms::all | fs::perms::sticky_bit);
        ASSERT_EQ(::chown(exe.c_str(), 3000, 3000), 0);
        platform::set_current_user_id(1000);
        auto sticky = apply(run());
        expect_error(sticky, "not_here",
                     "The app's folder lets each account replace only its own files, and the app's file belongs to "
                     "another account, so the app can't replace itself there: get the new version from the releases "
                     "page.");
        EXPECT_TRUE(sticky.error().refused);
        EXPECT_EQ(sticky.error().fix, "Get 0.2.0 from the releases page: " + ctx.edition().releases_page);
        // Gives exe back a root owner so the later steps and cleanup can use the file.
        ASSERT_EQ(::chown(exe.c_str(), 0, 0), 0);
    }
    // With the signature gone, the feed cannot be verified, so the result is "unsigned".
    server.status("/app/v1.json.sig", 404);
    expect_error(
        apply(run()), "unsigned",
        "A newer app may be out, but this app couldn't confirm it comes from Zorvane, so it won't update itself "
        "from it. Get the newest app from the releases page.");
    for (const auto& r : server.log()) EXPECT_NE(r.path, "/app/App-0.2.0");
    EXPECT_FALSE(fs::exists(new_file));
}

TEST_F(Apply, StartCheckRefusalRollsBackWithoutAStart) {
    serve("0.2.0", "new program");
    // The start check is given exactly two arguments: --finish-update and a 32-character token,
    // the same length make_update_token yields below.
    auto refuse = [](const Path&, const Path&, const std::string&, const std::string&,
                     const std::vector<std::string>& args) -> Result<void> {
        EXPECT_EQ(args.size(), 2u);
        EXPECT_EQ(args[0], "--finish-update");
        EXPECT_EQ(args[1].size(), 32u);
        return std::unexpected(app_refusal("not_own_update", "It isn't ours..", "fix"));
    };
    auto got = apply(run(refuse));
    // The check's reason "It isn't ours.." loses its trailing dots before it is joined into the
    // outcome as "It isn't ours, so the app kept...".
    const std::string outcome =
        "It isn't ours, so the app kept 0.1.0 as it was. Try again later, or get 0.2.0 from the releases page.";
    expect_error(got, "new_didnt_start", outcome);
    EXPECT_FALSE(got.error().refused);
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_EQ(read_text(exe), "old program");
    // The update note must record "failed", the outcome text, the old file's hash and the pid of
    // this process.
    auto s = read_update_state(ctx.app_home);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state, "failed");
    EXPECT_EQ(s->message, outcome);
    EXPECT_EQ(s->old_sha256, sha_of("old program"));
    EXPECT_EQ(s->by_pid, static_cast<std::uint32_t>(::getpid()));
    ASSERT_GE(reports.size(), 3u);
    // 11 bytes is the length of "new program".
    EXPECT_EQ(reports.front().text, "Downloading the new version (11 bytes)");
    EXPECT_EQ(reports.back().text, "Starting 0.2.0 once to check it opens");
    EXPECT_NE(log_text().find("self-update: starting " + new_file.string() + " (" + sha_of("new program") + ")"),
              std::string::npos);
}

TEST_F(Apply, NewVersionThatCannotStartOrEndsBeforeItsSwap) {
    // "not a program" cannot be executed, so the OS error is quoted in parentheses. The next
    // served script starts but exits with 3, which is reported through exit_status_text.
    serve("0.2.0", "not a program");
    expect_error(
        apply(run()), "new_didnt_start",
        "The new version couldn't be started (Exec format error (os error 8)), so the app kept 0.1.0 as it was. "
        "Try again later, or get 0.2.0 from the releases page.");

    serve("0.2.0", "#!/bin/sh\nexit 3\n");
    expect_error(
        apply(run()), "new_didnt_start",
        "The new version closed as it started (exit code: 3), so the app kept 0.1.0 as it was. Try again later, "
        "or get 0.2.0 from the releases page.");
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_EQ(read_text(exe), "old program");
}

TEST_F(Apply, NewVersionThatNeverSwapsIsKilledAfterTheLimit) {
    // The child sleeps and never swaps. The note must have kept its nonzero new_pid, and that
    // process must no longer be running.
    serve("0.2.0", "#!/bin/sh\nexec sleep 30\n");
    FixedClock clock = FixedClock::at_seconds(1'000);
    expect_error(
        apply(run()), "new_didnt_start",
        "The new version didn't open its window in time, so the app kept 0.1.0 as it was. Try again later, or get "
        "0.2.0 from the releases page.");
    auto s = read_update_state(ctx.app_home);
    ASSERT_TRUE(s);
    EXPECT_NE(s->new_pid, 0u);  // noted while it ran
    EXPECT_FALSE(platform::process_is_running(s->new_pid));
}

// The new version opened and began its swap ("swapping"), then could write nothing more to the note:
// the running copy says so instead of blaming a window that never opened.
TEST_F(Apply, NewVersionStuckAtSwappingIsToldApart) {
    const std::string note = (ctx.app_home / "self-update.json").string();
    // The script polls the note until new_pid is no longer 0, trying up to 500 times at 10 ms
    // each. It then rewrites "starting" to "swapping" with sed and sleeps, so it reaches the swap
    // and writes nothing more.
    serve("0.2.0",
          "#!/bin/sh\n"
          "for i in $(seq 500); do grep -q '\"new_pid\": 0' '" +
              note +
              "' || break; sleep 0.01; done\n"
              "sed -i 's/\"state\": \"starting\"/\"state\": \"swapping\"/' '" +
              note +
              "'\n"
              "exec sleep 30\n");
    TickClock clock;
    // Only the watch's first sleep waits. It waits in real time, up to 2000 × 10 ms, for the
    // child's rewrite, so the watch sees "swapping" every time.
    clock.on_sleep = [&](int count) {
        if (count != 1) return;
        // A bounded real wait for the child's step, before the watch's time moves on.
        for (int i = 0; i < 2000; ++i) {
            auto s = read_update_state(ctx.app_home);
            if (s && s->state == "swapping") return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    expect_error(
        apply(run()), "new_didnt_start",
        "The new version opened but couldn't write the app's update note, so the app kept 0.1.0 as it was. Try "
        "again later, or get 0.2.0 from the releases page.");
    auto s = read_update_state(ctx.app_home);
    ASSERT_TRUE(s);
    EXPECT_FALSE(platform::process_is_running(s->new_pid));
}

// roll_back_failed_start is called directly. The outcome it reports depends on the saved state and
// on which files are at exe, App.old.exe and the new file's name.
TEST_F(Apply, RollBackSaysWhereTheFilesAre) {
    const std::string reason = "It failed";
    ScopedFaults faults;
    struct Case {
        std::string name;
        std::string state;
        std::function<void()> files;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"put back", "swapped",
         [&] {
             write_text(exe, "new program");
             write_text(bin / "App.old.exe", "old program");
         },
         "It failed, so the app put 0.1.0 back. Try again later, or get 0.2.0 from the releases page."},
        {"new stays", "swapped",
         [&] {
             write_text(exe, "new program");
             write_text(bin / "App.old.exe", "old program");
             // The rename back from App.old.exe fails with EBUSY, so 0.2.0 stays at exe.
             faults.fail(platform::FsOp::rename, bin / "App.old.exe", EBUSY);
         },
         "It failed, and the app couldn't put 0.1.0 back: its file is now 0.2.0, with 0.1.0 kept beside it as "
         "App.old.exe. Open the app again; if it doesn't open, get 0.2.0 from the releases page."},
        {"kept", "starting",
         [&] {
             write_text(exe, "old program");
             write_text(new_file, "new program");
         },
         "It failed, so the app kept 0.1.0 as it was. Try again later, or get 0.2.0 from the releases page."},
        {"missing", "swapping", [&] { write_text(bin / "App.old.exe", "changed"); },
         "It failed, and the app's file isn't in its place: 0.1.0 is kept as App.old.exe. Rename it to App.exe, or get "
         "0.2.0 from the releases page."},
        {"neither", "starting", [&] { write_text(exe, "someone else's"); },
         "It failed, and the app's file is neither 0.1.0 nor 0.2.0 now. Get 0.2.0 from the releases page."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared for each case so that the EBUSY from "new stays" does not reach the
        // later cases.
        platform::clear_faults();
        fs::remove_all(bin);
        make_folders(bin);
        c.files();
        const State s = record(c.state);
        // The state is saved first, because the roll back must overwrite that note with "failed"
        // and the outcome.
        save(s);
        const AppError error = roll_back_failed_start(ctx, reason, std::nullopt, s);
        EXPECT_EQ(error.code, "new_didnt_start");
        EXPECT_EQ(error.message, c.outcome);
        EXPECT_EQ(read_update_state(ctx.app_home)->state, "failed");
        EXPECT_EQ(read_update_state(ctx.app_home)->message, c.outcome);
        EXPECT_NE(log_text().find("self-update: " + c.outcome), std::string::npos);
    }
}

TEST(ApplyPieces, StatusTokenAndProbe) {
    EXPECT_EQ(exit_status_text({true, 3}), "exit code: 3");
    // Exit codes this large are printed in lower-case hex, while small ones are printed in
    // decimal. A status marked as not exited prints as a signal.
    EXPECT_EQ(exit_status_text({true, static_cast<int>(0xC0000005u)}), "exit code: 0xc0000005");
    EXPECT_EQ(exit_status_text({false, 9}), "signal: 9");

    auto a = make_update_token();
    auto b = make_update_token();
    ASSERT_TRUE(a && b);
    // A token is 32 lower-case hex characters, and two calls give different tokens.
    EXPECT_TRUE(
        std::all_of(a->begin(), a->end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);

    // The write probe leaves nothing, and what stands at a name it draws stays: it draws another.
    TempDir folder;
    ScopedFaults planting;
    std::optional<Path> planted;
    // On the probe's first open, a directory is made at the drawn name. The probe must still
    // succeed, leave that directory in place and leave nothing of its own behind, so the folder
    // holds exactly one entry.
    planting.hook([&](platform::FsOp op, const Path& path, const Path&) {
        if (op != platform::FsOp::open || planted || !path.filename().string().starts_with(".zorvane-probe-")) return;
        make_folders(path);
        planted = path;
    });
    EXPECT_TRUE(folder_write_test(folder.path()));
    ASSERT_TRUE(planted);
    EXPECT_TRUE(fs::is_directory(*planted));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
    // A folder that does not exist fails the probe.
    EXPECT_FALSE(folder_write_test(folder / "missing"));
}

}  // namespace
}  // namespace zorvane::test
