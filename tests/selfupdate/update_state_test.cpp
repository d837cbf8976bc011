// self-update.json: reading, writing, the short lock around a read-modify-write, the record's tests.
#include <gtest/gtest.h>

#include "platform/file_lock.hpp"
#include "selfupdate/app_feed.hpp"
#include "selfupdate/update_state.hpp"
#include "support/fixed_clock.hpp"
#include "support/siblings.hpp"
#include "selfupdate_fixture.hpp"

namespace zorvane::test {
namespace {

using UpdateState = SelfUpdateTest;

// The write goes through a sibling file and a rename. A stale sibling is planted first, and
// afterwards only self-update.json may remain in the app folder. That file must be pretty-printed
// with two-space indents and have no final newline, and reading it back must give the same record.
TEST_F(UpdateState, WrittenRecordReadsBackFieldForField) {
    State s = record("starting");
    s.by_pid = 4242;
    s.new_pid = 77;
    s.message = "why";
    // Left by an earlier write whose process ended before its rename.
    const Path left = ctx.app_home / sibling_name("self-update.json");
    write_text(left, "left by an earlier write");
    ASSERT_TRUE(write_update_state(ctx.app_home, s));
    const std::string text = read_text(ctx.app_home / "self-update.json");
    EXPECT_TRUE(text.starts_with("{\n  \"state\": \"starting\",\n  \"from\": \"0.1.0\",")) << text;
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_FALSE(std::filesystem::exists(left));
    // Exactly one entry is left in the app folder, so neither the planted sibling nor a new part
    // file survived the write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ctx.app_home), {}), 1);
    auto back = read_update_state(ctx.app_home);
    ASSERT_TRUE(back);
    // Comparing the JSON forms checks every field at once, including by_pid, new_pid and message
    // set above.
    EXPECT_EQ(*state_to_json(*back), *state_to_json(s));
}

// The app's working files are made new: one that stands at a working file's name as a second name of
// a file elsewhere is never written through.
TEST_F(UpdateState, WorkingFilesNeverWriteThroughAHardLink) {
    const Path outside = ctx.app_home.parent_path() / "outside.txt";
    write_text(outside, "the player's own file");
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    // Each case places a hard link to the outside file at the part name its writer uses. If the
    // writer opened that name instead of making a new file, the outside file's text would change.
    for (const auto& c :
         {Case{"self-update.json.part", [&] { ASSERT_TRUE(write_update_state(ctx.app_home, record("starting"))); }},
          Case{"app-newest.json.part", [&] { save_newest_version(ctx.app_home, "1.3.0"); }}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(ctx.app_home);
        std::filesystem::create_hard_link(outside, ctx.app_home / c.name);
        c.write();
        EXPECT_EQ(read_text(outside), "the player's own file");
        // Removing the link lets the next case start with its own part name free.
        std::filesystem::remove(ctx.app_home / c.name);
    }
    // Both writes still landed under their real names despite the links.
    EXPECT_TRUE(read_update_state(ctx.app_home));
    EXPECT_EQ(read_text(ctx.app_home / "app-newest.json"), R"({"version":"1.3.0"})");
}

TEST_F(UpdateState, UnreadableFilesAreNoRecord) {
    const std::string whole = *state_to_json(record("starting"));
    // Each pair is a file's text and whether it reads as a record. Missing keys and any text after
    // the object are refused. Trailing whitespace and an unknown extra key, spliced in before the
    // closing brace, are accepted.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"not json", false},
        {"{\"state\": \"starting\", \"token\": \"t\"}", false},  // keys missing
        {whole + " x", false},                                   // text after the object
        {whole + " \n", true},
        {whole.substr(0, whole.size() - 1) + ", \"extra\": 1}", true},
    };
    // No file at all also reads as no record.
    EXPECT_FALSE(read_update_state(ctx.app_home));
    for (const auto& [text, readable] : cases) {
        write_text(ctx.app_home / "self-update.json", text);
        EXPECT_EQ(read_update_state(ctx.app_home).has_value(), readable) << text;
    }
}

TEST_F(UpdateState, RecordThatIsNoJsonIsAWriteFailureAndLeavesTheFile) {
    save(record("swapped"));
    State bad = record("starting");
    // The bytes 0xff 0xfe are not valid UTF-8, so the record can't become JSON text. The write
    // fails with code "app_home", and the saved "swapped" record stays as it was.
    bad.target = Path("/tmp/\xff\xfe");
    auto written = write_update_state(ctx.app_home, bad);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, "app_home");
    EXPECT_NE(written.error().message.find("invalid UTF-8"), std::string::npos) << written.error().message;
    ASSERT_TRUE(read_update_state(ctx.app_home));
    EXPECT_EQ(read_update_state(ctx.app_home)->state, "swapped");
}

// The checks compare exactly and case-sensitively: "Starting" and "swapping" are not "starting",
// another token fails, and an absent record fails every check.
TEST_F(UpdateState, OwnStateTestsCompareExactly) {
    const State s = record("starting");
    const std::optional<State> none;
    EXPECT_FALSE(own_update_state(none, s.token));
    EXPECT_FALSE(own_starting_state(none, s.token));
    EXPECT_FALSE(state_is_swapped(none));
    EXPECT_TRUE(own_update_state(s, s.token));
    EXPECT_FALSE(own_update_state(s, "0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_TRUE(own_starting_state(s, s.token));
    EXPECT_FALSE(own_starting_state(record("Starting"), s.token));
    EXPECT_FALSE(own_starting_state(record("swapping"), s.token));
    EXPECT_TRUE(state_is_swapped(record("swapped")));
}

// While another handle holds the note lock, change_update_state returns an error without calling
// the change function, so nothing is written.
TEST_F(UpdateState, ChangeWaitsForTheShortLockAndGivesUpWithoutWriting) {
    FixedClock clock = FixedClock::at_seconds(1'000);
    save(record("swapping"));
    auto holder = platform::FileLock::open(update_note_lock_path(ctx.app_home));
    ASSERT_TRUE(holder && holder->try_lock_exclusive());
    bool called = false;
    auto changed = change_update_state(ctx.app_home, [&](const std::optional<State>&) {
        called = true;
        return std::optional<State>(record("starting"));
    });
    ASSERT_FALSE(changed);
    EXPECT_FALSE(called);
    EXPECT_EQ(read_update_state(ctx.app_home)->state, "swapping");
    holder->unlock();
    // Once free, the change sees the record as it is now.
    changed = change_update_state(ctx.app_home, [&](const std::optional<State>& now) -> std::optional<State> {
        if (!now || now->state != "starting") return std::nullopt;
        return record("failed");
    });
    ASSERT_TRUE(changed);
    EXPECT_FALSE(*changed);
    EXPECT_EQ(read_update_state(ctx.app_home)->state, "swapping");
}

// refuse_update overwrites the record with "refused" and the message only while it is still
// "starting". It answers {"refused": message}. A record another copy already closed, such as
// "failed", is left alone.
TEST_F(UpdateState, RefuseWritesOnlyAnOpenRecordOfTheSameUpdate) {
    save(record("starting"));
    EXPECT_EQ(compact(refuse_update(ctx.app_home, record("starting"), "no room")), R"({"refused":"no room"})");
    EXPECT_EQ(read_update_state(ctx.app_home)->state, "refused");
    EXPECT_EQ(read_update_state(ctx.app_home)->message, "no room");
    // The running copy already closed it: it stays "failed".
    save(record("failed"));
    (void)refuse_update(ctx.app_home, record("starting"), "late");
    EXPECT_EQ(read_update_state(ctx.app_home)->state, "failed");
}

// file_has_sha256 is false for an empty expected hash and for a missing file. is_same_file holds
// through a symlink and for two equal paths even when missing. is_plain_file rejects both a
// symlink and a directory.
TEST_F(UpdateState, FileTests) {
    write_text(exe, "abc");
    EXPECT_EQ(*file_sha256(exe), sha_of("abc"));
    EXPECT_TRUE(file_has_sha256(exe, sha_of("abc")));
    EXPECT_FALSE(file_has_sha256(exe, ""));
    EXPECT_FALSE(file_has_sha256(bin / "none", sha_of("")));
    std::filesystem::create_symlink(exe, bin / "link");
    EXPECT_TRUE(is_same_file(exe, bin / "link"));
    EXPECT_TRUE(is_same_file(bin / "a" / ".." / "none", bin / "a" / ".." / "none"));
    EXPECT_FALSE(is_same_file(bin / "none", exe));
    EXPECT_TRUE(platform::is_plain_file(exe));
    EXPECT_FALSE(platform::is_plain_file(bin / "link"));
    EXPECT_FALSE(platform::is_plain_file(bin));
}

// The new name puts "-version.new" before the extension, and the old name puts ".old" there. A
// leading dot is no extension, and a bare name goes under ".". Example: "App.exe" with "0.1.5"
// gives "./App-0.1.5.new.exe" and "./App.old.exe".
TEST(UpdateFileNames, BesideTheExecutable) {
    const std::vector<std::tuple<Path, std::string, std::string>> cases = {
        {"/p/App.exe", "/p/App-0.1.5.new.exe", "/p/App.old.exe"},
        {"/p/zorvane", "/p/zorvane-0.1.5.new", "/p/zorvane.old"},
        {"/p/.hidden", "/p/.hidden-0.1.5.new", "/p/.hidden.old"},
        {"App.exe", "./App-0.1.5.new.exe", "./App.old.exe"},
    };
    for (const auto& [exe, new_path, old_path] : cases) {
        const auto names = update_file_names(exe, "0.1.5");
        EXPECT_EQ(names.new_, Path(new_path)) << exe;
        EXPECT_EQ(names.old, Path(old_path)) << exe;
    }
}

}  // namespace
}  // namespace zorvane::test
