/*
 * Starts child programs with posix_spawn and keeps track of them so each one is eventually
 * collected without blocking. spawn_with builds the descriptor actions, signal attributes,
 * argument list and environment. spawn_process calls it without redirection, and
 * spawn_capturing_output hands it the write end of a non-blocking pipe whose read end a
 * ChildOutput drains. Children that a caller stops waiting for go onto a mutex-guarded pending
 * list, which reap_finished_children sweeps before every start and on release_process. The rest
 * reads /proc to list process names, check whether a pid is live and find the program's own file,
 * and two test seams live in mutex-guarded statics.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <string_view>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// The POSIX global holding this process's environment; child_environment copies it as the starting
// point for every child.
extern char** environ;

namespace zorvane::platform {

namespace {

std::mutex pending_mutex;
// Pids of children that a caller stopped waiting for or released, guarded by pending_mutex; an
// entry leaves once waitpid collects it or reports it is no longer a child.
std::vector<ProcessId> pending_children;

std::mutex spawn_fault_mutex;
// When set, every spawn_with fails with this errno before anything else is checked or started;
// only set_spawn_fault changes it.
std::optional<int> spawn_fault;

// The base name of a program path, split at both separators: Wine names a Windows program by its
// Windows path.
std::string base_name(std::string_view path) {
    // "/usr/bin/ls" gives "ls" and "C:\Games\run.exe" gives "run.exe"; with no separator, npos
    // keeps the whole path.
    auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool all_digits(std::string_view text) {
    // Empty text is rejected first, so an empty folder name never passes as a pid.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void remember_child(ProcessId pid) {
    std::lock_guard lock(pending_mutex);
    pending_children.push_back(pid);
}

// Each change erases every entry starting with "NAME=", duplicates included, then appends the new
// value if there is one. Matching on the '=' keeps NAME2 untouched. With PATH=/bin inherited,
// {PATH, "/x"} leaves PATH=/x at the end and {PATH, none} removes it; a later change for the same
// name wins because it erases the earlier result.
std::vector<std::string> child_environment(const SpawnOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : options.env_changes) {
        const std::string prefix = name + "=";
        std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (value) env.push_back(prefix + *value);
    }
    return env;
}

// The pointers point into the strings' buffers, so texts must outlive the result and must not
// change while it is used. The trailing null ends the list as exec requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

ExitStatus status_of(int status) {
    if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status)};
    // For a signal the code is the signal number; any other state yields {false, 0}.
    return ExitStatus{false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

namespace {

// Starts the program; with output_fd set, the child's standard output and error go there instead.
std::expected<ProcessId, IoError> spawn_with(const SpawnOptions& options, std::optional<int> output_fd) {
    // Collecting remembered children before each start keeps finished ones from piling up as
    // zombies.
    reap_finished_children();
    {
        std::lock_guard lock(spawn_fault_mutex);
        // The fault is checked before the options are validated, so a test fault wins even for
        // invalid options.
        if (spawn_fault) return std::unexpected(IoError::from_errno(*spawn_fault));
    }
    // The system reads a path only up to a NUL, which would start another program or folder.
    if (options.program.find('\0') != std::string::npos ||
        (options.working_folder && options.working_folder->native().find('\0') != std::string::npos))
        return std::unexpected(IoError::from_errno(EINVAL));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The guard destroys the actions on every return path, including the early error returns
    // below.
    std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t*)> actions_guard(
        &actions, posix_spawn_file_actions_destroy);
    if (output_fd) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // dup2 makes new descriptors 1 and 2 without the pipe's close-on-exec flag, so they
        // survive exec while the original write end is closed by it.
        posix_spawn_file_actions_adddup2(&actions, *output_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, *output_fd, 2);
    } else if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // File actions run in the order added, so this close from descriptor 3 up comes after the
    // dup2s and leaves 0 to 2 in place.
    if (options.close_other_descriptors) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string folder;
    if (options.working_folder) {
        // The local string keeps the path's text alive until the spawn call below has run.
        folder = options.working_folder->string();
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    std::unique_ptr<posix_spawnattr_t, int (*)(posix_spawnattr_t*)> attr_guard(&attr, posix_spawnattr_destroy);
    // The child starts with no blocked signals and default handlers, whatever this process set up.
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr, &empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    // Signals this process ignores would stay ignored across exec; resetting SIGPIPE and SIGCHLD
    // lets the child see a broken pipe and its own children's ends normally.
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.own_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    std::vector<std::string> argv_texts;
    // argv[0] is the program exactly as given, followed by args.
    argv_texts.push_back(options.program);
    argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
    auto argv = pointers(argv_texts);
    auto env_texts = child_environment(options);
    auto envp = pointers(env_texts);

    pid_t pid = -1;
    const bool search = options.program.find('/') == std::string::npos;
    int rc = search ? ::posix_spawnp(&pid, options.program.c_str(), &actions, &attr, argv.data(), envp.data())
                    : ::posix_spawn(&pid, options.program.c_str(), &actions, &attr, argv.data(), envp.data());
    // posix_spawn returns the error number instead of setting errno, so rc itself becomes the
    // error.
    if (rc != 0) return std::unexpected(IoError::from_errno(rc));
    return static_cast<ProcessId>(pid);
}

// A pipe's size is a wish: past the system's limit it keeps the size it has.
constexpr int wished_pipe_bytes = 1 << 20;

}  // namespace

std::expected<ProcessId, IoError> spawn_process(const SpawnOptions& options) {
    return spawn_with(options, std::nullopt);
}

std::expected<CapturedChild, IoError> spawn_capturing_output(const SpawnOptions& options, std::size_t kept_bytes) {
    int ends[2];
    // Close-on-exec keeps both ends out of other children, and non-blocking means read_available
    // never waits. The child's stdout and stderr share the write end's open file, so a full pipe
    // gives the child EAGAIN instead of stalling it.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(IoError::from_errno(errno));
    (void)::fcntl(ends[1], F_SETPIPE_SZ, wished_pipe_bytes);
    // Built before the spawn so the read end is owned, and closed by the destructor, even when the
    // start fails.
    ChildOutput output(ends[0], kept_bytes);
    auto pid = spawn_with(options, ends[1]);
    // Only the child writes: with this copy closed, the pipe ends when the child's copies do.
    ::close(ends[1]);
    if (!pid) return std::unexpected(pid.error());
    return CapturedChild{*pid, std::move(output)};
}

ChildOutput::ChildOutput(ChildOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), limit_(other.limit_), kept_(std::move(other.kept_)) {}

ChildOutput& ChildOutput::operator=(ChildOutput&& other) noexcept {
    if (this != &other) {
        // This object's own descriptor is closed first so it does not leak when replaced.
        close();
        fd_ = std::exchange(other.fd_, -1);
        limit_ = other.limit_;
        kept_ = std::move(other.kept_);
    }
    return *this;
}

// Reads until read returns 0 or fails, trimming after each chunk. With limit 10, kept 8 bytes plus
// a 5-byte read gives 13, so the oldest 3 are erased. A limit of 0 keeps nothing.
void ChildOutput::read_available() {
    if (fd_ < 0) return;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            kept_.append(buffer, static_cast<std::size_t>(n));
            if (kept_.size() > limit_) kept_.erase(0, kept_.size() - limit_);
            continue;
        }
        // Only EINTR retries; any other error ends the call quietly, like EAGAIN.
        if (n < 0 && errno == EINTR) continue;
        // Nothing more for now (EAGAIN), or every writer has closed its end.
        return;
    }
}

void ChildOutput::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<ExitStatus> wait_process_for(ProcessId pid, std::chrono::milliseconds limit) {
    // Real time on purpose: this bounds a wait for another process, which a test clock cannot speed up.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return status_of(status);
        // Someone else collected it (not ours any more): it ran and ended, its status is unknown.
        if (got < 0 && errno != EINTR) return ExitStatus{true, 0};
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child still running at the deadline is remembered so a later sweep collects it.
    remember_child(pid);
    return std::nullopt;
}

void reap_finished_children() {
    std::lock_guard lock(pending_mutex);
    std::erase_if(pending_children, [](ProcessId pid) {
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        // Dropped when collected (got == pid) or when waitpid fails for a reason other than EINTR;
        // kept while it runs (0) or when the call was interrupted.
        return got != 0 && !(got < 0 && errno == EINTR);
    });
}

void release_process(ProcessId pid) {
    remember_child(pid);
    // The sweep right away collects the child now if it has already ended.
    reap_finished_children();
}

std::optional<std::filesystem::path> find_program_on_path(std::string_view name) {
    // A name with '/' or an empty name is never searched, matching how spawn_with only searches
    // names without '/'.
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    auto path = env_var("PATH");
    if (!path) return std::nullopt;
    std::size_t start = 0;
    // The <= lets a trailing ':' produce one last empty entry, which is skipped. For
    // "/bin:/usr/bin" (13 chars): end 4 gives "/bin", start 5; npos gives end 13 and "/usr/bin",
    // start 14 stops the loop.
    while (start <= path->size()) {
        std::size_t end = path->find(':', start);
        if (end == std::string::npos) end = path->size();
        std::string folder = path->substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/') continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / std::string(name);
        auto meta = metadata(candidate);
        // A regular file is required as well as execute permission, so an executable folder of
        // that name does not match.
        if (meta && meta->is_file() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

namespace {

std::mutex process_list_mark_mutex;
// The "NAME=value" entry that running_process_names requires; none means no filter.
std::optional<std::string> process_list_mark;

// Whether the process's environment holds the entry exactly.
bool environment_holds(const std::filesystem::path& process, const std::string& entry) {
    // Splits environ at NULs and compares whole entries, so "A=1" does not match "A=10". An
    // unreadable environ gives false, so with a mark set those processes drop out.
    auto environ_text = read_file(process / "environ");
    if (!environ_text) return false;
    std::string_view rest(*environ_text);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        if (rest.substr(0, end) == entry) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

void set_process_list_mark(std::optional<std::string> entry) {
    std::lock_guard lock(process_list_mark_mutex);
    process_list_mark = std::move(entry);
}

std::vector<std::string> running_process_names() {
    std::vector<std::string> names;
    auto entries = list_folder("/proc");
    if (!entries) return names;
    std::optional<std::string> mark;
    {
        std::lock_guard lock(process_list_mark_mutex);
        // The mark is copied under the lock so it holds steady for the scan and the lock is not
        // held across the file reads.
        mark = process_list_mark;
    }
    for (const auto& entry : *entries) {
        // Only numeric /proc entries are processes.
        if (!all_digits(entry.name)) continue;
        if (mark && !environment_holds(entry.path, *mark)) continue;
        // A process that ended since the listing simply drops out.
        if (auto cmdline = read_file(entry.path / "cmdline"); cmdline && !cmdline->empty()) {
            // Arguments in cmdline are NUL-separated; with no NUL, npos makes substr take the
            // whole text.
            std::string first = cmdline->substr(0, cmdline->find('\0'));
            std::string name = base_name(first);
            if (!name.empty()) {
                names.push_back(std::move(name));
                continue;
            }
        }
        // The fallback for processes whose cmdline is empty or names nothing; comm ends in a
        // newline, which is stripped.
        if (auto comm = read_file(entry.path / "comm"); comm && !comm->empty()) {
            if (comm->back() == '\n') comm->pop_back();
            if (!comm->empty()) names.push_back(std::move(*comm));
        }
    }
    return names;
}

void set_spawn_fault(std::optional<int> err) {
    std::lock_guard lock(spawn_fault_mutex);
    spawn_fault = err;
}

std::expected<std::optional<ExitStatus>, IoError> child_exit_status(ProcessId pid) {
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return status_of(status);
        // 0 means the child still runs; only EINTR below loops again.
        if (got == 0) return std::optional<ExitStatus>{};
        if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    }
}

void kill_child(ProcessId pid) {
    // kill with 0 or a negative pid targets process groups, so such ids are refused.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    // The blocking wait collects the killed child so it does not stay a zombie; it retries only on
    // EINTR.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

bool process_is_running(std::uint32_t pid) {
    // A value above INT32_MAX would turn into a negative pid_t, which kill takes as a process
    // group.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
    // Signal 0 only checks for existence; EPERM means the process exists but belongs to another
    // user.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // A process that has ended but is not collected yet still answers kill(); its state says "Z".
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    // When stat can't be opened the kill check alone decides, so the answer is running.
    if (!stat) return true;
    char line[512] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    const std::string_view text(line, n);
    // The command name in parentheses may itself hold ')' or spaces, so the last ')' is found; the
    // state letter sits two characters after it, as in "12 (a) b) S ..." giving 'S'.
    const auto close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size()) return true;
    const char state = text[close + 2];
    // Z is a zombie and X a dead process.
    return state != 'Z' && state != 'X';
}

std::optional<std::filesystem::path> own_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    // The system marks a file that was deleted while the program runs; the name it had is the answer.
    constexpr std::string_view deleted = " (deleted)";
    std::string text = path.native();
    // Stripped only when the full text names no existing file, so a file really named with that
    // ending is left as it is.
    if (text.ends_with(deleted) && !std::filesystem::exists(path, ec)) {
        text.resize(text.size() - deleted.size());
        path = text;
    }
    return path;
}

// body lives in this frame and the thread is joined before returning, so the pointer handed to the
// thread stays valid. setstacksize fails for sizes below the system minimum.
std::expected<void, IoError> run_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(IoError::from_errno(rc));
    std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> attr_guard(&attr, pthread_attr_destroy);
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0)
        return std::unexpected(IoError::from_errno(rc));

    // A captureless lambda converts to the plain function pointer pthread_create requires.
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attr, trampoline, &body); rc != 0)
        return std::unexpected(IoError::from_errno(rc));
    pthread_join(thread, nullptr);
    return {};
}

void end_process(int code) {
    std::cout.flush();
    std::cerr.flush();
    // _exit does no flushing, so the C++ streams and every C stdio stream are flushed here first.
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // _exit skips the leak check a normal exit runs; a leak found here ends the process with a report
    // and LeakSanitizer's own code instead.
    __lsan_do_leak_check();
#endif
    ::_exit(code);
}

}  // namespace zorvane::platform
