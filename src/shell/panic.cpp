/*
 * Turns a caught exception into a place and a message, writes the report, logs it and shows it in
 * a fatal box. The process-wide box is kept behind a mutex, so the terminate hook on any thread
 * uses whichever box was set last.
 */
#include "shell/panic.hpp"

#include <cstdlib>
#include <mutex>

#include "common/app_log.hpp"
#include "common/context.hpp"
#include "common/text.hpp"

namespace zorvane::shell {

namespace {

std::mutex box_mutex;
FatalBox process_box;

}  // namespace

void panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

PanicInfo panic_info(std::exception_ptr error, std::source_location boundary) {
    PanicInfo info{boundary.file_name(), boundary.line(), boundary.column(), std::nullopt};
    if (!error) return info;
    try {
        std::rethrow_exception(error);
    } catch (const Panic& p) {
        info.file = p.where().file_name();
        info.line = p.where().line();
        info.column = p.where().column();
        info.message = p.message();
    } catch (const std::exception& e) {
        info.message = e.what();
    } catch (...) {}
    return info;
}

std::string panic_description(const PanicInfo& info) {
    std::string text = "panicked at " + info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
    if (info.message) text += ":\n" + *info.message;
    return text;
}

std::string panic_report_text(const PanicInfo& info, const std::filesystem::path& log) {
    return "Something went wrong and the app has to close: " + panic_description(info) + "\n\nThe app's log is in " +
           text::lossy_utf8(log.string()) + ".";
}

void show_fatal(const std::string& message, const FatalBox& box) {
    try {
        append_log(default_context(), "fatal: " + message);
    } catch (...) {}
    if (!box) return;
    try {
        box(message);
    } catch (...) {}
}

void report_panic(const PanicInfo& info, const FatalBox& box) {
    std::filesystem::path log;
    try {
        log = log_path(default_context());
    } catch (...) {}
    show_fatal(panic_report_text(info, log), box);
}

void set_process_fatal_box(FatalBox box) {
    std::lock_guard lock(box_mutex);
    process_box = std::move(box);
}

void report_panic_to_process_box(const PanicInfo& info) {
    FatalBox box;
    {
        std::lock_guard lock(box_mutex);
        // The box is copied under the lock and called outside it: a box blocks until it is closed,
        // and holding the lock that long would stall every setter.
        box = process_box;
    }
    report_panic(info, box);
}

void install_panic_hook() {
    std::set_terminate([] {
        // Terminate with no active exception gives a null pointer, so the report names this hook's
        // place and carries no message.
        report_panic_to_process_box(panic_info(std::current_exception()));
        std::abort();
    });
}

}  // namespace zorvane::shell
