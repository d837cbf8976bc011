#include "ops/stop_waiting.hpp"

#include "common/app_log.hpp"
#include "game/launch_line.hpp"
#include "game/plutonium_state.hpp"
#include "ops/wait_markers.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

// Sleeps a tick at a time until the marker is gone; false when it is still there after all ticks.
bool marker_taken(const Path& marker) {
    for (int look = 0; look < stop_poll_count; ++look) {
        platform::sleep_for(stop_poll_interval);
        if (!marker_present(marker)) return true;
    }
    return false;
}

}  // namespace

Result<StopOutcome> stop_waiting(const AppContext& ctx) {
    const Path install_waiting = install_waiting_path(ctx);
    const Path install_stop = install_stop_path(ctx);
    if (marker_present(install_waiting)) {
        if (auto made = create_marker(install_stop); !made) {
            return std::unexpected(
                io_app_error("app_folder", "Couldn't tell the waiting Install to stop", made.error()));
        }
        if (marker_taken(install_stop)) return StopOutcome{true, "Stopped waiting for Plutonium."};
        // Nobody took it: both markers were left by an install that is gone.
        delete_marker(install_stop);
        delete_marker(install_waiting);
    }

    const std::string label = play_label(ctx);
    const std::string& name = ctx.edition().name;
    if (!launch_note_exists(ctx)) {
        return StopOutcome{false, "Nothing is waiting to start: Plutonium starts as it always does."};
    }

    const Path launch_stop = launch_stop_path(ctx);
    if (auto made = create_marker(launch_stop); !made) {
        return std::unexpected(io_app_error("app_folder", "Couldn't tell the waiting Play to stop", made.error()));
    }
    const std::string not_set = name +
                                " is no longer set to load, so Plutonium starts plain Black Ops II Zombies "
                                "until you press " +
                                label + " again.";
    // Play puts the launch line back itself once it has taken the marker.
    if (marker_taken(launch_stop)) return StopOutcome{true, "Stopped waiting. " + not_set};

    delete_marker(launch_stop);
    if (auto restored = restore_launch_line(ctx); !restored) return std::unexpected(restored.error());
    append_log(ctx, "launch: stop waiting, no Play was waiting; launch line put back");
    return StopOutcome{true, not_set};
}

}  // namespace zorvane
