#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/shared_ops.hpp"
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

TEST(SharedOps, CountNotUserChanged) {
    auto kept = [](std::string why) { return Kept{"a", "b", 1, std::move(why), false}; };
    struct Case {
        std::vector<Kept> items;
        std::uint64_t count;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{kept("changed since the app put it there")}, 0},
        {{kept("Changed since the app put it there"), kept("changed since the app put it there "),
          kept("at a place the new version puts a file of its own"), kept("")},
         4},
        {{kept("changed since the app put it there"), kept("not part of Embra 1.0.0"),
          kept("changed since the app put it there")},
         1},
    };
    for (const auto& c : cases) EXPECT_EQ(count_not_user_changed(c.items), c.count);
}

TEST(SharedOps, KnownFileKeyAsksTheReleaseFirst) {
    Record release;
    release.slot = "vr_transit_morvil";
    release.files = {
        {"mods/vr_transit_morvil/Zone/All/Mod.FF", 1, "h", std::nullopt},
        {"mods/vr_transit_morvil/scripts/a.gsc", 1, "h", std::nullopt},
        {"mods/vr_transit_morvilx/outside.gsc", 1, "h", std::nullopt},
        {"mods/vr_transit_morvil/a/../b.gsc", 1, "h", std::nullopt},
        {"mods/vr_transit_morvil/a//c.gsc", 1, "h", std::nullopt},
        {"mods/vr_transit_morvil/bad:name.gsc", 1, "h", std::nullopt},
        {"mods/other/d.gsc", 1, "h", std::nullopt},
    };
    InstalledIndex index;
    index.owned["owned.gsc"] = {1, 2};
    index.expected["placing/e.gsc"] = {{1, "h"}};
    index.unowned["players.cfg"] = {3, 4};

    struct Case {
        std::string key;
        bool with_index;
        bool known;
    };
    const std::vector<Case> cases = {
        {"zone/all/mod.ff", false, true},   // keys are lower-cased paths
        {"zone/all/mod.ff", true, true},
        {"Zone/All/Mod.FF", false, false},  // the key itself is never folded
        {"scripts/a.gsc", false, true},
        {"scripts", false, false},
        {"owned.gsc", false, false},  // no index: the release alone answers
        {"owned.gsc", true, true},
        {"placing/e.gsc", true, true},
        {"players.cfg", true, true},
        {"elsewhere.gsc", true, false},
        // Files whose paths the release's own rule refuses are skipped.
        {"outside.gsc", false, false},
        {"../outside.gsc", false, false},
        {"b.gsc", false, false},
        {"a/../b.gsc", false, false},
        {"a/c.gsc", false, false},
        {"a//c.gsc", false, false},
        {"bad:name.gsc", false, false},
        {"d.gsc", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(known_file_key(release, c.with_index ? &index : nullptr, c.key), c.known)
            << c.key << (c.with_index ? " with index" : "");

    Record bad_slot = release;
    bad_slot.slot = "bad slot";
    bad_slot.files = {{"mods/bad slot/x.gsc", 1, "h", std::nullopt}};
    EXPECT_FALSE(release_has_file(bad_slot, "x.gsc"));
    EXPECT_FALSE(index_has_key(InstalledIndex{}, "owned.gsc"));
}
