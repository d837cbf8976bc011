#include "game/start_plutonium.hpp"

#include <algorithm>

#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "common/text.hpp"
#include "game/plutonium_state.hpp"
#include "game/wine_failure.hpp"
#include "platform/system.hpp"
#include "platform/wine_paths.hpp"

namespace zorvane {

namespace {

// How many of Wine's last lines a failure writes to the app log.
constexpr std::size_t logged_wine_lines = 12;

// Whether Wine runs a program named like Plutonium's launcher, as the process list shows it.
bool launcher_runs() {
    const std::string launcher(plutonium_program_names[0]);
    const auto names = platform::running_process_names();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return text::ascii_lower(name) == launcher; });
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

std::expected<StartedWine, AppError> spawn_plutonium(const AppContext& ctx,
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

    // The program started here is wine itself: the launcher isn't looked at until wine runs.
    auto child = platform::spawn_capturing_output(options, wine_output_kept);
    if (!child) return std::unexpected(wine_not_started_error(command->runner, child.error()));
    return StartedWine{child->pid, std::move(child->output), platform::wine_prefix_of(ctx.plutonium_root)};
}

LauncherWatch::LauncherWatch(const AppContext& ctx, StartedWine wine, std::string tag,
                             std::optional<std::chrono::milliseconds> limit)
    : ctx_(ctx), wine_(std::move(wine)), tag_(std::move(tag)), limit_(limit) {
    if (limit) until_ = platform::clock().steady_now() + *limit;
}

LauncherWatch::~LauncherWatch() {
    if (wine_) platform::release_process(wine_->pid);
}

void LauncherWatch::finish(std::string_view outcome, bool ended) {
    append_log(ctx_, tag_ + ": " + std::string(outcome));
    // An ended child has been collected already.
    if (!ended) platform::release_process(wine_->pid);
    wine_.reset();
}

std::expected<void, AppError> LauncherWatch::look() {
    if (!wine_) return {};
    auto ended = platform::child_exit_status(wine_->pid);
    // What it wrote before it ended is all in the pipe by now.
    wine_->output.read_available();
    if (!ended) {
        // A child this process can no longer ask about tells nothing either way.
        finish("wine can no longer be watched (" + ended.error().text + "); counted as started", true);
        return {};
    }
    if (*ended) {
        const platform::ExitStatus status = **ended;
        if (status.exited && status.code == 0) {
            finish("wine ended with exit status 0", true);
            return {};
        }
        AppError error = wine_failure_error(wine_->output.text(), status, wine_->prefix);
        auto lines = wine_output_lines(wine_->output.text());
        std::erase_if(lines,
                      [](const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; });
        finish("wine " + wine_ended_text(status) + " before Plutonium's launcher ran" +
                   (lines.empty() ? "; it said nothing" : "; its last lines:"),
               true);
        for (std::size_t i = lines.size() > logged_wine_lines ? lines.size() - logged_wine_lines : 0; i < lines.size();
             ++i)
            append_log(ctx_, tag_ + ": wine: " + lines[i]);
        return std::unexpected(std::move(error));
    }
    if (launcher_runs()) {
        finish("Plutonium's launcher runs", false);
        return {};
    }
    if (until_ && platform::clock().steady_now() >= *until_) {
        finish("wine still runs, but Plutonium's launcher hasn't shown after " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*limit_).count()) +
                   " s; counted as started",
               false);
    }
    return {};
}

std::expected<void, AppError> start_plutonium(const AppContext& ctx, const std::optional<std::string>& argument) {
    auto wine = spawn_plutonium(ctx, argument);
    if (!wine) return std::unexpected(wine.error());
    LauncherWatch watch(ctx, std::move(*wine), argument ? "launch" : "open plutonium", launcher_watch_limit);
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
