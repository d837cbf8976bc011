#pragma once
// Undoing a swap of the executable, and closing an update that both of its processes left halfway.
#include <optional>
#include <string>

#include "common/context.hpp"
#include "common/records_local.hpp"

namespace zorvane {

// Puts the replaced executable back at the record's target, only when every file is provably the
// one the record names. True when it moved the old version back; every failed step gives false, and
// a rename that fails is logged. When the swap stopped before the new version took the path, the
// old version's second name is removed (nothing moved back: false).
bool put_old_back(const AppContext& context, const State& state);

// For a record left "starting" or "swapping" while neither of its processes runs any more: puts the
// old version back when it can, removes the checked download, marks the record "failed" and
// answers the sentence for the player. None when there was nothing to repair.
std::optional<std::string> repair_interrupted_update(const AppContext& context);

}  // namespace zorvane
