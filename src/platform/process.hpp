#pragma once
// Starting programs without a shell, and the few thread and process-exit facilities the start-up
// routine needs. Children started here are reaped without blocking: a child that is still running
// when the caller stops waiting is remembered and collected later.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.hpp"

namespace zorvane::platform {

struct SpawnOptions {
    // A name without '/' is looked up in PATH; anything else is used as given.
    std::string program;
    // The arguments after the program's own name.
    std::vector<std::string> args;
    // The child's working folder; the caller's when absent.
    std::optional<std::filesystem::path> working_folder;
    // Variables set (NAME, value) or, with no value, removed in the child's copy of the environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> env_changes;
    // Standard input and output go to /dev/null (standard error stays), so a child can never write
    // into a protocol the parent speaks on its own output.
    bool quiet = true;
    // Every descriptor above standard error is closed in the child, whether or not it was opened
    // close-on-exec, so a started program never holds the app's files, locks or sockets.
    bool close_other_descriptors = true;
    // The child starts a session of its own, so it outlives this process and no signal meant for
    // this process's group (a terminal's Ctrl+C) reaches it.
    bool own_session = false;
};

using ProcessId = std::int32_t;

// Starts the program. The error is the start's own (ENOENT for a missing program or for a script
// whose interpreter is missing, ENOEXEC for a file that is not a program the system can run).
std::expected<ProcessId, IoError> spawn_process(const SpawnOptions& options);

// What a child started by spawn_capturing_output writes to its standard output and error, both
// into one pipe that only this process reads. The child never waits on it: its end doesn't block
// (what a full pipe can't take is dropped) and holds 1 MiB where the system allows, and once this
// end is closed its writes fail at once (Wine ignores the SIGPIPE that comes with that).
class ChildOutput {
public:
    ChildOutput() = default;
    ChildOutput(int fd, std::size_t kept_bytes) : fd_(fd), limit_(kept_bytes) {}
    ChildOutput(ChildOutput&& other) noexcept;
    ChildOutput& operator=(ChildOutput&& other) noexcept;
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;
    ~ChildOutput() { close(); }

    // Takes what has come since the last call, without waiting; of everything that came, only the
    // newest kept_bytes stay. Does nothing once closed.
    void read_available();
    // What has been kept so far.
    const std::string& text() const { return kept_; }
    // Stops reading; what the child writes from now on is lost. What was kept stays.
    void close();

private:
    int fd_ = -1;
    std::size_t limit_ = 0;
    std::string kept_;
};

struct CapturedChild {
    ProcessId pid = 0;
    ChildOutput output;
};

// Starts the program like spawn_process, with standard input from /dev/null and standard output
// and error into a ChildOutput that keeps at most kept_bytes (quiet is not looked at).
std::expected<CapturedChild, IoError> spawn_capturing_output(const SpawnOptions& options, std::size_t kept_bytes);

struct ExitStatus {
    bool exited = false;  // ended by itself; false when a signal ended it
    int code = 0;         // exit code, or the signal number when !exited
};

// Waits at most `limit` for the child to end. Answers its status when it ended, or none when it is
// still running; then it is reaped later by reap_finished_children.
std::optional<ExitStatus> wait_process_for(ProcessId pid, std::chrono::milliseconds limit);

// Collects every remembered child that has ended, without blocking.
void reap_finished_children();

// Lets go of a started child: it is never waited for, only collected without blocking once it
// has ended (at the next start or reap_finished_children).
void release_process(ProcessId pid);

// The executable file `name` in the first folder of PATH that holds one. Only full folders of PATH
// count: an empty or relative entry would make the working folder decide what runs.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

// The executable names of all running processes, as the system lists them: the base name of each
// process's first command-line argument (split at '/' and '\', as Wine shows Windows programs),
// else its short command name. Empty when the list can't be read.
std::vector<std::string> running_process_names();
// Tests only: the list then holds only the processes whose environment holds this entry
// ("NAME=value"), so processes that other test programs start (named like the game, say) never
// count. None lists every process.
void set_process_list_mark(std::optional<std::string> entry);
// Whether a child started here has ended, without waiting: its status once it has (the child is
// then collected), none while it runs. The child is not remembered for later collection, so the
// caller keeps asking until it ends or is killed.
std::expected<std::optional<ExitStatus>, IoError> child_exit_status(ProcessId pid);
// Kills a child started here and waits for it to end. Failures are ignored.
void kill_child(ProcessId pid);

// Whether a process with that id runs now (any process, not only children). 0 never runs; an
// ended process that no one has collected yet counts as ended.
bool process_is_running(std::uint32_t pid);

// The full path of the running program's own file, as the system names it now; none when it
// can't be read.
std::optional<std::filesystem::path> own_executable_path();

// Runs body on a new thread with the given stack size and waits for it to end. Fails only when
// the thread cannot be started; body must not let an exception escape.
std::expected<void, IoError> run_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

// ---- fault seam (tests) ----
// From now on every spawn_process fails with errno `err` before anything starts; none clears it.
void set_spawn_fault(std::optional<int> err);

// Ends the process at once with the code: output streams are flushed, no static destructor runs. A
// sanitizer build checks for leaks first.
[[noreturn]] void end_process(int code);

}  // namespace zorvane::platform
