#pragma once
// Install, update and repair: one routine that fetches only what is missing or wrong in the mod
// folder into a staging folder in the app folder and puts it in place, moving whatever of the
// player's is in the way into "Your files". It takes no busy guard: its callers hold one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/records_release.hpp"
#include "common/records_result.hpp"

namespace zorvane {

// Room on the receiving drive beyond the files themselves.
inline constexpr std::uint64_t install_head_room = 300'000'000;

// Installs `version` (none: the newest the download page names) into the context's Plutonium
// folder, or updates or repairs the mod there. `extra_sources` are folders tried after the usual
// ones for identical copies of release files.
Result<InstallOutcome> install_core(const AppContext& ctx, const std::optional<std::string>& version,
                                    const ProgressFn& progress, const std::vector<Path>& extra_sources = {});

// The checked release record of the version, or of the newest when none is given.
Result<Record> decide_release(const Edition& edition, const std::optional<std::string>& version);

// The bytes the fetch list needs on the receiving folder's drive: the files not yet staged there
// at their size (all of them when the staging folder lies on another drive), plus head room.
std::uint64_t disk_space_needed(const AppContext& ctx, const Record& release,
                                const std::vector<std::size_t>& fetch_list, const Path& receiving);

// Nothing, or "disk_full" when the drive that holds `receiving` can tell its free space and has
// less than disk_space_needed.
std::optional<AppError> disk_full_refusal(const AppContext& ctx, const Record& release,
                                          const std::vector<std::size_t>& fetch_list, const Path& receiving);

// Folders that may hold identical copies of release files: copies of the mod unpacked inside its
// own folder, and unpacked release zips lying in Plutonium's mods and storage\t6 folders.
std::vector<Path> mod_folders_with_fast_file(const AppContext& ctx);

// Earlier downloads of other versions (the app's own version folders in downloads) give the
// release's staging folder the files it shares with them; then what the app put there goes, and
// each folder with it once empty. Every failure is ignored.
void reuse_old_downloads(const AppContext& ctx, const Record& release);

// <app folder>/downloads/<version>.
Path staging_folder(const AppContext& ctx, const std::string& version);

// Reports through the callback when there is one.
void report_progress(const ProgressFn& progress, Progress p);

}  // namespace zorvane
