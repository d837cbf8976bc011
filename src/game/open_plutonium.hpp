#pragma once
// The command that opens Plutonium for the player: when Plutonium's settings don't name a Black
// Ops II folder that holds the game, the folder the search finds goes on the clipboard first.
#include <expected>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "game/bo2_search.hpp"

namespace zorvane {

// The sentence about the clipboard to show the player, or none when there is nothing to say; the
// failed start's error otherwise.
std::expected<std::optional<std::string>, AppError> open_plutonium(const AppContext& ctx, const ClipboardFn& clipboard);

}  // namespace zorvane
