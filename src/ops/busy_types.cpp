#include "ops/busy_types.hpp"

#include <utility>

#include "common/shared_ops.hpp"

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
    other.lock.reset();
    other.job_file.reset();
}

BusyGuard& BusyGuard::operator=(BusyGuard&& other) noexcept {
    if (this != &other) {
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

}  // namespace zorvane
