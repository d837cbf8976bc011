#pragma once
// The process-wide pieces of the busy guard: the in-process flag, the record of the running
// operation, and the guard an operation holds until it ends.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_lock.hpp"

namespace zorvane {

// What this process is running while it holds the guard.
struct BusyState {
    std::filesystem::path app_home;
    std::string what;
    std::optional<std::string> stop;
    std::uint32_t pid = 0;
    // Whether this process may write busy.json: only while it holds the lock on busy.lock, so a
    // guard that couldn't open busy.lock never overwrites the record of a copy that holds it.
    bool writes_job_file = false;
};

// The one BusyState of the process, absent when nothing runs. Touch `state` only under `mutex`.
struct BusyStateSlot {
    std::mutex mutex;
    std::optional<BusyState> state;
};
BusyStateSlot& busy_state();

// Set while an operation of this process holds the guard; changed only by atomic exchange.
std::atomic<bool>& busy_flag();

// Held by an operation for its whole run; dropping it releases everything (release_busy_guard).
// Only a guard made held owns the flag: a moved-from or released guard releases nothing, so it
// can never clear the flag of an operation that started after it.
class BusyGuard;

// Ends an operation's hold on the busy guard: busy.json deleted, BusyState cleared, busy.lock
// unlocked and closed, the in-process flag cleared last. Does nothing for a guard that isn't held
// (moved from, or already released). Every failure is ignored.
void release_busy_guard(BusyGuard& guard);

class BusyGuard {
public:
    BusyGuard() = default;
    BusyGuard(std::optional<platform::FileLock> lock_handle, std::optional<std::filesystem::path> job_path)
        : lock(std::move(lock_handle)), job_file(std::move(job_path)), held_(true) {}
    BusyGuard(BusyGuard&& other) noexcept;
    BusyGuard& operator=(BusyGuard&& other) noexcept;
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    ~BusyGuard();

    bool held() const { return held_; }

    // The locked handle of busy.lock; absent when busy.lock couldn't be opened.
    std::optional<platform::FileLock> lock;
    // busy.json in the app folder; taken out on release.
    std::optional<std::filesystem::path> job_file;

private:
    friend void release_busy_guard(BusyGuard& guard);
    bool held_ = false;
};

}  // namespace zorvane
