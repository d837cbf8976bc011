#include "modfiles/download_job.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <span>
#include <string>

#include "common/file_helpers.hpp"
#include "common/file_utils.hpp"
#include "common/versions.hpp"
#include "modfiles/place_files.hpp"
#include "modfiles/release_check.hpp"
#include "modfiles/walks.hpp"
#include "modfiles/worker_pool.hpp"
#include "net/http_agent.hpp"
#include "net/remote_zip.hpp"
#include "platform/sha256.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

using Outcome = std::expected<void, std::string>;

constexpr std::string_view stopped = "stopped";
constexpr int download_redirects = 5;

// What the workers of one job share.
struct DownloadPool {
    explicit DownloadPool(const Record& r, const platform::Path& s)
        : record(r), staging(s), agent(make_http_agent(download_redirects)) {}

    std::atomic<bool> stop{false};
    const Record& record;
    const platform::Path& staging;
    HttpAgent agent;
    std::once_flag zip_once;
    std::optional<std::expected<RemoteZip, std::string>> zip;
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::uint64_t> files_done{0};
    std::mutex error_mutex;
    std::optional<std::string> first_error;
    // Set when the first error is this system's own: the staging folder couldn't be written.
    std::optional<platform::IoKind> first_disk_error;
    std::chrono::steady_clock::time_point start;
    std::uint64_t total = 0;
    std::uint64_t count = 0;
    // The staging folders already cleared of siblings an ended job left: one look at each folder
    // instead of one per file written into it.
    std::mutex swept_mutex;
    std::set<platform::Path> swept;

    void sweep_once(const platform::Path& folder) {
        std::lock_guard lock(swept_mutex);
        if (swept.insert(folder).second) platform::remove_stale_siblings_in(folder);
    }
};

// The release zip, opened once for the whole job: the other workers wait for that one opening,
// and a failed opening is not tried again.
const std::expected<RemoteZip, std::string>& shared_release_zip(DownloadPool& pool) {
    std::call_once(pool.zip_once,
                   [&] { pool.zip = remote_zip_open(pool.agent, pool.record.zip.url, pool.record.zip.size); });
    return *pool.zip;
}

void take_off(std::atomic<std::uint64_t>& counter, std::uint64_t amount) {
    std::uint64_t now = counter.load();
    while (!counter.compare_exchange_weak(now, now - std::min(now, amount))) {}
}

// One attempt's writing: the new file beside the target (gone again unless the attempt finishes),
// the running hash, and the bytes this attempt added to the job's count. Each piece is checked
// against the release's size before it is used.
class PartWriter {
public:
    PartWriter(DownloadPool& pool, const FileEntry& file, platform::Path target)
        : pool_(pool), file_(file), target_(std::move(target)) {
        buffer_.reserve(download_piece_size);
    }

    bool open() {
        // Each staged file is proven by size and SHA-256 before it is used, so a power cut can cost
        // a new fetch but never a wrong file: no flush for each of them.
        pool_.sweep_once(target_.parent_path());
        auto file = platform::ReplacingFile::create(target_, {.flush = false, .sweep = false});
        if (!file) return fail("can't write " + os_text_lossy(target_) + " (" + file.error().text + ")", file.error());
        out_.emplace(std::move(*file));
        if (pool_.stop) return fail(std::string(stopped));
        return true;
    }
    bool is_open() const { return out_.has_value(); }

    bool take(std::span<const std::uint8_t> piece) {
        if (piece.size() > file_.size - total_) return fail("the file is bigger than the release says");
        total_ += piece.size();
        const std::string_view bytes(reinterpret_cast<const char*>(piece.data()), piece.size());
        hasher_.update(bytes);
        buffer_.append(bytes);
        if (buffer_.size() >= download_piece_size && !flush()) return false;
        if (pool_.stop) return fail(std::string(stopped));
        return true;
    }

    // Checks the whole file and renames it over the target.
    Outcome finish() {
        if (!flush()) return std::unexpected(*reason_);
        if (total_ < file_.size) {
            return std::unexpected("only " + std::to_string(total_) + " of " + std::to_string(file_.size) +
                                   " bytes arrived");
        }
        if (hasher_.finish_hex() != file_.sha256)
            return std::unexpected(std::string("its fingerprint doesn't match the release"));
        if (auto saved = out_->commit(); !saved) {
            fail("can't save (" + saved.error().text + ")", saved.error());
            return std::unexpected(*reason_);
        }
        return {};
    }

    const std::optional<std::string>& reason() const { return reason_; }
    // Why the disk refused, when the attempt failed writing rather than fetching.
    const std::optional<platform::IoKind>& disk_error() const { return disk_error_; }
    std::uint64_t added() const { return added_; }

private:
    bool fail(std::string why, std::optional<platform::IoError> disk = std::nullopt) {
        if (!reason_) {
            reason_ = std::move(why);
            if (disk) disk_error_ = disk->kind;
        }
        return false;
    }

    bool flush() {
        if (buffer_.empty()) return true;
        if (auto written = out_->write_all(buffer_); !written)
            return fail("can't write (" + written.error().text + ")", written.error());
        pool_.bytes_done += buffer_.size();
        added_ += buffer_.size();
        buffer_.clear();
        return true;
    }

    DownloadPool& pool_;
    const FileEntry& file_;
    platform::Path target_;
    std::optional<platform::ReplacingFile> out_;
    platform::Sha256 hasher_;
    std::string buffer_;
    std::uint64_t total_ = 0;
    std::uint64_t added_ = 0;
    std::optional<std::string> reason_;
    std::optional<platform::IoKind> disk_error_;
};

Outcome fetch_own_address(DownloadPool& pool, const std::string& url, PartWriter& writer) {
    auto result = pool.agent.get(
        HttpRequest{url, std::nullopt}, [&](const HttpHead&) { return writer.open(); },
        [&](std::span<const std::uint8_t> piece) { return writer.take(piece); });
    if (!result) {
        std::string text = result.error().text;
        // The agent names the address that answered; the file's own address tells where it began.
        if (result.error().status && !text.starts_with(url + ": ")) text += " (redirected from " + url + ")";
        return std::unexpected(std::move(text));
    }
    if (writer.reason()) return std::unexpected(*writer.reason());
    if (result->broken) return std::unexpected(*result->broken);
    if (!writer.is_open() && !writer.open()) return std::unexpected(*writer.reason());
    return {};
}

Outcome fetch_from_zip(DownloadPool& pool, const FileEntry& file, PartWriter& writer) {
    const auto& zip = shared_release_zip(pool);
    if (!zip) return std::unexpected("the release zip: " + zip.error());
    if (!writer.open()) return std::unexpected(*writer.reason());
    auto streamed = remote_zip_stream_entry(*zip, pool.agent, file.path, file.size,
                                            [&](std::span<const std::uint8_t> piece) -> Outcome {
                                                if (!writer.take(piece)) return std::unexpected(*writer.reason());
                                                return {};
                                            });
    if (writer.reason()) return std::unexpected(*writer.reason());
    if (!streamed) return std::unexpected(streamed.error());
    return {};
}

// One attempt at one file; the bytes it added to the job's count are handed back in `added`, and
// why the disk refused, when it did, in `disk_error`.
Outcome attempt(DownloadPool& pool, const FileEntry& file, const platform::Path& target, std::uint64_t& added,
                std::optional<platform::IoKind>& disk_error) {
    PartWriter writer(pool, file, target);
    Outcome fetched = file.url ? fetch_own_address(pool, *file.url, writer) : fetch_from_zip(pool, file, writer);
    if (fetched) fetched = writer.finish();
    added = writer.added();
    disk_error = fetched ? std::nullopt : writer.disk_error();
    return fetched;
}

std::string last_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void download_one_file(DownloadPool& pool, std::size_t index) {
    if (pool.stop) return;
    const FileEntry& file = pool.record.files[index];
    std::string last_error;
    std::optional<platform::IoKind> last_disk_error;
    if (auto relative = release_install_path(pool.record.slot, file.path); !relative) {
        last_error = relative.error().message;
    } else {
        const platform::Path target = pool.staging / *relative;
        for (int number = 1; number <= download_attempts; ++number) {
            if (pool.stop) break;
            std::uint64_t added = 0;
            auto fetched = attempt(pool, file, target, added, last_disk_error);
            if (fetched) {
                ++pool.files_done;
                return;
            }
            take_off(pool.bytes_done, added);
            last_error = fetched.error();
            platform::clock().sleep_for(std::chrono::seconds(2 * number));
        }
    }
    pool.stop = true;
    std::lock_guard lock(pool.error_mutex);
    if (!pool.first_error && !last_error.empty() && last_error != stopped) {
        pool.first_error = last_name(file.path) + ": " + last_error;
        pool.first_disk_error = last_disk_error;
    }
}

// A copy of the file from the first source folder that holds it with the release's content.
bool copy_from_sources(const std::vector<platform::Path>& sources, const platform::Path& relative,
                       const FileEntry& file, const platform::Path& staged) {
    for (const auto& source : sources) {
        const platform::Path candidate = source / relative;
        auto meta = platform::metadata(candidate);
        if (!meta || !meta->is_file() || meta->size != file.size) continue;
        auto digest = file_sha256_progress(candidate, nullptr);
        if (!digest || *digest != file.sha256) continue;
        if (!platform::copy_file(candidate, staged)) continue;
        if (file_matches(staged, file.size, file.sha256)) return true;
    }
    return false;
}

// What to do next: the internet advice only when the network, not this system's disk, let the
// download down.
std::string download_advice(const std::optional<platform::IoKind>& disk_error, const platform::Path& staging) {
    const std::string again = "press the button again: it picks up where it stopped.";
    if (!disk_error) return "Check your internet connection and " + again;
    if (*disk_error == platform::IoKind::storage_full)
        return "There isn't room on the drive that holds " + os_text_lossy(staging) + ": free some space there, then " +
               again;
    return "The app can't write to " + os_text_lossy(staging) + ": make sure that folder can be changed, then " + again;
}

// A file of the release at this name, or a working file the program makes for one: a replacing
// write's sibling, or the hidden copy of a placing across drives.
bool own_download_file(const std::string& name, const std::set<std::string>& release_names) {
    if (release_names.contains(name)) return true;
    return std::any_of(release_names.begin(), release_names.end(), [&](const std::string& file) {
        return platform::is_sibling_of(name, file) || name == "." + file + std::string(new_copy_suffix);
    });
}

}  // namespace

bool clear_download_folder(const platform::Path& downloads, const std::string& version,
                           const std::vector<const Record*>& records) {
    const platform::Path folder = downloads / version;
    if (!is_version_number(version) || !platform::is_plain_folder(downloads) || !platform::is_plain_folder(folder))
        return false;
    std::map<platform::Path, std::set<std::string>> names_by_folder;
    for (const Record* record : records) {
        for (const auto& file : record->files) {
            auto relative = release_install_path(record->slot, file.path);
            if (!relative) continue;
            const platform::Path place = folder / *relative;
            names_by_folder[place.parent_path()].insert(place.filename().native());
        }
    }
    for (const auto& [inner, names] : names_by_folder) {
        if (!reached_without_links(inner / *names.begin(), folder)) continue;
        auto entries = platform::list_folder(inner);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            if (own_download_file(entry.name, names) && platform::is_plain_file(entry.path))
                (void)platform::remove_file(entry.path);
        }
    }
    prune_empty_folders(folder, downloads);
    return !platform::entry_exists(folder);
}

std::size_t download_worker_count(std::size_t files) { return std::min(files, download_workers_max); }

Progress download_progress(std::uint64_t files_done, std::uint64_t count, std::uint64_t bytes_done, std::uint64_t total,
                           std::chrono::duration<double> elapsed) {
    const std::uint64_t number = std::min(files_done, count > 0 ? count - 1 : 0) + 1;
    std::string left;
    const double speed = static_cast<double>(bytes_done) / std::max(elapsed.count(), 0.5);
    if (speed > 1) {
        const std::uint64_t remaining = total > bytes_done ? total - bytes_done : 0;
        const auto seconds = static_cast<std::uint64_t>(static_cast<double>(remaining) / speed);
        if (seconds >= 90) left = ", about " + std::to_string((seconds + 30) / 60) + " min left";
        else if (seconds >= 1) left = ", about " + std::to_string(seconds) + " s left";
    }
    return progress_event("download",
                          "Downloading " + std::to_string(number) + " of " + std::to_string(count) +
                              " files: " + human_size(bytes_done) + " of " + human_size(total) + left,
                          bytes_done, total);
}

Result<FetchStats> download_job(const platform::Path& staging, const Record& release,
                                const std::vector<std::size_t>& fetch_list, const std::vector<platform::Path>& sources,
                                const ProgressFn& progress, std::optional<std::size_t> workers) {
    // The app's own folder, not the game's: the advice is the disk's, never to close the game.
    auto staging_error = [&staging](const platform::IoError& error) {
        return std::unexpected(app_error("staging", "Couldn't make the download folder (" + error.text + "). " +
                                                        download_advice(error.kind, staging)));
    };
    if (auto made = platform::create_folders(staging); !made) return staging_error(made.error());

    FetchStats stats;
    std::vector<std::size_t> to_fetch;
    for (std::size_t index : fetch_list) {
        if (index >= release.files.size()) {
            return std::unexpected(
                app_error("download_failed", "The download list names a file the release doesn't have."));
        }
        const FileEntry& file = release.files[index];
        auto relative = release_install_path(release.slot, file.path);
        if (!relative) return std::unexpected(relative.error());
        const platform::Path staged = staging / *relative;
        if (auto made = platform::create_folders(staged.parent_path()); !made) return staging_error(made.error());
        // Only a file standing there itself was downloaded: a link would be placed in the mod's
        // folder as a link.
        if (platform::is_plain_file(staged) && file_matches(staged, file.size, file.sha256)) {
            ++stats.resumed_files;
        } else if (copy_from_sources(sources, *relative, file, staged)) {
            ++stats.copied_files;
        } else {
            to_fetch.push_back(index);
        }
    }
    if (to_fetch.empty()) return stats;

    DownloadPool pool(release, staging);
    for (std::size_t index : to_fetch) pool.total += release.files[index].size;
    pool.count = to_fetch.size();
    pool.start = platform::clock().steady_now();
    auto report = [&] {
        if (progress) {
            progress(download_progress(pool.files_done, pool.count, pool.bytes_done, pool.total,
                                       platform::clock().steady_now() - pool.start));
        }
    };
    const std::size_t count =
        workers ? std::clamp<std::size_t>(*workers, 1, to_fetch.size()) : download_worker_count(to_fetch.size());
    auto failed = run_worker_pool(
        to_fetch, count, [&](std::size_t index) { download_one_file(pool, index); }, report);

    std::optional<std::string> first_error;
    std::optional<platform::IoKind> disk_error;
    {
        std::lock_guard lock(pool.error_mutex);
        first_error = pool.first_error;
        disk_error = pool.first_disk_error;
    }
    if (!first_error && !failed) first_error = "couldn't start a worker: " + failed.error().text;
    if (!first_error && failed && *failed > 0) first_error = "a download stopped unexpectedly";
    if (first_error) {
        return std::unexpected(app_error("download_failed", "A download didn't finish (" + *first_error + "). " +
                                                                download_advice(disk_error, staging)));
    }
    stats.downloaded_files = pool.count;
    stats.downloaded_bytes = pool.total;
    return stats;
}

}  // namespace zorvane
