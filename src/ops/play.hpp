#pragma once
// Play: sets Plutonium's launch line so Black Ops II Zombies loads the mod, starts Plutonium's
// launcher, waits for the game (or a stop press, or the time-out), and always puts the launch line
// back afterwards, so a later start of Plutonium by the player starts plain Zombies. Runs under the
// busy guard.
#include <chrono>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/records_result.hpp"

namespace zorvane {

// How often Play looks for the game and the stop marker, and how long it stays once the game runs.
inline constexpr std::chrono::milliseconds play_poll{1000};
inline constexpr std::chrono::milliseconds play_after_start{20'000};
// The longest Play waits for the game. The card's hint for starting Plutonium yourself names it.
inline constexpr std::chrono::seconds play_longest_wait{180};

// A wait in whole minutes, rounded up, as the player is told it.
long long wait_minutes(std::chrono::milliseconds wait);

Result<PlayOutcome> play_mod(const AppContext& ctx, std::chrono::milliseconds longest_wait, const ProgressFn& progress);

}  // namespace zorvane
