#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/fake_folders.hpp"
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
