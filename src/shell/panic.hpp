#pragma once
// Panics: internal failures that no command can answer as a result. A panic is an exception of
// type Panic (or any other exception that escapes); every thread and callback boundary of the
// command layer catches it, reports it in a fatal message box and carries on as its caller says.
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace zorvane::shell {

class Panic : public std::exception {
public:
    explicit Panic(std::optional<std::string> message, std::source_location where = std::source_location::current())
        : message_(std::move(message)), where_(where) {}
    const char* what() const noexcept override { return message_ ? message_->c_str() : "panic"; }
    const std::optional<std::string>& message() const { return message_; }
    const std::source_location& where() const { return where_; }

private:
    std::optional<std::string> message_;
    std::source_location where_;
};

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// What a caught panic tells: where it happened and its text message, when it carries one.
struct PanicInfo {
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
    std::optional<std::string> message;
};

// A Panic gives its own place; any other exception is placed at the boundary that caught it, with
// what() as its message for a std::exception and no message otherwise.
PanicInfo panic_info(std::exception_ptr error, std::source_location boundary = std::source_location::current());

// "panicked at {file}:{line}:{column}", then ":\n{message}" when there is a message.
std::string panic_description(const PanicInfo& info);
std::string panic_report_text(const PanicInfo& info, const std::filesystem::path& log);

// Shows a message in an error box with the caption "Zorvane" and returns when it is closed.
using FatalBox = std::function<void(const std::string& text)>;

// Logs "fatal: {message}" and shows the box; neither step's failure stops the other.
void show_fatal(const std::string& message, const FatalBox& box);
// Composes the panic report and shows it with show_fatal. Never ends the process.
void report_panic(const PanicInfo& info, const FatalBox& box);

// The box the process-wide hook uses: the window's once it runs, the start-up one before that.
void set_process_fatal_box(FatalBox box);
void report_panic_to_process_box(const PanicInfo& info);
// Last resort for an exception that escapes a thread nobody guards: report it, then abort.
void install_panic_hook();

}  // namespace zorvane::shell
