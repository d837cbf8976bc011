// Watching a started child, telling whether any process runs, and the program's own path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "support/temp_dir.hpp"

namespace zorvane::platform {
namespace {

ProcessId start(const std::string& script) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script};
    options.own_session = true;
    auto pid = spawn_process(options);
    EXPECT_TRUE(pid);
    return pid.value_or(0);
}

// Polls (for real: the child is a real process) until it has ended; an ended child stays uncollected.
void wait_until_ended(ProcessId pid) {
    for (int i = 0; i < 500 && process_is_running(static_cast<std::uint32_t>(pid)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(Process, ChildStatusWithoutWaiting) {
    const ProcessId sleeper = start("exec sleep 30");
    auto running = child_exit_status(sleeper);
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);
    EXPECT_TRUE(process_is_running(static_cast<std::uint32_t>(sleeper)));
    kill_child(sleeper);
    EXPECT_FALSE(process_is_running(static_cast<std::uint32_t>(sleeper)));

    const ProcessId quitter = start("exit 7");
    wait_until_ended(quitter);
    // Ended but not collected yet: no longer running.
    EXPECT_FALSE(process_is_running(static_cast<std::uint32_t>(quitter)));
    auto ended = child_exit_status(quitter);
    ASSERT_TRUE(ended && *ended);
    EXPECT_TRUE((*ended)->exited);
    EXPECT_EQ((*ended)->code, 7);
    EXPECT_FALSE(child_exit_status(quitter));  // collected: no longer this process's child

    EXPECT_FALSE(process_is_running(0));
    EXPECT_TRUE(process_is_running(current_process_id()));
}

TEST(Process, OwnPathRandomBytesAndRunBits) {
    EXPECT_EQ(own_executable_path(), std::filesystem::read_symlink("/proc/self/exe"));

    std::array<std::uint8_t, 32> a{};
    std::array<std::uint8_t, 32> b{};
    ASSERT_TRUE(random_bytes(a));
    ASSERT_TRUE(random_bytes(b));
    EXPECT_NE(a, b);

    test::TempDir dir;
    const auto file = dir / "program";
    test::write_text(file, "#!/bin/sh\n");
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(add_run_permission(file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_FALSE(add_run_permission(dir / "missing"));
}

}  // namespace
}  // namespace zorvane::platform
