#pragma once
// What the command layer needs of the window it runs in. The GTK window implements it; tests and
// the command host implement it with fakes. The dispatcher never touches GTK.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace zorvane::shell {

using CallId = std::uint64_t;

// One answer to one page call: ok=false rejects the page's promise with the body as the error
// value. The body is compact JSON text, written once by whoever made the reply (a job on its own
// thread), so the main thread only passes it on.
struct Reply {
    bool ok = true;
    std::string json = "null";

    // A value that can't be written (a text that isn't UTF-8) answers the writer's error text.
    static Reply value_of(const Json& value);
    static Reply error_value(const Json& value);
    // Text that is JSON already.
    static Reply raw_json(std::string text) { return Reply{true, std::move(text)}; }
    // A plain-text error; bytes that aren't UTF-8 are shown as U+FFFD.
    static Reply error_text(std::string_view text);
};

class Shell {
public:
    virtual ~Shell() = default;

    // Any thread. Answers and events are delivered to the page in the order they were handed over,
    // so a job's progress events always arrive before its answer.
    virtual void answer(CallId id, Reply reply) = 0;
    // Any thread. payload_json is the event's payload as compact JSON text.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
    // Any thread. Ends the event loop and the process with the code.
    virtual void request_exit(int code) = 0;
    // Any thread. Shows an error message box and blocks the calling thread until it is closed.
    virtual void fatal_message(const std::string& title, const std::string& text) = 0;
    // Any thread. Puts text on the clipboard; false when there is no clipboard. Called from another
    // thread, it waits until the main thread has done it (false when the window has closed).
    virtual bool set_clipboard(const std::string& text) = 0;
    // Any thread. Shows the file selected in the desktop's file manager; an error text on failure.
    virtual std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file) = 0;
};

}  // namespace zorvane::shell

namespace zorvane::shell {

// Called on the main thread for each call of the page: the command's name and its arguments object.
using CallHandler = std::function<void(Shell& shell, CallId id, const std::string& name, const Json& args)>;

// What the start-up routine needs of the window system. The GTK front end implements it; tests use fakes.
class Frontend {
public:
    virtual ~Frontend() = default;
    // Builds the window configuration (page assets, policy, identity). Runs on a thread of its own;
    // throws when it cannot be built.
    virtual void make_config() = 0;
    // Builds the window "main" with the page and runs the event loop until it ends, handing every page
    // call to on_call. Answers the exit code (0 when the window closed, or the code of request_exit),
    // or an error text when the window could not be built.
    virtual std::expected<int, std::string> run(CallHandler on_call) = 0;
    // Shows a fatal error message box with no window behind it (or prints it when there is no display).
    virtual void fatal_message(const std::string& title, const std::string& text) = 0;
};

}  // namespace zorvane::shell
