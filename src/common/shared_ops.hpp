#pragma once
// Small operations the mod files engine and the mod operations share.
#include <cstdint>
#include <vector>

#include "common/records_local.hpp"

namespace zorvane {

// How many kept items were moved for a reason other than "changed since the app put it there".
std::uint64_t count_not_user_changed(const std::vector<Kept>& items);

}  // namespace zorvane
