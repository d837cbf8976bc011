/*
 * Runs asynchronous commands and turns their panics into answers. JobRunner::start numbers the
 * call, raises a shared running count, and runs the body on a detached thread. It answers the
 * shell with the body's reply, or with crash_reply when the body throws, and then lowers the
 * count. wait_idle, which the destructor also calls, blocks until that count is back at zero.
 * crash_reason and quote_panic_message build the text of a crash. reply_from checks that a job's
 * value can be written before it is sent.
 */
#include "shell/async_frame.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

#include "common/text.hpp"
#include "shell/panic.hpp"

namespace zorvane::shell {

namespace {

// Atomic because job threads and main-thread commands may take numbers at the same time.
std::atomic<std::uint64_t> next_task{1};

}  // namespace

// fetch_add answers the value before the increment, so the first task is numbered 1, the next 2,
// and so on.
std::uint64_t take_task_number() { return next_task.fetch_add(1); }

std::string quote_panic_message(std::string_view message) {
    std::string out = "\"";
    // Text that is not valid UTF-8 is decoded lossily, so the loop always sees whole code points.
    for (char32_t c : text::code_points_lossy(message)) {
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\t': out += "\\t"; continue;
        case '\r': out += "\\r"; continue;
        case '\n': out += "\\n"; continue;
        case 0: out += "\\0"; continue;
        default: break;
        }
        // A combining character would join the quote or the character before it, so it is shown escaped.
        if (text::is_grapheme_extend(c) || !text::is_printable(c)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
            out += buf;
        } else {
            text::append_utf8(out, c);
        }
    }
    out += "\"";
    return out;
}

std::string crash_reason(std::uint64_t task, const std::optional<std::string>& message) {
    std::string reason = "task " + std::to_string(task) + " panicked";
    // With no text message the reason stays "task 7 panicked"; with message hi it becomes: task 7
    // panicked with message "hi".
    if (message) reason += " with message " + quote_panic_message(*message);
    return reason;
}

AppError crashed_error(const std::string& reason) {
    return AppError{"crashed", "That stopped unexpectedly (" + reason + ").", "", false, nullptr};
}

Reply crash_reply(CrashForm form, std::uint64_t task, const PanicInfo& info) {
    switch (form) {
    case CrashForm::plain_sentence:
        return Reply::error_text("That stopped unexpectedly (" + panic_description(info) + ").");
    // Gives the reason alone as text, without the sentence around it.
    case CrashForm::plain_reason: return Reply::error_text(crash_reason(task, info.message));
    case CrashForm::error_record: break;
    }
    // Wraps the reason in the "crashed" error record, so the page receives the same shape as any
    // other failure.
    return Reply::error_value(app_error_to_json(crashed_error(crash_reason(task, info.message))));
}

Reply reply_from(Result<Json> answer) {
    if (!answer) return Reply::error_value(app_error_to_json(answer.error()));
    // A value holding text that isn't valid UTF-8 can't reach the page: answer the writer's error.
    auto text = to_json_compact(*answer);
    // The writer's error text becomes a "json" error record instead of a value.
    if (!text) return Reply::error_value(app_error_to_json(AppError{"json", text.error(), "", false, nullptr}));
    // Hands over text that is already written, so it is not serialized a second time.
    return Reply::raw_json(std::move(*text));
}

JobRunner::~JobRunner() { wait_idle(); }

void JobRunner::start(Shell& shell, CallId id, CrashForm form, std::function<Reply()> body) {
    // Taken before the thread exists, so a start that fails still uses up a number.
    const std::uint64_t task = take_task_number();
    {
        std::lock_guard lock(count_->mutex);
        // Raised before the thread starts, so wait_idle can't see zero while a job is still being
        // launched.
        ++count_->running;
    }
    // Captures the shared count, not this runner, so a thread that finishes late touches only the
    // count it shares.
    auto finished = [count = count_] {
        std::lock_guard lock(count->mutex);
        if (--count->running == 0) count->idle.notify_all();
    };
    try {
        // The shell is captured by reference, so it must outlive every job; the destructor's
        // wait_idle is what keeps jobs from outliving the runner.
        std::thread([&shell, id, form, task, finished, body = std::move(body)]() mutable {
            std::optional<Reply> reply;
            try {
                reply = body();
            } catch (...) {
                auto info = panic_info(std::current_exception());
                // Reports the panic before answering, so this job's answer waits until the report
                // is done.
                report_panic(info, [&shell](const std::string& text) { shell.fatal_message("Zorvane", text); });
                reply = crash_reply(form, task, info);
            }
            // Destroys the body and its captures on this thread, before the count drops, so
            // nothing of the job is left once wait_idle returns.
            body = nullptr;
            // Nothing may escape a job thread; a shell that throws here loses only this answer.
            try {
                shell.answer(id, std::move(*reply));
            } catch (...) {}
            finished();
        }).detach();
    } catch (const std::system_error& e) {
        // Undoes the earlier increment, because no thread will ever call finished.
        finished();
        shell.answer(id, Reply::error_text(std::string("couldn't start a job for this call (") + e.what() + ")"));
    }
}

void JobRunner::wait_idle() {
    std::unique_lock lock(count_->mutex);
    // The predicate is checked under the mutex, so a wakeup that comes before the count reaches
    // zero does not end the wait.
    count_->idle.wait(lock, [this] { return count_->running == 0; });
}

}  // namespace zorvane::shell
