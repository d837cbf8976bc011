#pragma once
// app_update: download and check the new version, record the update, start the new version with a
// one-time token, then watch it take this copy's place; roll back when it doesn't.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_local.hpp"
#include "platform/process.hpp"
#include "selfupdate/build.hpp"
#include "selfupdate/copy_kind.hpp"
#include "selfupdate/download.hpp"
#include "selfupdate/start_check.hpp"

namespace zorvane {

struct WatchTimings {
    std::chrono::milliseconds poll{250};
    // How long the new version must stay up after its swap.
    std::chrono::milliseconds stay_up{10'000};
    // How long the new version may take to swap.
    std::chrono::milliseconds swap_limit{90'000};
};

struct UpdateRun {
    RunningCopy copy;
    std::string feed_address;
    std::string system;
    UpdateBuild build;
    OwnUpdateStartCheck start_check;
    WatchTimings timings;
};

Result<Json> apply_update(const AppContext& context, const UpdateRun& run, const ProgressFn& progress);

// The app_update command for this build, with the start check the caller wires in.
Result<Json> run_app_update(const AppContext& context, const ProgressFn& progress,
                            const OwnUpdateStartCheck& start_check);

// Whether a probe file could be made in the folder.
bool folder_write_test(const Path& folder);
// 32 lower-case hexadecimal digits from the system's random source.
std::expected<std::string, platform::IoError> make_update_token();
// Starts the program in a session of its own, in the folder given.
std::expected<platform::ProcessId, platform::IoError> spawn_detached(const Path& program,
                                                                     const std::vector<std::string>& args,
                                                                     const std::optional<Path>& folder);
// Undoes a start that failed: kills the child when one is given, puts the old version back when it
// can, removes the checked download, marks the record "failed" and answers "new_didnt_start" with
// a sentence that says what the files are now.
AppError roll_back_failed_start(const AppContext& context, const std::string& reason,
                                std::optional<platform::ProcessId> child, const State& record);
// "exit code: 3", "exit code: 0xc0000005", "signal: 9".
std::string exit_status_text(const platform::ExitStatus& status);

}  // namespace zorvane
