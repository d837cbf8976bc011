#pragma once
// The support log: log.txt in the app folder, with log.old.txt holding the previous part.
#include <cstdint>
#include <string_view>

#include "common/context.hpp"

namespace zorvane {

// Past this size the next line moves log.txt to log.old.txt first.
inline constexpr std::uint64_t log_rotation_limit = 2'000'000;

// Appends "{seconds since 1970} {message}\n". Never fails: a line that cannot be written is lost.
void append_log(const AppContext& ctx, std::string_view message);

}  // namespace zorvane
