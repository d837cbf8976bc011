#pragma once
// app_started: the new version's first process takes the running copy's place (the swap); any other
// start clears partial downloads, repairs an update both processes left halfway, and completes a
// swapped one by removing the replaced executable.
#include <cstdint>
#include <optional>
#include <string>

#include "common/context.hpp"
#include "common/json.hpp"

namespace zorvane {

struct FinishInputs {
    Path exe;                                 // the running executable
    std::optional<std::string> finish_token;  // the token of an accepted "--finish-update" start
    std::string version;                      // this build's
    std::string edition;                      // this build's
    std::uint32_t pid = 0;                    // this process's
};

// Never fails: every failure is folded into the answer or ignored.
Json finish_update_on_start(const AppContext& context, const FinishInputs& inputs);

// The start report for this build; the finish token comes from the start-up routine above.
Json app_started_report(const AppContext& context, const std::optional<std::string>& finish_token);

}  // namespace zorvane
