#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/fake_folders.hpp"
#include "support/sanitizer_report.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane::platform;
using zorvane::test::copy_program;
using zorvane::test::ScopedEnv;
using zorvane::test::TempDir;

// Wine shows a Windows program by its Windows path: the name after the last '\' counts.
TEST(RunningProcessNames, BaseNameAtEitherSeparator) {
    TempDir dir;
    const auto program = dir / "C:\\Games\\BO2\\T6ZM.EXE";  // one file name holding backslashes
    copy_program("/bin/sleep", program);
    SpawnOptions options;
    options.program = program.string();
    options.args = {"120"};
    auto pid = spawn_process(options);
    ASSERT_TRUE(pid);
    // The child is listed once its exec has set up its arguments; until then its command line
    // reads empty, so look again for a moment.
    std::vector<std::string> names;
    for (int tries = 0; tries < 500; ++tries) {
        names = running_process_names();
        if (std::find(names.begin(), names.end(), "T6ZM.EXE") != names.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(*pid, SIGKILL);
    wait_process_for(*pid, std::chrono::seconds(10));
    EXPECT_NE(std::find(names.begin(), names.end(), "T6ZM.EXE"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), program.filename().string()), names.end());
}

TEST(FindProgramOnPath, FullFoldersAndExecutableFilesOnly) {
    TempDir dir;
    copy_program("/bin/true", dir / "b" / "tool");
    copy_program("/bin/true", dir / "c" / "tool");
    std::filesystem::create_directories(dir / "a" / "tool");  // a folder of that name
    ScopedEnv env(
        {{"PATH", "::rel:" + (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string()}});
    EXPECT_EQ(find_program_on_path("tool"), dir / "b" / "tool");
    EXPECT_FALSE(find_program_on_path("b/tool"));
    EXPECT_FALSE(find_program_on_path("missing"));
    env.unset("PATH");
    EXPECT_FALSE(find_program_on_path("tool"));
}

// Test programs count only the processes that carry their run's mark in their environment.
TEST(RunningProcessNames, OnlyThoseWithTheTestRunsMark) {
    TempDir dir;
    copy_program("/bin/sleep", dir / "marked-sleep");
    copy_program("/bin/sleep", dir / "unmarked-sleep");
    SpawnOptions marked;
    marked.program = (dir / "marked-sleep").string();
    marked.args = {"120"};
    SpawnOptions unmarked = marked;
    unmarked.program = (dir / "unmarked-sleep").string();
    unmarked.env_changes = {{"ZORVANE_TEST_RUN", std::nullopt}};
    auto a = spawn_process(marked);
    auto b = spawn_process(unmarked);
    ASSERT_TRUE(a && b);
    std::vector<std::string> names;
    for (int tries = 0; tries < 500; ++tries) {
        names = running_process_names();
        if (std::find(names.begin(), names.end(), "marked-sleep") != names.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto pid : {*a, *b}) {
        ::kill(pid, SIGKILL);
        wait_process_for(pid, std::chrono::seconds(10));
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "marked-sleep"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "unmarked-sleep"), names.end());
}

namespace {
void* volatile leaked = nullptr;
}  // namespace

// end_process leaves through _exit, which skips the leak check a normal exit runs; a sanitizer build
// checks first, so a leak in the program or the command host fails the run that made it.
TEST(EndProcess, ALeakFailsASanitizerBuildsEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto leak_and_end = [] {
        // Every block but the last is unreachable, whatever a register still holds.
        for (int i = 0; i < 64; ++i) leaked = new char[64];
        end_process(7);
    };
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EXIT(
        leak_and_end(), [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 7; },
        "ERROR: LeakSanitizer: detected memory leaks");
#else
    EXPECT_EXIT(leak_and_end(), testing::ExitedWithCode(7), "");
#endif
}

// A test that starts the program fails on these lines of its output and on no others.
TEST(SanitizerReport, ErrorSummaryAndRuntimeErrorLines) {
    const std::string output =
        "{\"id\":1,\"ok\":false,\"error\":\"a runtime error: the folder is gone\"}\n"
        "==4711==ERROR: LeakSanitizer: detected memory leaks\n"
        "Direct leak of 64 byte(s) in 1 object(s) allocated from:\n"
        "    #0 0x7f in operator new[](unsigned long)\n"
        "==4712==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n"
        "src/common/text.cpp:40:12: runtime error: signed integer overflow\n"
        "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior src/common/text.cpp:40:12\n"
        "ERROR: the Sanitizer word alone\n"
        "at step 12 rename a b";
    EXPECT_EQ(zorvane::test::sanitizer_report(output),
              "==4711==ERROR: LeakSanitizer: detected memory leaks\n"
              "==4712==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n"
              "src/common/text.cpp:40:12: runtime error: signed integer overflow\n"
              "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior src/common/text.cpp:40:12\n");
    EXPECT_EQ(zorvane::test::sanitizer_report("restore\nconfig\nrun\n"), "");
}

// What a child writes to its standard output and error comes back in one text, the newest part
// kept; a child that writes more than anyone reads never waits for a reader.
TEST(CapturedOutput, BothStreamsTheNewestKeptAndTheChildNeverWaits) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "echo out; echo err >&2; read x; echo \"read [$x]\""};
    auto child = spawn_capturing_output(options, 1024);
    ASSERT_TRUE(child) << child.error().text;
    auto status = wait_process_for(child->pid, std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0);
    child->output.read_available();
    EXPECT_EQ(child->output.text(), "out\nerr\nread []\n") << "standard input is empty";

    // 4 MiB into a pipe nobody reads meanwhile: the writes that don't fit fail, and the child ends.
    options.args = {"-c",
                    "i=0; while [ $i -lt 64 ]; do head -c 65536 /dev/zero | tr '\\0' x; i=$((i+1)); done; echo end"};
    auto flood = spawn_capturing_output(options, 100);
    ASSERT_TRUE(flood);
    status = wait_process_for(flood->pid, std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the child waited for a reader";
    flood->output.read_available();
    EXPECT_LE(flood->output.text().size(), 100u);
    EXPECT_EQ(flood->output.text().find_first_not_of("x\n"), std::string::npos) << flood->output.text();

    // Once closed, nothing more is read, and what was kept stays.
    options.args = {"-c", "echo before; sleep 0.2; echo after"};
    auto closed = spawn_capturing_output(options, 1024);
    ASSERT_TRUE(closed);
    for (int i = 0; i < 3000 && closed->output.text().empty(); ++i) {
        closed->output.read_available();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    closed->output.close();
    ASSERT_TRUE(wait_process_for(closed->pid, std::chrono::seconds(30)));
    closed->output.read_available();
    EXPECT_EQ(closed->output.text(), "before\n");
}
