#pragma once
// Stop waiting: ends the wait of an install that waits for Plutonium or of Play that waits for the
// game, in this window or another copy of the program, through the marker files; a marker nobody
// takes is stale, and then what it stood for is cleared here. Takes no busy guard.
#include <chrono>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/records_result.hpp"

namespace zorvane {

// How often and how long stop waiting looks whether the waiting operation took its marker.
inline constexpr std::chrono::milliseconds stop_poll_interval{100};
inline constexpr int stop_poll_count = 30;

Result<StopOutcome> stop_waiting(const AppContext& ctx);

}  // namespace zorvane
