/*
 * Starts a std::jthread and turns the constructor's std::system_error into an IoError. A
 * mutex-guarded countdown, shared by every caller, is consulted first, so a test can make a chosen
 * start answer EAGAIN before any thread is attempted.
 */
#include "platform/threads.hpp"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace zorvane::platform {

namespace {

std::mutex seam_mutex;
std::optional<std::size_t> starts_left;

// With starts_left at 2, two calls pass (2 to 1, then 1 to 0) and every later call refuses;
// nullopt never refuses.
bool seam_refuses() {
    std::lock_guard lock(seam_mutex);
    if (!starts_left) return false;
    if (*starts_left == 0) return true;
    --*starts_left;
    return false;
}

}  // namespace

std::expected<std::jthread, IoError> start_thread(std::function<void()> body) {
    if (seam_refuses()) return std::unexpected(IoError::from_errno(EAGAIN));
    try {
        return std::jthread(std::move(body));
    } catch (const std::system_error& e) {
        return std::unexpected(IoError::from_errno(e.code().value()));
    }
}

void fail_thread_starts_after(std::optional<std::size_t> starts) {
    std::lock_guard lock(seam_mutex);
    starts_left = starts;
}

}  // namespace zorvane::platform
