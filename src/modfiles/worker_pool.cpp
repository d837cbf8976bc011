/*
 * Runs numbered jobs on a few threads that share one PoolState under its mutex. Each worker pops
 * job indexes off the back of the shared list until the list is empty or a job throws. It then
 * lowers the running count, records any failure and wakes the waiting caller. run_worker_pool
 * counts each worker as running before starting it, and waits on the condition variable while
 * calling progress at most every 250 ms. It then joins every thread and answers how many workers
 * failed.
 */
#include "modfiles/worker_pool.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/system.hpp"
#include "platform/threads.hpp"

namespace zorvane {

namespace {

using namespace std::chrono_literals;

constexpr auto poll_interval = 25ms;
constexpr auto progress_interval = 250ms;

struct PoolState {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::size_t> jobs;
    std::size_t running = 0;
    std::size_t failed = 0;
};

// Indexes are taken from the back, so jobs start in the reverse of the given order.
void work(PoolState& state, const std::function<void(std::size_t)>& job) {
    bool failed = false;
    for (;;) {
        std::size_t index;
        {
            std::lock_guard lock(state.mutex);
            if (state.jobs.empty()) break;
            index = state.jobs.back();
            state.jobs.pop_back();
        }
        try {
            job(index);
        } catch (...) {
            // Only this worker ends; the job it was on stays undone, which its caller notices.
            failed = true;
            break;
        }
    }
    std::lock_guard lock(state.mutex);
    --state.running;
    if (failed) ++state.failed;
    state.ended.notify_all();
}

}  // namespace

std::size_t hashing_worker_count(unsigned processors, std::size_t files) {
    // Example: 8 processors and 10 files give min(4, 10) = 4 workers, and 16 processors with 2
    // files give 2. One processor gives 1, and zero files still give 1.
    const std::size_t by_processors = std::clamp<std::size_t>(processors / 2, 1, 4);
    return std::max<std::size_t>(1, std::min(by_processors, files));
}

std::expected<std::size_t, platform::IoError> run_worker_pool(std::vector<std::size_t> jobs, std::size_t workers,
                                                              const std::function<void(std::size_t)>& job,
                                                              const std::function<void()>& progress) {
    PoolState state;
    state.jobs = std::move(jobs);
    const std::size_t count = std::max<std::size_t>(workers, 1);
    std::optional<platform::IoError> start_error;
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        {
            std::lock_guard lock(state.mutex);
            // The count is raised before the thread starts, so the wait below cannot see zero
            // running while a worker is still starting.
            ++state.running;
        }
        auto thread = platform::start_thread([&state, &job] { work(state, job); });
        if (!thread) {
            std::lock_guard lock(state.mutex);
            --state.running;
            // After a failed start, clearing the jobs makes the workers already started stop after
            // their current job. The call then answers the start error.
            state.jobs.clear();
            start_error = thread.error();
            break;
        }
        threads.push_back(std::move(*thread));
    }

    auto last = platform::clock().steady_now();
    {
        std::unique_lock lock(state.mutex);
        while (state.running > 0) {
            // Wakes early when a worker ends, so the pool never outlasts its last job by a poll.
            state.ended.wait_for(lock, poll_interval);
            if (state.running == 0) break;
            // Progress runs with the lock released, so a slow callback does not hold up workers
            // taking jobs or ending.
            lock.unlock();
            const auto now = platform::clock().steady_now();
            if (now - last >= progress_interval) {
                last = now;
                // Once a start has failed, progress is no longer reported.
                if (progress && !start_error) progress();
            }
            lock.lock();
        }
    }
    // The workers hold references to state and job, so every thread must be joined before this
    // function returns.
    threads.clear();  // joins
    if (start_error) return std::unexpected(*start_error);
    // The answer counts workers that ended by an exception; zero means no job threw.
    return state.failed;
}

}  // namespace zorvane
