/*
 * Decides whether an install can run now or must first wait for Plutonium. install_or_wait takes
 * the busy guard. When Plutonium is present, or its folder was named rather than looked up, it
 * hands straight to install_core. Otherwise it downloads the whole release into the app folder's
 * staging area, sets the waiting marker and busy activity, and polls through wait_for_plutonium.
 * That wait checks a stop marker between looks, and Plutonium counts as arrived only once a fresh
 * context finds it and its launcher holds still over the settle time; an empty mod folder then
 * gets the downloaded version installed with that context.
 */
#include "ops/install_wait.hpp"

#include <algorithm>
#include <numeric>

#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "common/hosts.hpp"
#include "game/bo2_search.hpp"
#include "game/plutonium_state.hpp"
#include "modfiles/download_job.hpp"
#include "ops/busy_guard.hpp"
#include "ops/install.hpp"
#include "ops/mod_names.hpp"
#include "ops/wait_markers.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

// How the wait ended; install_or_wait gives each ending its own answer.
enum class WaitEnd { arrived, stopped, timed_out };

// The launcher's size and modification time, compared across the settle time to tell whether the
// launcher is still being written.
struct LauncherStamp {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const LauncherStamp&) const = default;
};

// Nothing when the launcher's metadata can't be read, which plutonium_arrived treats as not
// arrived yet.
std::optional<LauncherStamp> launcher_stamp(const AppContext& ctx) {
    auto meta = platform::metadata(launcher_path(ctx));
    if (!meta) return std::nullopt;
    return LauncherStamp{meta->size, meta->modified_ns};
}

// Plutonium counts as arrived once the looked-up folder holds it and its launcher has stopped
// changing: an installer still writing it would otherwise be raced.
std::optional<AppContext> plutonium_arrived(const AppContext& ctx) {
    // A new context with the Plutonium folder looked up again, because the one passed in was made
    // before Plutonium was there; the app folder stays the same.
    AppContext fresh = resolve_context(std::nullopt, ctx.app_home);
    if (!is_plutonium_folder(fresh.plutonium_root)) return std::nullopt;
    const auto before = launcher_stamp(fresh);
    platform::sleep_for(launcher_settle_time);
    const auto after = launcher_stamp(fresh);
    // A launcher that vanished or changed during the pause means not yet. Each look therefore
    // takes at least launcher_settle_time (2 s).
    if (!before || !after || *before != *after) return std::nullopt;
    return fresh;
}

// Waits in cycles for the stop marker or for Plutonium; `arrived` gets the context that found it.
WaitEnd wait_for_plutonium(const AppContext& ctx, std::chrono::milliseconds longest_wait, const std::string& message,
                           const ProgressFn& progress, std::optional<AppContext>& arrived) {
    const Path stop = install_stop_path(ctx);
    // A longest wait shorter than one cycle gets a cycle of its own length, so the first look
    // isn't pushed past the limit.
    const auto cycle = std::min(longest_wait, plutonium_look_cycle);
    auto& clock = platform::clock();
    const auto start = clock.steady_now();
    for (;;) {
        // The limit is checked only between cycles, so the wait can run past it by up to a cycle
        // plus the settle time. With longest_wait at 5 s, cycles start at about 0 s and 4 s (2 s
        // of polling plus 2 s of settling each), and this check ends the wait at about 8 s. A zero
        // wait ends here before any look.
        if (clock.steady_now() - start >= longest_wait) return WaitEnd::timed_out;
        report_progress(progress, progress_with_doing(progress_event("wait", message, 0, 0), "Waiting for Plutonium"));
        const auto cycle_began = clock.steady_now();
        while (clock.steady_now() - cycle_began < cycle) {
            // The stop marker is polled every install_stop_poll (200 ms). It is not seen while a
            // look is settling.
            if (marker_present(stop)) return WaitEnd::stopped;
            platform::sleep_for(install_stop_poll);
        }
        // The result is stored even when it is empty; only a found context ends the wait.
        if ((arrived = plutonium_arrived(ctx))) return WaitEnd::arrived;
    }
}

}  // namespace

// Reports the operation as done (step 1 of 1) before answering, so progress ends even though
// nothing was put in place.
InstallOutcome waiting_install_outcome(const ProgressFn& progress, const Record& release, const FetchStats& fetch,
                                       bool waiting, std::string message) {
    report_progress(progress, progress_event("done", message, 1, 1));
    InstallOutcome outcome;
    outcome.waiting_for_plutonium = waiting;
    outcome.version = release.version;
    // Counts every file of the release, not only the ones fetched.
    outcome.total_files = release.files.size();
    outcome.fetch = fetch;
    outcome.message = std::move(message);
    return outcome;
}

// The recursion stops at the first entry that isn't a folder.
bool folder_holds_files(const Path& folder) {
    auto entries = platform::list_folder(folder);
    // A folder that can't be listed counts as holding nothing.
    if (!entries) return false;
    for (const auto& entry : *entries) {
        // symlink_metadata doesn't follow links, so a link counts as a file and is never descended
        // into. Entries whose metadata can't be read are skipped.
        auto meta = platform::symlink_metadata(entry.path);
        if (!meta) continue;
        if (!meta->is_folder()) return true;
        if (folder_holds_files(entry.path)) return true;
    }
    return false;
}

Result<InstallOutcome> install_or_wait(const AppContext& ctx, const std::optional<std::string>& version,
                                       const std::vector<Path>& extra_sources, std::chrono::milliseconds longest_wait,
                                       const std::function<void()>& open_site, const ProgressFn& progress) {
    const Edition& edition = ctx.edition();
    const std::string& name = edition.name;
    // Held for the whole operation, the wait included; install_core takes no guard of its own.
    auto guard = busy_guard(ctx, activity_putting_files(name), std::nullopt);
    if (!guard) return std::unexpected(guard.error());

    // Only a looked-up folder that doesn't hold Plutonium leads to the wait. A named folder goes
    // to install_core as it is.
    if (is_plutonium_folder(ctx.plutonium_root) || !ctx.plutonium_looked_up) {
        return install_core(ctx, version, progress, extra_sources);
    }

    if (open_site) open_site();
    report_progress(progress, progress_event("check", "Asking the releases page for the newest version", 0, 0));
    auto decided = decide_release(edition, version);
    if (!decided) return std::unexpected(decided.error());
    const Record& release = *decided;

    const Path staging = staging_folder(ctx, release.version);
    if (auto made = platform::create_folders(ctx.app_home); !made) {
        return std::unexpected(io_app_error("app_folder", "Couldn't make the app's own folder", made.error()));
    }
    reuse_old_downloads(ctx, release);

    // Every release file is listed, indices 0 to n-1 (three files give 0, 1, 2), since there is no
    // mod folder yet to compare against.
    std::vector<std::size_t> fetch_list(release.files.size());
    std::iota(fetch_list.begin(), fetch_list.end(), std::size_t{0});
    // Space is checked on the app folder's drive, which holds staging. reuse_old_downloads has
    // already run, so shared files count as staged.
    if (auto refused = disk_full_refusal(ctx, release, fetch_list, ctx.app_home)) return std::unexpected(*refused);

    auto fetched = download_job(staging, release, fetch_list, {}, progress);
    if (!fetched) return std::unexpected(fetched.error());
    const FetchStats& fetch = *fetched;
    append_log(ctx, "install " + edition.id + " " + release.version + " before Plutonium: downloaded " +
                        std::to_string(fetch.downloaded_files) + " files (" + std::to_string(fetch.downloaded_bytes) +
                        " bytes), resumed " + std::to_string(fetch.resumed_files) + ", into the app's folder");

    const std::string short_name = mod_short_name(edition);
    std::string hint;
    // The hint names a Black Ops II folder that was found, or says why Plutonium can't be given
    // it.
    if (auto bo2 = first_bo2_folder_for_plutonium(ctx.plutonium_root)) {
        hint = bo2->nameable ? " When Plutonium asks for your Black Ops II folder, it is " + bo2->folder + "."
                             : " " + unnameable_folder_text(bo2->folder);
    }
    const std::string message = "Downloaded and checked. Now get Plutonium from " + std::string(hosts::client_site) +
                                " and sign in: " + short_name + " goes into Plutonium by itself once it's there." +
                                hint;

    const Path waiting_marker = install_waiting_path(ctx);
    const Path stop_marker = install_stop_path(ctx);
    // A stop marker left by an earlier wait is removed first, or this wait would end at its first
    // poll. The waiting marker may fail to be created without stopping the wait.
    delete_marker(stop_marker);
    (void)create_marker(waiting_marker);
    // The activity switches to waiting with a stop label. After the wait it goes back to putting
    // files, whatever the ending.
    set_busy_activity(ctx, activity_waiting_for_plutonium, std::string(stop_waiting_label));

    std::optional<AppContext> arrived;
    const WaitEnd end = wait_for_plutonium(ctx, longest_wait, message, progress, arrived);

    delete_marker(waiting_marker);
    delete_marker(stop_marker);
    set_busy_activity(ctx, activity_putting_files(name), std::nullopt);

    const std::string named = name + " " + release.version;
    switch (end) {
    case WaitEnd::arrived: {
        // Set here: wait_for_plutonium returns arrived only after storing a found context.
        const std::string folder = os_text_lossy(arrived->plutonium_root);
        // A mod folder that already holds files is left untouched. An empty or unlistable one gets
        // the install.
        if (!folder_holds_files(mod_folder_path(*arrived))) {
            append_log(ctx, "install " + edition.id + ": Plutonium is there now (" + folder + "); putting " +
                                release.version + " in place");
            report_progress(progress,
                            progress_event("apply", "Plutonium is there. Putting " + short_name + " in place", 0, 0));
            // Pinning the downloaded version keeps install_core on the same staging folder, which
            // lies under the same app folder in the fresh context.
            return install_core(*arrived, release.version, progress, extra_sources);
        }
        append_log(ctx, "install " + edition.id + ": Plutonium is there now (" + folder +
                            "), and its mod folder holds files already: left as it is");
        // No longer waiting (false), even though nothing was installed.
        return waiting_install_outcome(
            progress, release, fetch, false,
            "Plutonium is there now, and " + short_name + " is already in its mods folder (mods/" + edition.slot +
                "), so the app left that folder as it is. " + named +
                " stays downloaded in the app's own folder; the Library shows that copy and what you can do with it.");
    }
    case WaitEnd::stopped:
        append_log(ctx, "install " + edition.id + ": stopped waiting for Plutonium");
        return waiting_install_outcome(progress, release, fetch, true,
                                       "Stopped waiting. " + named +
                                           " stays downloaded and checked in the app's own folder: press Install once "
                                           "Plutonium is installed (it takes a few seconds then).");
    // Timing out is answered like stopping: the download stays, and a later Install finds
    // Plutonium.
    case WaitEnd::timed_out: break;
    }
    return waiting_install_outcome(progress, release, fetch, true,
                                   "Plutonium still isn't on this PC, so " + named +
                                       " waits, downloaded and checked, in the app's own folder. Press Install once "
                                       "Plutonium is installed: it takes a few seconds then.");
}

}  // namespace zorvane
