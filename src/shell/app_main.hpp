#pragma once
// The program's own entry routine. The executable's main hands over to it and ends the process with
// the code it answers (through platform::end_process, so static destructors never run under jobs
// that are still going).
#include <memory>
#include <optional>
#include <string>

#include "shell/operations.hpp"
#include "shell/shell.hpp"

namespace zorvane::shell {

// Starts the program: the finish-update check, the launch line put back, the window configuration
// built on a thread of its own, then the window's event loop. Answers the process's exit code.
int app_main(int argc, char** argv, Frontend& frontend);

// The same with the operations given (tests, and hosts that fake the operations).
int app_main_with(int argc, char** argv, Frontend& frontend, std::unique_ptr<const Operations> ops);

// The token of an accepted "--finish-update" start; none on a plain start (or before app_main set it).
std::optional<std::string> finish_token();

}  // namespace zorvane::shell
