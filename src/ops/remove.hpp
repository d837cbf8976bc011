#pragma once
// Remove: takes the mod out of Plutonium's mods folder, deleting only the mod's own unchanged files
// and moving everything else into "Your files"; also throws away a download waiting in the app
// folder. Runs under the busy guard.
#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/records_result.hpp"
#include "modfiles/installed.hpp"
#include "modfiles/your_files.hpp"

namespace zorvane {

inline constexpr std::string_view removed_reason = "in the mod's folder when it was removed";

Result<RemoveOutcome> remove_mod(const AppContext& ctx);

// Empties and deletes the mod folder: the mod's own unchanged files (and placing's hidden working
// copies) deleted, links and every other file moved into the keep job's batch. A mod folder that
// is a link loses only the link: the folder it points to stays as it is.
Result<void> remove_mod_folder(const Path& mod_folder, const InstalledIndex& index, KeepJob& job);

}  // namespace zorvane
