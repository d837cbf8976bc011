/*
 * Tests append_log. Every line is prefixed with the clock's seconds and a space, and the first
 * line creates the folder and the file. The log rotates once it is past its size limit, and any
 * failure to write is swallowed. Each test keeps a FixedClock in a local, which fixes the seconds
 * that are written.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/app_log.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::test::FixedClock;
using zorvane::test::read_text;
using zorvane::test::TempDir;
using zorvane::test::write_sized;
using zorvane::test::write_text;

namespace {

AppContext context_in(const Path& app_home) {
    AppContext ctx;
    ctx.app_home = app_home;
    ctx.plutonium_root = app_home / "Plutonium";
    return ctx;
}

}  // namespace

TEST(AppLog, FirstLineCreatesTheFolderAndTheLog) {
    TempDir dir;
    auto clock = FixedClock::at_seconds(1'700'000'000);  // 2023
    auto ctx = context_in(dir / "deep" / "app");
    append_log(ctx, "install: started");
    append_log(ctx, "");
    // A newline inside the text is written as it is, so one entry can span two lines.
    append_log(ctx, "two\nlines");
    EXPECT_EQ(read_text(dir / "deep" / "app" / "log.txt"),
              "1700000000 install: started\n1700000000 \n1700000000 two\nlines\n");
}

TEST(AppLog, ClockBefore1970WritesZero) {
    TempDir dir;
    auto clock = FixedClock::at_seconds(-5);
    append_log(context_in(dir.path()), "x");
    EXPECT_EQ(read_text(dir / "log.txt"), "0 x\n");
}

TEST(AppLog, RotatesOnlyPastTheLimitAndReplacesTheOldPart) {
    auto clock = FixedClock::at_seconds(1'700'000'000);
    struct Case {
        std::size_t size;
        bool rotates;
    };
    // A log of exactly 2,000,000 bytes is still appended to. One byte more, and the log first
    // moves to log.old.txt, replacing what was there, so the new log holds only the new line.
    for (auto c : {Case{2'000'000, false}, Case{2'000'001, true}}) {
        TempDir dir;
        write_sized(dir / "log.txt", c.size);
        write_text(dir / "log.old.txt", "previous old part");
        append_log(context_in(dir.path()), "next");
        auto log = read_text(dir / "log.txt");
        auto old = read_text(dir / "log.old.txt");
        if (c.rotates) {
            EXPECT_EQ(log, "1700000000 next\n");
            EXPECT_EQ(old.size(), c.size);
        } else {
            // The appended line "1700000000 next\n" is 10 digits, a space, 4 letters and a
            // newline: 16 bytes.
            EXPECT_EQ(log.size(), c.size + 16);
            EXPECT_EQ(old, "previous old part");
        }
    }
}

TEST(AppLog, UnwritableLogIsIgnored) {
    TempDir dir;
    write_text(dir / "app", "a file where the folder should be");
    // The app home is a file, so no folder can be made there.
    append_log(context_in(dir / "app"), "lost");  // must not throw or crash
    EXPECT_EQ(read_text(dir / "app"), "a file where the folder should be");
}

// The log is appended to only when it is a regular file: a link leads out of the app folder (to a
// file of the player's), and a named pipe held every line's writer for ever.
TEST(AppLog, OnlyARegularFileIsAppendedTo) {
    TempDir dir;
    auto clock = FixedClock::at_seconds(1'700'000'000);
    write_text(dir / "outside.txt", "the player's own file");
    std::filesystem::create_directories(dir / "linked");
    std::filesystem::create_symlink(dir / "outside.txt", dir / "linked" / "log.txt");
    append_log(context_in(dir / "linked"), "lost");
    EXPECT_EQ(read_text(dir / "outside.txt"), "the player's own file");

    std::filesystem::create_directories(dir / "piped");
    ASSERT_EQ(::mkfifo((dir / "piped" / "log.txt").c_str(), 0600), 0);
    append_log(context_in(dir / "piped"), "lost");  // returns at once
    // The pipe is left as it was, not replaced by a regular file.
    EXPECT_FALSE(std::filesystem::is_regular_file(dir / "piped" / "log.txt"));
}
