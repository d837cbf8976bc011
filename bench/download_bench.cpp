// Downloads a release out of its zip from a loopback server that streams the zip from disk, with the
// download job (ranges of one zip opened once, hashed while they stream into ".part" files), and
// prints the throughput beside curl fetching the same ranges, the requests and connections the
// server saw, and the peak memory of the process. Usage:
//   bench_download [total MB=1000] [files=500] [folder]
// Half the files are stored, half deflated (incompressible content, so both are about as large).
// The data is made under the folder (default: beside the program) and deleted at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "modfiles/download_job.hpp"
#include "platform/sha256.hpp"
#include "support/file_server.hpp"
#include "support/mod_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_on_disk.hpp"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t mb = 1'000'000;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t total_mb = argc > 1 ? std::stoull(argv[1]) : 1000;
    const std::size_t count = argc > 2 ? std::stoul(argv[2]) : 500;
    const platform::Path base = argc > 3 ? platform::Path(argv[3]) : test::build_scratch_base();
    const std::uint64_t size = total_mb * mb / count;

    test::TempDir dir(base);
    std::filesystem::create_directories(dir / "serve");
    Record record = test::release_record({{"placeholder", ""}}, "1.0.0");
    record.files.clear();
    std::vector<test::ZipSpan> entries;
    auto made = Clock::now();
    test::ZipOnDisk zip(dir / "serve" / "r.zip");
    const std::string slot(test::test_slot);
    for (std::size_t i = 0; i < count; ++i) {
        FileEntry file{"mods/" + slot + "/f" + std::to_string(i) + ".bin", 0, "", std::nullopt};
        entries.push_back(zip.add("ruel-1.0.0/files/" + file.path, size, i >= count / 2, i + 1, file));
        record.files.push_back(std::move(file));
    }
    // One entry a fifth of the release's size, besides: memory must not grow with an entry's size.
    const std::uint64_t large = total_mb * mb / 5;
    {
        FileEntry file{"mods/" + slot + "/large.bin", 0, "", std::nullopt};
        entries.push_back(zip.add("ruel-1.0.0/files/" + file.path, large, true, count + 1, file));
        record.files.push_back(std::move(file));
    }
    const std::uint64_t zip_size = zip.finish();
    test::DiskFileServer server(dir / "serve");
    record.zip.url = server.base() + "/r.zip";
    record.zip.size = zip_size;
    std::printf(
        "release: %zu files of %.2f MB (%zu stored, %zu deflated) and one deflated of %.0f MB, zip %.2f GB on disk, "
        "made in %.1f s\n",
        count, size / 1e6, count / 2, count - count / 2, large / 1e6, zip_size / 1e9, seconds_since(made));
    {
        // The server reads from the page cache from the first run on, as it would on a file host.
        std::ifstream warm(dir / "serve" / "r.zip", std::ios::binary);
        std::vector<char> buffer(1 << 20);
        while (warm.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || warm.gcount() > 0) {}
    }
    const bool peak_resets = test::reset_peak();
    if (!peak_resets) std::printf("note: peak memory can't be reset here; it is the process's peak so far\n");

    for (const bool deflated : {false, true}) {
        std::vector<std::size_t> list;
        std::uint64_t bytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (entries[i].deflated == deflated) {
                list.push_back(i);
                bytes += record.files[i].size;
            }
        }
        std::printf("\n%s files: %zu, %.2f GB\n", deflated ? "deflated" : "stored", list.size(), bytes / 1e9);
        for (std::size_t workers : {1, 4}) {
            // The better of two runs each, so neither side pays alone for a cache or a neighbour.
            const platform::Path staging = dir / "staging";
            double job_s = 1e30, job_peak = 0;
            int job_requests = 0, job_connections = 0;
            Result<FetchStats> stats = FetchStats{};
            for (int round = 0; round < 2 && stats; ++round) {
                std::filesystem::remove_all(staging);
                server.reset_counts();
                test::reset_peak();
                auto started = Clock::now();
                stats = download_job(staging, record, list, {}, nullptr, workers);
                job_s = std::min(job_s, seconds_since(started));
                job_peak = std::max(job_peak, test::peak_mb());
                job_requests = server.requests();
                job_connections = server.connections();
            }
            std::filesystem::remove_all(staging);

            // curl over the same ranges, into files on the same disk.
            const platform::Path out = dir / "curl";
            std::filesystem::create_directories(out);
            {
                std::ofstream config(dir / "curl.cfg");
                for (std::size_t n = 0; n < list.size(); ++n) {
                    const test::ZipSpan& e = entries[list[n]];
                    if (n > 0) config << "next\n";
                    config << "url = \"" << record.zip.url << "\"\nrange = \"" << e.first << "-" << e.last
                           << "\"\noutput = \"" << (out / std::to_string(n)).string() << "\"\n";
                }
            }
            const std::string command = "curl -s -f " + std::string(workers > 1 ? "--parallel --parallel-max 4 " : "") +
                                        "-K '" + (dir / "curl.cfg").string() + "' 2>/dev/null";
            double curl_s = 1e30;
            int curl_rc = 0, curl_requests = 0, curl_connections = 0;
            for (int round = 0; round < 2; ++round) {
                std::filesystem::remove_all(out);
                std::filesystem::create_directories(out);
                server.reset_counts();
                auto curl_started = Clock::now();
                curl_rc |= std::system(command.c_str());
                curl_s = std::min(curl_s, seconds_since(curl_started));
                curl_requests = server.requests();
                curl_connections = server.connections();
            }
            std::filesystem::remove_all(out);

            if (!stats) {
                std::printf("  %zu worker(s): the job failed: %s\n", workers, stats.error().message.c_str());
                continue;
            }
            const double job_rate = bytes / job_s, curl_rate = bytes / curl_s;
            std::printf(
                "  %zu worker(s): job %.2f GB/s (%.2f s, %d requests, %d connections, peak memory %.1f MB) | "
                "curl %.2f GB/s (%.2f s, %d requests, %d connections%s) | job / curl %.2f%s\n",
                workers, job_rate / 1e9, job_s, job_requests, job_connections, job_peak, curl_rate / 1e9, curl_s,
                curl_requests, curl_connections, curl_rc == 0 ? "" : ", curl failed", job_rate / curl_rate,
                deflated ? "" : (job_rate >= 0.9 * curl_rate ? " (goal 0.9: met)" : " (goal 0.9: missed)"));
        }
    }

    // The large entry alone, on one worker.
    const platform::Path staging = dir / "staging";
    std::filesystem::remove_all(staging);
    test::reset_peak();
    auto started = Clock::now();
    auto stats = download_job(staging, record, {count}, {}, nullptr, 1);
    const double job_s = seconds_since(started);
    std::printf("\none deflated file of %.0f MB, 1 worker: %s %.2f GB/s (%.2f s), peak memory %.1f MB\n", large / 1e6,
                stats ? "job" : "FAILED", large / job_s / 1e9, job_s, test::peak_mb());
    std::filesystem::remove_all(staging);
    return 0;
}
