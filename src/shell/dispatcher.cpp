#include "shell/dispatcher.hpp"

#include "platform/system.hpp"
#include "shell/command_table.hpp"
#include "shell/panic.hpp"

namespace zorvane::shell {

bool Dispatcher::dispatch(Shell& shell, CallId id, const std::string& name, const Json& args) {
    const Command* command = find_command(name);
    if (!command) return false;

    const ArgReader reader(name, args);
    // The arguments are read here on the main thread, and a quick command runs here too; a panic in
    // either is reported, and the call is still answered. A job command's body runs on its own thread.
    const bool job = command->runs_on == RunsOn::job;
    CommandBody job_body;
    Reply reply;
    try {
        auto body = command->handler(CommandInput{*ops_, shell, reader});
        if (!body) reply = Reply::error_text(body.error());
        else if (job) job_body = std::move(*body);
        else reply = (*body)();
    } catch (...) {
        auto info = panic_info(std::current_exception());
        report_panic(info, [&shell](const std::string& text) { shell.fatal_message("Zorvane", text); });
        reply = crash_reply(command->crash, job ? take_task_number() : 0, info);
    }
    if (job_body) {
        jobs_.start(shell, id, command->crash, std::move(job_body));
        return true;
    }
    shell.answer(id, std::move(reply));
    return true;
}

std::string command_not_found_text(const std::string& name) { return "Command " + name + " not found"; }

CallHandler make_call_handler(Dispatcher& dispatcher) {
    return [&dispatcher](Shell& shell, CallId id, const std::string& name, const Json& args) {
        if (!dispatcher.dispatch(shell, id, name, args))
            shell.answer(id, Reply::error_text(command_not_found_text(name)));
    };
}

void emit_progress(Shell& shell, const Progress& progress) {
    try {
        const auto payload = progress_payload("ruel-progress", progress);
        shell.emit(payload.event, payload.json);
    } catch (...) {}
}

void exit_after_update(Shell& shell) {
    platform::sleep_for(std::chrono::milliseconds(2500));
    shell.request_exit(0);
}

}  // namespace zorvane::shell
