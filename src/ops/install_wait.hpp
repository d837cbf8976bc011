#pragma once
// The install behind the page's Install, Update and Check buttons. With Plutonium present (or its
// folder named rather than looked up) it installs at once; a new player who has no Plutonium yet
// gets the release downloaded and checked into the app folder, and the install waits for
// Plutonium to appear, then puts it in place without fetching again. Runs under the busy guard.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/records_release.hpp"
#include "common/records_result.hpp"

namespace zorvane {

// How often the wait looks for the stop marker, and the longest cycle between two looks for Plutonium.
inline constexpr std::chrono::milliseconds install_stop_poll{200};
inline constexpr std::chrono::milliseconds plutonium_look_cycle{2000};
// How long the launcher must stay unchanged before Plutonium counts as installed.
inline constexpr std::chrono::milliseconds launcher_settle_time{2000};

// `open_site` opens the game client's web site; it is called only when the install must wait.
Result<InstallOutcome> install_or_wait(const AppContext& ctx, const std::optional<std::string>& version,
                                       const std::vector<Path>& extra_sources, std::chrono::milliseconds longest_wait,
                                       const std::function<void()>& open_site, const ProgressFn& progress);

// The answer about a download that waits in the app folder; reports it as done.
InstallOutcome waiting_install_outcome(const ProgressFn& progress, const Record& release, const FetchStats& fetch,
                                       bool waiting, std::string message);

// Whether a file or link lies anywhere below the folder (links not followed).
bool folder_holds_files(const Path& folder);

}  // namespace zorvane
