#pragma once
// The small pool of worker threads that hashes files for the check and fetches them for the
// download job, while the calling thread reports progress.
#include <cstddef>
#include <expected>
#include <functional>
#include <vector>

#include "platform/errors.hpp"

namespace zorvane {

// Workers for hashing on a machine with this many processors: half of them, at least 1 and at
// most 4, and never more than there are files.
std::size_t hashing_worker_count(unsigned processors, std::size_t files);

// Runs `job` once for every index on max(workers, 1) threads, each taking the last index left.
// Meanwhile the calling thread calls `progress` at most every 250 ms (never at the start or the
// end). Answers, once every thread has ended, how many workers a job's exception ended; the
// others went on with the remaining jobs. A thread that can't be started ends the pool early
// (started workers finish their current job) with the system's error.
std::expected<std::size_t, platform::IoError> run_worker_pool(std::vector<std::size_t> jobs, std::size_t workers,
                                                              const std::function<void(std::size_t)>& job,
                                                              const std::function<void()>& progress);

}  // namespace zorvane
