#pragma once
// Starting the asynchronous commands; used by the dispatcher only.
#include <string>

#include "shell/args.hpp"
#include "shell/async_frame.hpp"
#include "shell/operations.hpp"

namespace zorvane::shell {

struct AsyncCall {
    const Operations& ops;
    JobRunner& jobs;
    Shell& shell;
    CallId id;
    const std::string& name;
    const ArgReader& args;
};

// Each answers false when the name is not one of its commands; otherwise the call is answered
// (at once for a bad argument, else by the job it started).
bool start_mod_command(const AsyncCall& call);
bool start_app_command(const AsyncCall& call);

}  // namespace zorvane::shell
