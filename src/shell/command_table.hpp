#pragma once
// The page's 27 commands: the one list of them, with where each runs, how a crash is answered and
// its handler. A handler reads the call's arguments (an argument error refuses the call before
// anything runs) and answers the body that calls the command's operation. Where a command runs and
// the form of its answer are separate: a body that may wait runs as a job whatever its answer's
// form, and the crash form follows the answer's form (open_plutonium runs as a job and answers
// like the quick commands, a text or a plain error sentence).
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "shell/args.hpp"
#include "shell/async_frame.hpp"
#include "shell/operations.hpp"
#include "shell/shell.hpp"

namespace zorvane::shell {

enum class RunsOn { main_thread, job };

// What a handler may use: the operations, the shell the call came from, and the call's arguments.
struct CommandInput {
    const Operations& ops;
    Shell& shell;
    const ArgReader& args;
};

// The command's work, with its arguments read: run at once on the main thread (only short work,
// never a wait), or as one job.
using CommandBody = std::function<Reply()>;
using CommandHandler = std::expected<CommandBody, std::string> (*)(const CommandInput& input);

struct Command {
    std::string_view name;
    RunsOn runs_on;
    CrashForm crash;
    CommandHandler handler;
};

std::span<const Command> command_table();

// The command of that exact name (case and spaces count), or none.
const Command* find_command(std::string_view name);

}  // namespace zorvane::shell
