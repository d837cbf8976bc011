#pragma once
// The download job: fills a staging folder with exactly the release files a mod folder lacks, each
// proven by size and SHA-256 before it counts. Files already right in the staging folder stay,
// identical files in other mod folders are copied, and the rest is fetched on up to four workers,
// from the file's own address or as one entry of the release zip read by byte ranges, streamed
// through the hash into a new file beside its place that is renamed there once whole. It never
// touches the mod folder.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "common/records_release.hpp"
#include "common/records_result.hpp"
#include "modfiles/check_files.hpp"
#include "platform/fs.hpp"

namespace zorvane {

inline constexpr std::size_t download_workers_max = 4;
inline constexpr int download_attempts = 3;
// Bytes gathered before each write into a file being downloaded.
inline constexpr std::size_t download_piece_size = 262'144;

// `fetch_list`: indexes into the release's files (missing or wrong in the mod folder). `sources`:
// folders that may hold identical copies at the same relative paths, tried in order. On failure
// ("download_failed") the files that arrived stay in the staging folder for the next try.
// `workers` overrides the worker count (for measuring).
Result<FetchStats> download_job(const platform::Path& staging, const Record& release,
                                const std::vector<std::size_t>& fetch_list, const std::vector<platform::Path>& sources,
                                const ProgressFn& progress, std::optional<std::size_t> workers = std::nullopt);

// Deletes from `downloads`/`version` what the program puts there: the files of the records (the
// version's own and any other) at their places, the working files of their writes and placings;
// then the folders left empty, the version's folder last. Nothing is touched unless `downloads`
// and the version's folder stand there themselves (a link may lead to anyone's folder) and the name
// is a version text, and no file reached through a link goes. Whether the version's folder is gone.
bool clear_download_folder(const platform::Path& downloads, const std::string& version,
                           const std::vector<const Record*>& records);

// Workers for this many files to fetch.
std::size_t download_worker_count(std::size_t files);

// "Downloading {i} of {n} files: {done} of {total}, about {t} s left".
Progress download_progress(std::uint64_t files_done, std::uint64_t count, std::uint64_t bytes_done, std::uint64_t total,
                           std::chrono::duration<double> elapsed);

}  // namespace zorvane
