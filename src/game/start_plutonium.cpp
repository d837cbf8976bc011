#include "game/start_plutonium.hpp"

#include <cerrno>

#include "common/file_utils.hpp"
#include "common/hosts.hpp"
#include "game/plutonium_state.hpp"
#include "platform/system.hpp"
#include "platform/wine_paths.hpp"

namespace zorvane {

namespace {

AppError launcher_not_runnable() {
    return app_error("launch",
                     "Couldn't start Plutonium: its launcher (bin/plutonium-launcher-win32.exe in your Plutonium "
                     "folder) isn't a program Windows can run, so it may be damaged. Install Plutonium again from " +
                         std::string(hosts::client_site) + ".");
}

}  // namespace

std::expected<LauncherCommand, AppError> launcher_command(const AppContext& ctx,
                                                          const std::optional<std::string>& argument) {
    auto runner = launcher_runner();
    if (!runner) {
        return std::unexpected(app_error("start_yourself",
                                         "Start Plutonium the way you usually do (Steam, Lutris, "
                                         "Bottles…) and choose Black Ops II Zombies: it opens with " +
                                             ctx.edition().name + " loaded."));
    }
    LauncherCommand command;
    command.runner = *runner;
    LauncherStart& start = command.start;
    start.program = launcher_path(ctx);
    start.bin_folder = ctx.plutonium_root / "bin";
    if (argument) start.args.push_back(*argument);

    const std::string launcher_text = os_text_lossy(start.program);
    start.command_line = {os_text_lossy(*runner), launcher_text};
    start.command_line.insert(start.command_line.end(), start.args.begin(), start.args.end());
    if (std::find(start.command_line.begin(), start.command_line.end(), launcher_text) == start.command_line.end()) {
        return std::unexpected(app_refusal("not_plutonium",
                                           "The app starts only Plutonium's own programs, and this start didn't run "
                                           "Plutonium's launcher, so nothing was started.",
                                           "Choose your Plutonium folder again on This app."));
    }
    // A Plutonium kept in a prefix of its own (Lutris, Bottles) runs there, not in ~/.wine.
    if (auto prefix = platform::enclosing_wine_prefix(ctx.plutonium_root))
        start.env.emplace_back("WINEPREFIX", prefix->native());
    if (auto game = plutonium_t6_path(ctx)) start.game_folder = game->path;
    return command;
}

std::expected<platform::ProcessId, AppError> spawn_plutonium(const AppContext& ctx,
                                                             const std::optional<std::string>& argument) {
    auto command = launcher_command(ctx, argument);
    if (!command) return std::unexpected(command.error());
    if (auto checked = check_plutonium_start(command->start); !checked) return std::unexpected(checked.error());

    platform::SpawnOptions options;
    options.program = command->runner.native();
    options.args.push_back(command->start.program.native());
    options.args.insert(options.args.end(), command->start.args.begin(), command->start.args.end());
    options.working_folder = ctx.plutonium_root;
    // Steam's app ids would make the launcher hand the game to Steam; everything else passes on
    // unchanged, except what the start sets.
    for (std::string_view variable : steam_app_id_variables) options.env_changes.emplace_back(variable, std::nullopt);
    for (const auto& [name, value] : command->start.env) options.env_changes.emplace_back(name, value);

    auto pid = platform::spawn_process(options);
    if (!pid) {
        // The program started here is wine itself: the launcher isn't looked at until wine runs.
        if (pid.error().code == ENOEXEC) {
            AppError error = io_app_error(
                "launch", "Couldn't start Plutonium: Wine (" + os_text_lossy(command->runner) + ") couldn't be started",
                pid.error());
            error.message += " Install Wine again, or open Plutonium the way you usually do (Steam, Lutris, Bottles…).";
            return std::unexpected(std::move(error));
        }
        return std::unexpected(io_app_error("launch", "Couldn't start Plutonium", pid.error()));
    }
    return *pid;
}

LauncherWatch::LauncherWatch(platform::ProcessId pid)
    : pid_(pid), until_(platform::clock().steady_now() + launcher_watch) {}

LauncherWatch::~LauncherWatch() {
    if (pid_) platform::release_process(*pid_);
}

std::expected<void, AppError> LauncherWatch::look() {
    if (!pid_) return {};
    auto ended = platform::child_exit_status(*pid_);
    if (!ended || *ended) {
        // A child this process can no longer ask about tells nothing either way.
        const bool failed = ended && !((*ended)->exited && (*ended)->code == 0);
        pid_.reset();
        if (failed) return std::unexpected(launcher_not_runnable());
        return {};
    }
    if (platform::clock().steady_now() >= until_) {
        platform::release_process(*pid_);
        pid_.reset();
    }
    return {};
}

std::expected<void, AppError> start_plutonium(const AppContext& ctx, const std::optional<std::string>& argument) {
    auto pid = spawn_plutonium(ctx, argument);
    if (!pid) return std::unexpected(pid.error());
    LauncherWatch watch(*pid);
    for (;;) {
        if (auto seen = watch.look(); !seen || !watch.watching()) return seen;
        platform::sleep_for(launcher_watch_poll);
    }
}

std::expected<void, AppError> open_plutonium_launcher(const AppContext& ctx) {
    auto started = start_plutonium(ctx, std::nullopt);
    if (!started && started.error().code == "start_yourself")
        return std::unexpected(
            app_error("start_yourself", "Open Plutonium the way you usually do (Steam, Lutris, Bottles…)."));
    return started;
}

}  // namespace zorvane
