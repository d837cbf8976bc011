#pragma once
// Starting Plutonium's launcher: through `wine` found on PATH, with the Plutonium folder as its
// working folder, WINEPREFIX set to the prefix that holds that folder (when one does) and without
// Steam's app-id variables, after the start check. The app watches the started `wine` only for a
// moment, for the failure of a launcher Wine can't run; then it is let go and collected without
// blocking once it ends.
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "game/start_checks.hpp"
#include "platform/process.hpp"

namespace zorvane {

// How long a started `wine` is watched, by the platform clock, and how often start_plutonium looks
// at it meanwhile. Wine that can't run the launcher ends well within it.
inline constexpr std::chrono::milliseconds launcher_watch{1500};
inline constexpr std::chrono::milliseconds launcher_watch_poll{50};

// Wine that can't run the launcher (a file that carries the mark but is no Windows program) still
// starts, then ends at once with a failure. The watch tells that apart from a start: a `wine` that
// ended well, or is still running once the moment is over, has started the launcher and is let go
// (also when the watch is dropped before that).
class LauncherWatch {
public:
    explicit LauncherWatch(platform::ProcessId pid);
    LauncherWatch(const LauncherWatch&) = delete;
    LauncherWatch& operator=(const LauncherWatch&) = delete;
    ~LauncherWatch();

    // Looks once: the "launch" error with the reinstall advice when `wine` has ended with a failure.
    // The watch is over after a look that finds it ended, or that comes once the moment is over.
    std::expected<void, AppError> look();
    bool watching() const { return pid_.has_value(); }

private:
    std::optional<platform::ProcessId> pid_;
    std::chrono::steady_clock::time_point until_;
};

// The launcher start as the start check sees it, and how it runs here. Fails with "start_yourself"
// when there is no `wine` to run it.
struct LauncherCommand {
    Path runner;  // wine
    LauncherStart start;
};
std::expected<LauncherCommand, AppError> launcher_command(const AppContext& ctx,
                                                          const std::optional<std::string>& argument);

// Checks and starts the launcher and answers the child, which the caller must watch, wait for or
// let go. A `wine` that can't be run itself is a "launch" error that names Wine.
std::expected<platform::ProcessId, AppError> spawn_plutonium(const AppContext& ctx,
                                                             const std::optional<std::string>& argument);

// Starts the launcher and watches `wine` to the end of the moment, looking every
// launcher_watch_poll.
std::expected<void, AppError> start_plutonium(const AppContext& ctx, const std::optional<std::string>& argument);
// The launcher without an argument; "start_yourself" with the shorter message for opening it.
std::expected<void, AppError> open_plutonium_launcher(const AppContext& ctx);

}  // namespace zorvane
