// Checks a mod folder of many files by SHA-256 the way an install does (check_files with its worker
// pool) and prints GB/s beside one core's SHA-256 speed (openssl speed), sha256sum over the same
// files and a plain read of them, warm and after dropping the page cache. Usage:
//   bench_check_files [total MB=4000] [files=2000] [largest MB=1500] [medium files=20] [medium MB=50] [folder]
// The files are made under the folder (default: beside the program) and deleted at the end.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/file_helpers.hpp"
#include "modfiles/check_files.hpp"
#include "modfiles/worker_pool.hpp"
#include "platform/sha256.hpp"
#include "platform/system.hpp"
#include "support/mod_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_on_disk.hpp"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;
// Decimal megabytes, so sizes and GB/s figures here are powers of ten: the default 4000 MB is 4e9
// bytes.
constexpr std::uint64_t mb = 1'000'000;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Writes size bytes of noise in 1 MiB pieces and hashes the same bytes as they are written, so the
// returned entry's SHA-256 matches the file without reading it back. Each piece is seeded with
// seed × 1,000,003 + piece number. The entry's path is placed under "mods/<slot>/", and main
// strips that prefix again to find the file on disk.
FileEntry make_file(const platform::Path& root, const std::string& relative, std::uint64_t size, std::uint64_t seed) {
    const platform::Path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    platform::Sha256 hasher;
    std::string piece(1 << 20, '\0');
    for (std::uint64_t written = 0, n = 0; written < size; ++n) {
        zorvane::test::fill_noise(piece, seed * 1'000'003 + n);
        // The last piece is cut short: a 2.5 MB file writes 1,048,576, then 1,048,576, then
        // 402,848 bytes.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - written));
        out.write(piece.data(), static_cast<std::streamsize>(take));
        hasher.update(std::string_view(piece.data(), take));
        written += take;
    }
    return FileEntry{"mods/" + std::string(test::test_slot) + "/" + relative, size, hasher.finish_hex(), std::nullopt};
}

// Flushes dirty pages with sync, then writes 3 to drop_caches, which frees the page cache and the
// dentries and inodes. It returns false when the file can't be opened or the write fails, and main
// then skips the cold runs.
bool drop_caches() {
    std::system("sync");
    std::ofstream drop("/proc/sys/vm/drop_caches");
    if (!drop) return false;
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

// One core's SHA-256 in bytes per second, as openssl reports it for 1 MiB blocks; 0 when unknown.
double openssl_sha256_speed() {
    FILE* p = ::popen("openssl speed -evp sha256 -bytes 1048576 -seconds 2 2>/dev/null", "r");
    if (!p) return 0;
    char line[512];
    double speed = 0;
    while (std::fgets(line, sizeof line, p)) {
        double k = 0;
        // Keeps the last line that parses as "sha256 <n>k". The k figures are thousands of bytes
        // per second, hence the factor of 1000.
        if (std::sscanf(line, "sha256 %lfk", &k) == 1) speed = k * 1000;
    }
    ::pclose(p);
    return speed;
}

// Reads every file to its end on the given number of threads and returns the wall time. Each
// thread takes the next unread index from the shared counter. Files that fail to open are skipped,
// and nothing is hashed, so this is the bare read cost.
double plain_read(const std::vector<platform::Path>& paths, unsigned threads) {
    std::atomic<std::size_t> next = 0;
    auto started = Clock::now();
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            std::vector<char> buffer(1 << 20);
            // next++ hands each index to exactly one thread, and a thread stops once the index
            // passes the last path.
            for (std::size_t i; (i = next++) < paths.size();) {
                auto file = platform::File::open(paths[i], platform::File::Mode::read);
                if (!file) continue;
                while (true) {
                    auto n = file->read(buffer);
                    if (!n || *n == 0) break;
                }
            }
        });
    }
    // Clearing the jthreads joins them, so the time covers every read.
    pool.clear();
    return seconds_since(started);
}

double sha256sum_time(const platform::Path& folder) {
    const std::string command = "find '" + folder.string() + "' -type f -print0 | xargs -0 sha256sum > /dev/null";
    auto started = Clock::now();
    // A non-zero exit from the pipeline gives -1, which main takes as no figure.
    if (std::system(command.c_str()) != 0) return -1;
    return seconds_since(started);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t total_mb = argc > 1 ? std::stoull(argv[1]) : 4000;
    const std::size_t count = argc > 2 ? std::stoul(argv[2]) : 2000;
    const std::uint64_t large_mb = argc > 3 ? std::stoull(argv[3]) : 1500;
    const std::size_t medium = argc > 4 ? std::stoul(argv[4]) : 20;
    const std::uint64_t medium_mb = argc > 5 ? std::stoull(argv[5]) : 50;
    const platform::Path base = argc > 6 ? platform::Path(argv[6]) : test::build_scratch_base();
    // There must be one large file, the medium files and at least one small file, and the large
    // and medium files must fit in the total. With the defaults, 1500 + 20 × 50 = 2500 MB of 4000,
    // which leaves 1500 MB for 1979 small files.
    if (count < medium + 2 || total_mb * mb < (large_mb + medium * medium_mb) * mb) {
        std::fprintf(stderr, "the sizes don't add up\n");
        return 2;
    }

    test::TempDir dir(base);
    const platform::Path mod = dir / std::string(test::test_slot);
    // Only the record's other fields are kept; its file list is replaced by the files made below.
    Record record = test::release_record({{"placeholder", ""}});
    record.files.clear();
    const std::size_t small = count - 1 - medium;
    // Small files share what the large and medium files leave. With the defaults that is
    // 1,500,000,000 / 1979 = 757,958 bytes each; the division drops the remainder, so the folder
    // can fall a few bytes short of the total.
    const std::uint64_t small_size = (total_mb - large_mb - medium * medium_mb) * mb / small;
    auto made = Clock::now();
    record.files.push_back(make_file(mod, "large.ff", large_mb * mb, 1));
    for (std::size_t i = 0; i < medium; ++i)
        record.files.push_back(make_file(mod, "medium/" + std::to_string(i) + ".ff", medium_mb * mb, 10 + i));
    for (std::size_t i = 0; i < small; ++i) {
        // Small files go 100 to a subfolder, so file 257 becomes small/2/257.bin.
        record.files.push_back(make_file(mod, "small/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".bin",
                                         small_size, 1000 + i));
    }
    std::vector<platform::Path> paths;
    std::uint64_t bytes = 0;
    const double largest = static_cast<double>(large_mb * mb);
    for (const auto& f : record.files) {
        paths.push_back(mod / f.path.substr(("mods/" + std::string(test::test_slot) + "/").size()));
        bytes += f.size;
    }
    std::printf("folder: %zu files, %.2f GB (one of %llu MB, %zu of %llu MB, %zu of %.2f MB), made in %.1f s\n",
                record.files.size(), bytes / 1e9, static_cast<unsigned long long>(large_mb), medium,
                static_cast<unsigned long long>(medium_mb), small, small_size / 1e6, seconds_since(made));

    const double core = openssl_sha256_speed();
    const unsigned processors = platform::processor_count();
    const std::size_t part_workers = hashing_worker_count(processors, record.files.size());
    std::printf(
        "processors: %u; the check's worker count: %zu; one core's SHA-256 (openssl speed -evp sha256): %.2f GB/s\n",
        processors, part_workers, core / 1e9);

    const bool can_drop = drop_caches();
    if (!can_drop)
        std::printf(
            "note: the page cache can't be dropped here (needs root and a writable /proc/sys), so cold runs are "
            "skipped\n");

    std::vector<std::size_t> worker_counts = {part_workers};
    // The count from hashing_worker_count runs first, then 1, 2 and 4, leaving out whichever
    // equals it, so no count runs twice.
    for (std::size_t w : {1, 2, 4}) {
        if (w != part_workers) worker_counts.push_back(w);
    }
    for (const char* cache : {"warm", "cold"}) {
        const bool cold = std::string(cache) == "cold";
        // Cold runs need drop_caches to work; without it only the warm pass runs.
        if (cold && !can_drop) break;
        // One read of every file beforehand puts everything in the page cache.
        if (!cold) plain_read(paths, 4);  // everything in the cache first
        std::printf("\n%s cache:\n", cache);
        for (std::size_t workers : worker_counts) {
            // The cache is dropped before both the check and the plain read, so neither gains from
            // the other's reads.
            if (cold) drop_caches();
            auto started = Clock::now();
            auto lists = check_files(mod, record, true, nullptr, workers);
            const double check_s = seconds_since(started);
            // A run is all OK only when the check succeeds and every file of the record is in its
            // ok list.
            const bool all_ok = lists && lists->ok.size() == record.files.size();
            if (cold) drop_caches();
            const double read_s = plain_read(paths, static_cast<unsigned>(workers));
            const double check_rate = bytes / check_s, read_rate = bytes / read_s;
            // The goal is 90% of the slower of reading the files and hashing on that many cores.
            // With a 3 GB/s read and 4 workers at 2 GB/s each, it is 0.9 × 3 = 2.7 GB/s. When
            // openssl reports no speed, core is 0 and the goal is 0.
            const double goal = 0.9 * std::min(read_rate, static_cast<double>(workers) * core);
            // One file is hashed by one worker, so the largest file alone takes its size at one core's speed.
            const double bound = bytes / std::max(largest / core, bytes / (static_cast<double>(workers) * core));
            std::printf(
                "  %zu worker(s)%s: check %.2f GB/s (%.2f s%s) | plain read %.2f GB/s | %zu x one core %.2f GB/s | "
                "goal %.2f GB/s: %s | bound by the largest file on one core %.2f GB/s\n",
                workers, workers == part_workers ? " [the check's count]" : "", check_rate / 1e9, check_s,
                all_ok ? "" : ", NOT ALL OK", read_rate / 1e9, workers, workers * core / 1e9, goal / 1e9,
                check_rate >= goal ? "met" : "missed", bound / 1e9);
        }
        // The cache is dropped again so that the cold sha256sum figure also starts from disk.
        if (cold) drop_caches();
        const double sum_s = sha256sum_time(mod);
        // A failed sha256sum returns -1 and prints no line.
        if (sum_s > 0)
            std::printf("  sha256sum over the same files (one process): %.2f GB/s (%.2f s)\n", bytes / sum_s / 1e9,
                        sum_s);
    }
    return 0;
}
