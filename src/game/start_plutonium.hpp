#pragma once
// Starting Plutonium's launcher: through `wine` found on PATH, with the Plutonium folder as its
// working folder, WINEPREFIX set to the prefix that holds that folder (when one does) and without
// Steam's app-id variables, after the start check. The app doesn't wait for the launcher: the
// process is let go and collected without blocking once it ends.
#include <expected>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "game/start_checks.hpp"
#include "platform/process.hpp"

namespace zorvane {

// The launcher start as the start check sees it, and how it runs here. Fails with "start_yourself"
// when there is no `wine` to run it.
struct LauncherCommand {
    Path runner;  // wine
    LauncherStart start;
};
std::expected<LauncherCommand, AppError> launcher_command(const AppContext& ctx,
                                                          const std::optional<std::string>& argument);

// Checks and starts the launcher and answers the child, which the caller must wait for or let go.
std::expected<platform::ProcessId, AppError> spawn_plutonium(const AppContext& ctx,
                                                             const std::optional<std::string>& argument);

// Starts the launcher (Play passes play_address) and lets it go.
std::expected<void, AppError> start_plutonium(const AppContext& ctx, const std::optional<std::string>& argument);
// The launcher without an argument; "start_yourself" with the shorter message for opening it.
std::expected<void, AppError> open_plutonium_launcher(const AppContext& ctx);

}  // namespace zorvane
