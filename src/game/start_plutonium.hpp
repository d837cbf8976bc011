#pragma once
// Starting Plutonium's launcher: through `wine` found on PATH, with the Plutonium folder as its
// working folder, WINEPREFIX set to the prefix that holds that folder (when one does) and without
// Steam's app-id variables, after the start check. The started `wine` is watched until it is known
// whether it runs the launcher (a cold Wine takes seconds to start, or to fail), with what it
// writes kept for the player's answer and the log; then it is let go and collected without
// blocking once it ends.
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "game/start_checks.hpp"
#include "platform/process.hpp"

namespace zorvane {

// Opening Plutonium gives up watching after launcher_watch_limit by the platform clock (and counts
// the start as made), looking every launcher_watch_poll; Play watches as long as it waits. Of what
// `wine` writes, the newest wine_output_kept bytes are kept.
inline constexpr std::chrono::milliseconds launcher_watch_limit{60'000};
inline constexpr std::chrono::milliseconds launcher_watch_poll{250};
inline constexpr std::size_t wine_output_kept = 16 * 1024;

// A started `wine`: its process, what it writes, and the prefix it runs in when that is known.
struct StartedWine {
    platform::ProcessId pid = 0;
    platform::ChildOutput output;
    std::optional<Path> prefix;
};

// Watches a started `wine` until the outcome is known. The start has worked once a process named
// after the launcher runs (Wine names a Windows program's process after it) or `wine` has ended
// with status 0; it has failed when `wine` ends with another status first. Each outcome goes to
// the app log under `tag`, a failure with Wine's status and last lines. Once the watch is over (or
// dropped), `wine` is let go and its output no longer read.
class LauncherWatch {
public:
    // With a limit, a watch still going once it has passed is over and counts as a start.
    LauncherWatch(const AppContext& ctx, StartedWine wine, std::string tag,
                  std::optional<std::chrono::milliseconds> limit);
    LauncherWatch(const LauncherWatch&) = delete;
    LauncherWatch& operator=(const LauncherWatch&) = delete;
    ~LauncherWatch();

    // Looks once: the "launch" error, in Wine's words and with advice for its cause, when `wine`
    // has ended with a failure.
    std::expected<void, AppError> look();
    bool watching() const { return wine_.has_value(); }

private:
    // Logs the outcome and lets `wine` go (ended: it has been collected).
    void finish(std::string_view outcome, bool ended);

    const AppContext& ctx_;
    std::optional<StartedWine> wine_;
    std::string tag_;
    std::optional<std::chrono::milliseconds> limit_;
    std::optional<std::chrono::steady_clock::time_point> until_;
};

// The launcher start as the start check sees it, and how it runs here. Fails with "start_yourself"
// when there is no `wine` to run it.
struct LauncherCommand {
    Path runner;  // wine
    LauncherStart start;
};
std::expected<LauncherCommand, AppError> launcher_command(const AppContext& ctx,
                                                          const std::optional<std::string>& argument);

// Checks and starts the launcher and answers the started `wine`, which the caller must watch or
// let go. A `wine` that can't be run itself is a "launch" error that says so.
std::expected<StartedWine, AppError> spawn_plutonium(const AppContext& ctx, const std::optional<std::string>& argument);

// Starts the launcher and watches `wine` until the outcome is known or launcher_watch_limit has
// passed, looking every launcher_watch_poll.
std::expected<void, AppError> start_plutonium(const AppContext& ctx, const std::optional<std::string>& argument);
// The launcher without an argument; "start_yourself" with the shorter message for opening it.
std::expected<void, AppError> open_plutonium_launcher(const AppContext& ctx);

}  // namespace zorvane
