#include "common/shared_ops.hpp"

#include <mutex>

#include "platform/fs.hpp"

namespace zorvane {

void release_busy_guard(BusyGuard& guard) {
    if (!guard.held_) return;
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

std::uint64_t count_not_user_changed(const std::vector<Kept>& items) {
    std::uint64_t count = 0;
    for (const auto& item : items)
        if (item.why != "changed since the app put it there") ++count;
    return count;
}

bool known_file_key(const Record& record, const InstalledIndex* index, std::string_view key) {
    if (release_has_file(record, key)) return true;
    return index != nullptr && index_has_key(*index, key);
}

}  // namespace zorvane
