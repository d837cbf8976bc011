#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ops/busy_types.hpp"
#include "platform/file_lock.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
namespace fs = std::filesystem;

namespace {

std::optional<BusyState> current_state() {
    auto& slot = busy_state();
    std::lock_guard lock(slot.mutex);
    return slot.state;
}

// Takes the guard the way busy_guard does: flag, locked busy.lock, busy.json and BusyState.
BusyGuard hold(const test::TempDir& app) {
    EXPECT_FALSE(busy_flag().exchange(true));
    auto handle = platform::FileLock::open(app / "busy.lock");
    EXPECT_TRUE(handle);
    EXPECT_TRUE(handle->try_lock_exclusive());
    test::write_text(app / "busy.json", R"({"what":"checking your setup","pid":1})");
    {
        auto& slot = busy_state();
        std::lock_guard lock(slot.mutex);
        slot.state = BusyState{app.path(), "checking your setup", std::nullopt, 1};
    }
    return BusyGuard(std::move(*handle), app / "busy.json");
}

// Whether another opener (as another copy of the program would) can take busy.lock now.
bool lock_is_free(const test::TempDir& app) {
    auto other = platform::FileLock::open(app / "busy.lock");
    return other && other->try_lock_exclusive();
}

class BusyRelease : public ::testing::Test {
protected:
    void TearDown() override {
        busy_flag().store(false);
        auto& slot = busy_state();
        std::lock_guard lock(slot.mutex);
        slot.state.reset();
    }
    test::TempDir app;
};

}  // namespace

TEST_F(BusyRelease, UndoesEverythingTheGuardTook) {
    for (bool job_file_gone : {false, true}) {
        BusyGuard guard = hold(app);
        EXPECT_FALSE(lock_is_free(app)) << "a second open in this process must be shut out too";
        if (job_file_gone) fs::remove(app / "busy.json");

        release_busy_guard(guard);
        EXPECT_FALSE(guard.held());
        EXPECT_FALSE(guard.lock.has_value());
        EXPECT_FALSE(guard.job_file.has_value());
        EXPECT_FALSE(fs::exists(app / "busy.json"));
        EXPECT_FALSE(current_state().has_value());
        EXPECT_FALSE(busy_flag().load());
        EXPECT_TRUE(lock_is_free(app));
    }
}

TEST_F(BusyRelease, WithoutLockHandleStillClearsFlagAndState) {
    ASSERT_FALSE(busy_flag().exchange(true));
    {
        auto& slot = busy_state();
        std::lock_guard lock(slot.mutex);
        slot.state = BusyState{app.path(), "x", "Stop waiting", 1};
    }
    {
        BusyGuard guard(std::nullopt, app / "busy.json");  // busy.lock couldn't be opened; no busy.json written
    }
    EXPECT_FALSE(current_state().has_value());
    EXPECT_FALSE(busy_flag().load());
}

TEST_F(BusyRelease, OnlyTheHoldingGuardReleases) {
    // Dropping a moved-from or already released guard must not free the operation that runs now.
    std::optional<BusyGuard> moved_from;
    {
        BusyGuard first = hold(app);
        moved_from.emplace(std::move(first));
        // `first` ends here, moved from: the guard is still held.
    }
    EXPECT_TRUE(busy_flag().load());
    EXPECT_TRUE(fs::exists(app / "busy.json"));
    EXPECT_FALSE(lock_is_free(app));

    release_busy_guard(*moved_from);
    BusyGuard next = hold(app);  // the next operation starts
    release_busy_guard(*moved_from);
    moved_from.reset();
    EXPECT_TRUE(busy_flag().load());
    EXPECT_TRUE(current_state().has_value());
    EXPECT_TRUE(fs::exists(app / "busy.json"));
    EXPECT_FALSE(lock_is_free(app));

    // Assigning over a held guard releases what it held first.
    next = BusyGuard();
    EXPECT_FALSE(busy_flag().load());
    EXPECT_TRUE(lock_is_free(app));
}
