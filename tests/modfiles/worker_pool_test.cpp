/*
 * Checks run_worker_pool, which hands the indexes in a job list to worker threads and calls an
 * optional progress callback. It returns how many jobs threw, or an error when a thread can't
 * start. The clock is fixed or replaced through platform::set_clock, which puts progress timing
 * under the test's control. Thread starts are made to fail through
 * platform::fail_thread_starts_after.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modfiles/worker_pool.hpp"
#include "platform/threads.hpp"
#include "support/fixed_clock.hpp"

using namespace zorvane;

namespace {

// Makes thread starts fail from the given count on, and lifts that on destruction, even when an
// assertion leaves the scope early.
struct ThreadStartFault {
    explicit ThreadStartFault(std::size_t after) { platform::fail_thread_starts_after(after); }
    ~ThreadStartFault() { platform::fail_thread_starts_after(std::nullopt); }
};

std::vector<std::size_t> upto(std::size_t n) {
    std::vector<std::size_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = i;
    return out;
}

}  // namespace

// Every case fits half the processors rounded down, capped at 4 and at the file count, and never
// below 1. For example, 7 processors with 10 files give 3.
TEST(WorkerPool, HashingWorkersFollowTheProcessorsAndTheFiles) {
    struct Case {
        unsigned processors;
        std::size_t files;
        std::size_t workers;
    };
    for (const auto& c : std::vector<Case>{{0, 10, 1},
                                           {2, 10, 1},
                                           {3, 10, 1},
                                           {4, 10, 2},
                                           {5, 10, 2},
                                           {6, 10, 3},
                                           {7, 10, 3},
                                           {8, 10, 4},
                                           {16, 10, 4},
                                           {16, 3, 3},
                                           {16, 1, 1}}) {
        EXPECT_EQ(hashing_worker_count(c.processors, c.files), c.workers) << c.processors << " " << c.files;
    }
}

TEST(WorkerPool, EveryJobRunsOnceTakenFromTheEnd) {
    test::FixedClock clock = test::FixedClock::at_seconds(0);
    std::mutex mutex;
    std::vector<std::size_t> order;
    int progress_calls = 0;
    auto failed = run_worker_pool(
        upto(6), 1,
        [&](std::size_t i) {
            std::lock_guard lock(mutex);
            order.push_back(i);
        },
        [&] { ++progress_calls; });
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, 0u);
    // One worker takes the jobs off the back of the list, 5 down to 0.
    EXPECT_EQ(order, (std::vector<std::size_t>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(progress_calls, 0);  // never at the start or the end

    std::atomic<int> runs = 0;
    failed = run_worker_pool(
        upto(100), 4, [&](std::size_t) { ++runs; }, nullptr);
    ASSERT_TRUE(failed);
    EXPECT_EQ(runs, 100);
}

TEST(WorkerPool, AJobsExceptionEndsOnlyItsWorker) {
    test::FixedClock clock = test::FixedClock::at_seconds(0);
    std::mutex mutex;
    std::vector<std::size_t> done;
    auto failed = run_worker_pool(
        upto(20), 3,
        [&](std::size_t i) {
            if (i == 12 || i == 7) throw std::runtime_error("broken job");
            std::lock_guard lock(mutex);
            done.push_back(i);
        },
        nullptr);
    ASSERT_TRUE(failed);
    // Each throw ends its worker, so of three workers one is left. failed counts the two jobs that
    // threw.
    EXPECT_EQ(*failed, 2u);
    // The third worker went on with everything else.
    EXPECT_EQ(done.size(), 18u);
}

TEST(WorkerPool, ProgressComesOnTheCallingThreadAtMostEvery250Ms) {
    // Each reading of the clock moves it 100 ms on, so progress is due every third look.
    struct Tick final : platform::Clock {
        // Worker threads and the calling thread both read the clock, so m guards at.
        std::chrono::steady_clock::time_point at{};
        std::mutex m;
        std::chrono::system_clock::time_point now() override { return {}; }
        std::chrono::steady_clock::time_point steady_now() override {
            std::lock_guard lock(m);
            return at += std::chrono::milliseconds(100);
        }
        void sleep_for(std::chrono::milliseconds) override {}
    } tick;
    platform::set_clock(&tick);
    std::mutex mutex;
    std::condition_variable seen;
    std::vector<std::thread::id> callers;
    std::vector<std::chrono::steady_clock::time_point> times;
    // The single job waits for three progress calls, so the pool must report while a job is still
    // running. The second worker has nothing to do.
    auto failed = run_worker_pool(
        upto(1), 2,
        [&](std::size_t) {
            std::unique_lock lock(mutex);
            seen.wait(lock, [&] { return callers.size() >= 3; });
        },
        [&] {
            std::lock_guard lock(mutex);
            callers.push_back(std::this_thread::get_id());
            times.push_back(tick.at);
            seen.notify_all();
        });
    // The clock is put back before any assertion, since a failing ASSERT returns early and would
    // leave tick, about to be destroyed, as the clock.
    platform::set_clock(nullptr);
    ASSERT_TRUE(failed);
    ASSERT_GE(callers.size(), 3u);
    for (auto id : callers) EXPECT_EQ(id, std::this_thread::get_id());
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(250));
}

TEST(WorkerPool, AThreadThatCannotStartFailsThePoolWithItsError) {
    test::FixedClock clock = test::FixedClock::at_seconds(0);
    for (std::size_t started : {0u, 2u}) {
        ThreadStartFault fault(started);
        std::atomic<int> runs = 0;
        // With 0 or 2 threads started, the pool fails with the os error text. When none started,
        // no job ran.
        auto result = run_worker_pool(
            upto(1000), 4, [&](std::size_t) { ++runs; }, nullptr);
        ASSERT_FALSE(result) << started;
        EXPECT_NE(result.error().text.find("os error"), std::string::npos) << result.error().text;
        if (started == 0) {
            EXPECT_EQ(runs, 0);
        }
    }
}
