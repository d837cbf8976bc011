#pragma once
// The one entry of the page's calls: finds the command in the command table by its exact name,
// reads its arguments, and runs it at once on the main thread or as one job.
#include <memory>
#include <string>

#include "shell/async_frame.hpp"
#include "shell/operations.hpp"
#include "shell/shell.hpp"

namespace zorvane::shell {

class Dispatcher {
public:
    explicit Dispatcher(std::unique_ptr<const Operations> ops) : ops_(std::move(ops)) {}

    // Answers true when the name is one of the 27 commands (the call is then answered, now or by
    // its job); false leaves the call unanswered for the caller.
    bool dispatch(Shell& shell, CallId id, const std::string& name, const Json& args);
    // Blocks until no job of this dispatcher runs.
    void wait_idle() { jobs_.wait_idle(); }
    const Operations& operations() const { return *ops_; }

private:
    std::unique_ptr<const Operations> ops_;
    JobRunner jobs_;
};

std::string command_not_found_text(const std::string& name);

// The handler the window calls for each page call: the dispatcher, and "Command {name} not found"
// for a name it doesn't know.
CallHandler make_call_handler(Dispatcher& dispatcher);

// Sends a progress report to the page as "ruel-progress"; every failure is ignored.
void emit_progress(Shell& shell, const Progress& progress);

// After a successful app_update: waits 2.5 s, then asks the shell to end with code 0.
void exit_after_update(Shell& shell);

}  // namespace zorvane::shell
