#pragma once
// The frame every asynchronous command runs in: one job thread per call, numbered, whose answer
// (or, when it panics, the "crashed" answer) goes to the shell.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/operations.hpp"
#include "shell/panic.hpp"
#include "shell/shell.hpp"

namespace zorvane::shell {

// How a command that panicked is answered: the "crashed" error record, its reason alone as text,
// or (a quick command on the main thread) the sentence around the panic's description as text.
enum class CrashForm { error_record, plain_reason, plain_sentence };

// The panic's message quoted as the crashed reason shows it: between double quotes, with \" \\ \t
// \r \n \0 and \u{hex} for other control, unprintable and combining characters.
std::string quote_panic_message(std::string_view message);
// "task {n} panicked with message {quoted}", or "task {n} panicked" without a text message.
std::string crash_reason(std::uint64_t task, const std::optional<std::string>& message);
AppError crashed_error(const std::string& reason);

// The next job's number, also taken by a job command that panics before its job starts.
std::uint64_t take_task_number();

// How a command that panicked is answered; task numbers the job (a quick command has none and
// uses the sentence form).
Reply crash_reply(CrashForm form, std::uint64_t task, const PanicInfo& info);

// A job's answer for the page: a value (checked that it can be written) or the error record.
Reply reply_from(Result<Json> answer);

class JobRunner {
public:
    JobRunner() = default;
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;
    ~JobRunner();  // waits for running jobs

    // Runs body on a thread of its own and hands its reply to the shell. A panic in body is
    // reported (the box blocks this job's thread until it is closed), then answered per form.
    void start(Shell& shell, CallId id, CrashForm form, std::function<Reply()> body);
    // Blocks until no job runs.
    void wait_idle();

private:
    // Shared with the job threads, so a thread finishing as the runner goes away never touches freed memory.
    struct Count {
        std::mutex mutex;
        std::condition_variable idle;
        std::size_t running = 0;
    };
    std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

}  // namespace zorvane::shell
