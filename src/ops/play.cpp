/*
 * Play runs under the busy guard and first checks, in this order: online play, that Plutonium is
 * installed and signed in, that the mod is installed, that the game isn't running, and the mod's
 * files (not for a developer's copy). It then sets the launch line and either starts Plutonium
 * with a LauncherWatch or waits for the player to start it, and wait_for_game polls for the stop
 * marker or the game. Once set_launch_line has succeeded, every way out calls restore_launch_line.
 * closing_message turns the WaitResult into the player's sentence.
 */
#include "ops/play.hpp"

#include <optional>
#include <string>

#include "common/app_log.hpp"
#include "common/hosts.hpp"
#include "game/guard_scan.hpp"
#include "game/launch_line.hpp"
#include "game/plutonium_state.hpp"
#include "game/start_checks.hpp"
#include "game/start_plutonium.hpp"
#include "modfiles/files_check.hpp"
#include "modfiles/installed.hpp"
#include "modfiles/walks.hpp"
#include "ops/busy_guard.hpp"
#include "ops/game_settings.hpp"
#include "ops/install.hpp"
#include "ops/mod_card.hpp"
#include "ops/wait_markers.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

// Both false means the longest wait ran out. wait_for_game never returns both true.
struct WaitResult {
    bool started = false;
    bool stopped = false;
};

// Looks once a second for the stop marker and for the game, until the longest wait has passed;
// while the started `wine` is watched, first at `wine`, which may fail at any moment until it runs
// the launcher (a cold Wine takes seconds to).
Result<WaitResult> wait_for_game(const AppContext& ctx, std::chrono::milliseconds longest_wait,
                                 const ProgressFn& progress, LauncherWatch* watch) {
    const Path stop = launch_stop_path(ctx);
    auto& clock = platform::clock();
    const auto start = clock.steady_now();
    // The sleep comes before each look, so the first look is one play_poll in. A 180 s wait with a
    // 1 s poll gives about 180 looks, and the last can end slightly past the limit.
    while (clock.steady_now() - start < longest_wait) {
        platform::sleep_for(play_poll);
        if (watch) {
            // A failed look at the watched `wine` ends the wait with its error, and play_mod then
            // restores the launch line.
            if (auto seen = watch->look(); !seen) return std::unexpected(seen.error());
        }
        // The stop marker is checked before the game, so it wins when both are seen. Deleting it
        // keeps it from ending a later wait.
        if (marker_present(stop)) {
            delete_marker(stop);
            return WaitResult{false, true};
        }
        if (is_game_running(ctx)) {
            report_progress(
                progress, progress_event("launch", "Black Ops II is starting with " + ctx.edition().name + ".", 1, 2));
            // Stays play_after_start (20 s) after the game is seen, so play_mod puts the launch
            // line back only after that delay.
            platform::sleep_for(play_after_start);
            return WaitResult{true, false};
        }
    }
    return WaitResult{};
}

// Cases in order: started, stopped, then a time-out, which is worded by the button label.
std::string closing_message(const AppContext& ctx, const WaitResult& waited, const std::string& label,
                            std::chrono::milliseconds longest_wait) {
    const std::string& name = ctx.edition().name;
    if (waited.started) return "Black Ops II Zombies is starting with " + name + " loaded.";
    if (waited.stopped) {
        return "Stopped waiting. " + name +
               " is no longer set to load, so Plutonium starts plain Black Ops II Zombies until you press " + label +
               " again.";
    }
    // With the "Play" label, a time-out is told as the game not starting. Any other label gets the
    // sentence naming the minutes waited.
    if (label == "Play") {
        return "Black Ops II didn't start. If Plutonium asked you to sign in or update, finish that and press Play "
               "again.";
    }
    return "Plutonium wasn't started within " + std::to_string(wait_minutes(longest_wait)) + " minutes, so " + name +
           " is set back to normal. Press " + label + " again when you are about to start it.";
}

}  // namespace

// Truncates to whole seconds, then adds 59 before the integer division to round up: 180999 ms
// gives 180 s and (180+59)/60 = 3, 181 s gives 4, and 0 gives 0.
long long wait_minutes(std::chrono::milliseconds wait) {
    return (std::chrono::duration_cast<std::chrono::seconds>(wait).count() + 59) / 60;
}

Result<PlayOutcome> play_mod(const AppContext& ctx, std::chrono::milliseconds longest_wait,
                             const ProgressFn& progress) {
    const Edition& edition = ctx.edition();
    const std::string& name = edition.name;
    auto guard = busy_guard(ctx, activity_getting_ready_to_play, std::string(stop_waiting_label));
    if (!guard) return std::unexpected(guard.error());

    if (auto online = guard_online_play_ok(ctx); !online) return std::unexpected(online.error());
    // Taken before the checks so their messages name the button the player pressed.
    const std::string label = play_label(ctx);
    // A marker left from an earlier wait must not end this one.
    delete_marker(launch_stop_path(ctx));

    const PlutoniumState plutonium = plutonium_state(ctx);
    if (!plutonium.installed) {
        return std::unexpected(app_error(
            "plutonium_missing",
            "Plutonium isn't installed. Get it free from " + std::string(hosts::client_site) + ", then come back."));
    }
    if (!plutonium.signed_in) {
        return std::unexpected(app_error("not_signed_in",
                                         "You're not signed in to Plutonium. Open Plutonium, sign in, "
                                         "then press " +
                                             label + " again."));
    }

    const Path mod_folder = mod_folder_path(ctx);
    const auto version = installed_version(ctx.app_home, edition.id, mod_folder, name);
    if (!version) {
        return std::unexpected(app_error("not_installed", name + " isn't installed yet. Press Install first."));
    }
    // Without this, the first poll would see the running game and report a start that Play didn't
    // cause.
    if (is_game_running(ctx)) {
        return std::unexpected(app_error("game_running",
                                         "Black Ops II is already running. Switch to it, or close it "
                                         "and press " +
                                             label + " again."));
    }

    // A developer's copy is theirs to break: neither its files nor its settings are judged.
    const bool developer = !dev_menu_scripts(mod_folder).empty();
    // A failed quick_check doesn't block Play. Only a finished check that reports an unfinished
    // placing, missing files or changed files does.
    if (auto check = quick_check(ctx.app_home, edition.id, mod_folder, *version);
        !developer && check && (check->unfinished || !check->missing.empty() || !check->changed.empty())) {
        return std::unexpected(app_error(
            "files_changed", files_phrase(name, *check) + " The game could break like this: press Repair first, or "
                                                          "Update when a newer version is out (either downloads only "
                                                          "what's wrong)."));
    }

    PlayOutcome outcome;
    // If apply_game_settings gives nothing, outcome.settings stays empty and Play goes on.
    if (edition.id == "ruel" && !developer) {
        if (auto settings = apply_game_settings(ctx)) outcome.settings = std::move(*settings);
    }

    // A failure here returns without calling restore_launch_line.
    if (auto set = set_launch_line(ctx); !set) return std::unexpected(set.error());
    remember_plutonium_folder(ctx);

    // Play's own looks for the game watch the started `wine` too, as long as Play waits.
    std::optional<LauncherWatch> watch;
    if (auto started = spawn_plutonium(ctx, std::string(play_address))) {
        watch.emplace(ctx, std::move(*started), "launch", std::nullopt);
        append_log(ctx, "launch: launcher started");
        const std::string text =
            "Starting Plutonium. If it asks you to sign in or update, do that; the game opens "
            "with " +
            name + " loaded.";
        report_progress(progress, progress_event("launch", text, 0, 0));
    } else if (started.error().code == "start_yourself") {
        append_log(ctx, "launch: waiting for the player to start Plutonium");
        report_progress(progress, progress_event("launch", started.error().message, 0, 0));
    } else {
        (void)restore_launch_line(ctx);
        return std::unexpected(started.error());
    }

    const auto waited = wait_for_game(ctx, longest_wait, progress, watch ? &*watch : nullptr);
    if (!waited) {
        (void)restore_launch_line(ctx);
        return std::unexpected(waited.error());
    }
    // On the normal path, a failed restore turns the result into an error even when the game
    // started.
    if (auto restored = restore_launch_line(ctx); !restored) return std::unexpected(restored.error());
    append_log(ctx, std::string("launch: game started ") + (waited->started ? "true" : "false") + ", stopped " +
                        (waited->stopped ? "true" : "false") + ", launch line put back");

    outcome.started = waited->started;
    outcome.stopped = waited->stopped;
    outcome.message = closing_message(ctx, *waited, label, longest_wait);
    return outcome;
}

}  // namespace zorvane
