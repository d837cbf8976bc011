/*
 * Checks each release file at its install place in the mod folder, sorts it into ok, missing or
 * wrong, and lists every other entry as an extra. A first pass decides by path, entry type and
 * size alone. With hashing asked for, files of the right size are queued and hashed on a worker
 * pool that shares atomic counters for progress and a mutex-guarded result list. Results are
 * folded into the lists only when every queued file has reported, and the index lists are then
 * sorted to stay ascending.
 */
#include "modfiles/check_files.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "common/file_helpers.hpp"
#include "common/file_utils.hpp"
#include "modfiles/change_plan.hpp"
#include "modfiles/release_check.hpp"
#include "modfiles/walks.hpp"
#include "modfiles/worker_pool.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

enum class Place { reachable, unreachable };

// Whether every folder between the mod folder and the file is a real folder as far as it can be
// read: a file or a link on the way makes the file unreachable, whatever it leads to.
Place walk_to(const platform::Path& mod_folder, const platform::Path& relative) {
    platform::Path at = mod_folder;
    const platform::Path parent = relative.parent_path();
    for (const auto& part : parent) {
        at /= part;
        auto meta = platform::symlink_metadata(at);
        if (!meta) return Place::reachable;  // the file itself then can't be read either
        if (!meta->is_folder()) return Place::unreachable;
    }
    return Place::reachable;
}

// One queued file: its index in release.files and its full path.
struct HashJob {
    std::size_t index;
    platform::Path path;
};

// Shared by every hashing worker: the counters are atomic so progress can be read from any thread,
// and results takes one (index, matched) pair per finished file under results_mutex.
struct HashShared {
    std::atomic<std::uint64_t> files_done{0};
    std::atomic<std::uint64_t> bytes_hashed{0};
    std::mutex results_mutex;
    std::vector<std::pair<std::size_t, bool>> results;
};

Progress check_progress(const HashShared& shared, std::size_t files, std::uint64_t total) {
    const std::uint64_t bytes = shared.bytes_hashed.load();
    return progress_event("check",
                          "Checking the files you have: " + std::to_string(shared.files_done.load()) + " of " +
                              std::to_string(files) + " files, " + human_size(bytes) + " of " + human_size(total),
                          bytes, total);
}

}  // namespace

Result<FileCheckLists> check_files(const platform::Path& mod_folder, const Record& release, bool hash,
                                   const ProgressFn& progress, std::optional<std::size_t> workers) {
    FileCheckLists lists;
    std::vector<HashJob> to_hash;
    for (std::size_t i = 0; i < release.files.size(); ++i) {
        const FileEntry& file = release.files[i];
        auto relative = release_install_path(release.slot, file.path);
        // One file with no valid install path fails the whole check.
        if (!relative) return std::unexpected(relative.error());
        // Something blocking the way counts as missing, not wrong.
        if (walk_to(mod_folder, *relative) == Place::unreachable) {
            lists.missing.push_back(i);
            continue;
        }
        const platform::Path path = mod_folder / *relative;
        // The entry itself is examined, not what a link leads to.
        auto meta = platform::symlink_metadata(path);
        if (!meta) {
            lists.missing.push_back(i);
        } else if (!meta->is_file() || meta->size != file.size) {
            // Anything but a regular file (a device or a pipe here) is never opened.
            lists.wrong.push_back(i);
        } else if (hash) {
            to_hash.push_back({i, path});
        } else {
            lists.ok.push_back(i);
        }
    }

    if (!to_hash.empty()) {
        // Queued in ascending size order; files of equal size keep release order.
        std::stable_sort(to_hash.begin(), to_hash.end(), [&](const HashJob& a, const HashJob& b) {
            return release.files[a.index].size < release.files[b.index].size;
        });
        std::uint64_t total = 0;
        for (const auto& job : to_hash) total += release.files[job.index].size;
        HashShared shared;
        auto report = [&] {
            if (progress) progress(check_progress(shared, to_hash.size(), total));
        };
        // Reported once before hashing starts, so the byte total shows at once, and again after
        // the pool ends.
        report();

        std::vector<std::size_t> positions(to_hash.size());
        for (std::size_t p = 0; p < positions.size(); ++p) positions[p] = p;
        // An explicit count is clamped to between 1 and the number of jobs: 8 workers for 3 files
        // give 3, and 0 gives 1.
        const std::size_t count = workers ? std::max<std::size_t>(1, std::min(*workers, to_hash.size()))
                                          : hashing_worker_count(platform::processor_count(), to_hash.size());
        auto hash_one = [&](std::size_t position) {
            const HashJob& job = to_hash[position];
            auto digest = file_sha256_progress(job.path, [&](std::uint64_t n) { shared.bytes_hashed += n; });
            // An unreadable file yields no digest and counts as wrong.
            const bool matched = digest && *digest == release.files[job.index].sha256;
            {
                std::lock_guard lock(shared.results_mutex);
                shared.results.emplace_back(job.index, matched);
            }
            ++shared.files_done;
        };
        // failed holds an error when the pool itself couldn't run, and otherwise a count of jobs
        // that failed.
        auto failed = run_worker_pool(std::move(positions), count, hash_one, report);
        report();
        if (!failed) {
            return std::unexpected(app_error("check_failed", "The check stopped before it had read every file (" +
                                                                 failed.error().text + "). Press the button again."));
        }
        // Any failed job or missing result throws away the whole hash pass instead of reporting a
        // partial check.
        if (*failed > 0 || shared.results.size() != to_hash.size()) {
            return std::unexpected(app_error("check_failed", std::string(check_failed_message)));
        }
        // Results arrive in finishing order, and wrong may already hold size mismatches from the
        // first pass, so both lists are sorted afterwards.
        for (const auto& [index, matched] : shared.results) (matched ? lists.ok : lists.wrong).push_back(index);
        std::sort(lists.ok.begin(), lists.ok.end());
        std::sort(lists.wrong.begin(), lists.wrong.end());
    }

    // Extras are judged against the release alone, with no index, so only release places decide.
    for (auto& entry : sort_out_mod_folder(mod_folder, release, nullptr).others)
        lists.extras.push_back(std::move(entry.path));
    return lists;
}

}  // namespace zorvane
