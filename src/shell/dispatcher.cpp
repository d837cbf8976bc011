#include "shell/dispatcher.hpp"

#include "platform/system.hpp"
#include "shell/command_table.hpp"
#include "shell/panic.hpp"

namespace zorvane::shell {

bool Dispatcher::dispatch(Shell& shell, CallId id, const std::string& name, const Json& args) {
    const Command* command = find_command(name);
    if (!command) return false;

    const ArgReader reader(name, args);
    if (command->runs_on == RunsOn::job) {
        auto body = command->handler(CommandInput{*ops_, shell, reader});
        if (!body) {
            shell.answer(id, Reply::error_text(body.error()));
            return true;
        }
        jobs_.start(shell, id, command->crash, std::move(*body));
        return true;
    }

    // A quick command runs here on the main thread; one that panics is reported, and its call
    // is still answered.
    Reply reply;
    try {
        auto body = command->handler(CommandInput{*ops_, shell, reader});
        reply = body ? (*body)() : Reply::error_text(body.error());
    } catch (...) {
        auto info = panic_info(std::current_exception());
        report_panic(info, [&shell](const std::string& text) { shell.fatal_message("Zorvane", text); });
        reply = crash_reply(command->crash, 0, info);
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
