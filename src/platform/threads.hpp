#pragma once
// Starting threads without an exception: a system out of threads answers an error the caller
// can report, and tests can make a chosen start fail the same way.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <thread>

#include "platform/errors.hpp"

namespace zorvane::platform {

// A running thread, or the system's error when none could be started.
std::expected<std::jthread, IoError> start_thread(std::function<void()> body);

// For tests: after `starts` more successful starts, every start fails with EAGAIN, until this is
// called again (nullopt: no start fails).
void fail_thread_starts_after(std::optional<std::size_t> starts);

}  // namespace zorvane::platform
