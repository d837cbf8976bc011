#pragma once
// Small operations the mod files engine and the mod operations share.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/records_local.hpp"
#include "common/records_release.hpp"
#include "modfiles/index_min.hpp"
#include "ops/busy_types.hpp"

namespace zorvane {

// Ends an operation's hold on the busy guard: busy.json deleted, BusyState cleared, busy.lock
// unlocked and closed, the in-process flag cleared last. Does nothing for a guard that isn't held
// (moved from, or already released). Every failure is ignored.
void release_busy_guard(BusyGuard& guard);

// How many kept items were moved for a reason other than "changed since the app put it there".
std::uint64_t count_not_user_changed(const std::vector<Kept>& items);

// The test by which the files engine knows its own pending copies: a file of the release, else
// (when an index is given) a key the index knows.
bool known_file_key(const Record& record, const InstalledIndex* index, std::string_view key);

}  // namespace zorvane
