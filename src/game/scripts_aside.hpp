#pragma once
// The player's global scripts (storage/t6/scripts and storage/t6/raw, but not raw/scriptdata) load
// into every game, the mod's too. They can be set aside into a batch of the app folder's set-aside
// folder and put back later, each only to a place that is still free. Nothing is ever deleted.
#include <cstdint>
#include <expected>
#include <vector>

#include "common/app_error.hpp"
#include "common/context.hpp"

namespace zorvane {

// Sorted component by component.
std::vector<Path> find_global_scripts(const AppContext& ctx);
// How many files were moved; "game_running" while the game runs, "set_aside" when the batch or
// its list can't be made.
std::expected<std::uint64_t, AppError> set_scripts_aside(const AppContext& ctx);
// How many files went back. Never fails.
std::uint64_t put_scripts_back(const AppContext& ctx);

}  // namespace zorvane
