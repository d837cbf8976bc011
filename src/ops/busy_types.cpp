/*
 * Keeps the process-wide flag and state slot as function-local statics made on first call, along
 * with the guard's moves and release. held_ passes to the target of a move and is cleared in the
 * source, so only one guard of a pair releases.
 */
#include "ops/busy_types.hpp"

#include <utility>

#include "platform/fs.hpp"

namespace zorvane {

BusyStateSlot& busy_state() {
    static BusyStateSlot slot;
    return slot;
}

std::atomic<bool>& busy_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

BusyGuard::BusyGuard(BusyGuard&& other) noexcept
    : lock(std::move(other.lock)), job_file(std::move(other.job_file)), held_(std::exchange(other.held_, false)) {
    // A moved-from optional stays engaged, so it is reset to leave no handle or path in the
    // source.
    other.lock.reset();
    other.job_file.reset();
}

BusyGuard& BusyGuard::operator=(BusyGuard&& other) noexcept {
    if (this != &other) {
        // This guard's own hold is released first, or its flag and lock would be lost when
        // overwritten.
        release_busy_guard(*this);
        lock = std::move(other.lock);
        job_file = std::move(other.job_file);
        held_ = std::exchange(other.held_, false);
        other.lock.reset();
        other.job_file.reset();
    }
    return *this;
}

BusyGuard::~BusyGuard() { release_busy_guard(*this); }

void release_busy_guard(BusyGuard& guard) {
    if (!guard.held_) return;
    // Cleared first, so that a second call, such as the destructor after an explicit release,
    // returns at once.
    guard.held_ = false;

    if (auto job_file = std::exchange(guard.job_file, std::nullopt)) (void)platform::remove_file(*job_file);

    {
        auto& slot = busy_state();
        std::lock_guard lock(slot.mutex);
        slot.state.reset();
    }

    if (auto handle = std::exchange(guard.lock, std::nullopt)) {
        handle->unlock();
        handle->close();
    }

    // Last, so that a new operation of this process can't start before busy.lock is free.
    busy_flag().exchange(false);
}

}  // namespace zorvane
