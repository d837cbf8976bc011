// Hashes many small files the way a files check does (a few worker threads, each taking files in
// turn) and prints the time taken, beside the same files' total size. Usage:
//   bench_file_hash [files=20000] [bytes each=4096] [workers=4]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/file_helpers.hpp"
#include "support/temp_dir.hpp"

int main(int argc, char** argv) {
    using namespace zorvane;
    const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 20'000;
    const std::size_t size = argc > 2 ? std::stoul(argv[2]) : 4'096;
    const unsigned workers = argc > 3 ? static_cast<unsigned>(std::stoul(argv[3])) : 4;

    test::TempDir dir(test::build_scratch_base());
    std::vector<platform::Path> paths;
    paths.reserve(files);
    for (std::size_t i = 0; i < files; ++i) {
        paths.push_back(dir / ("f" + std::to_string(i)));
        test::write_sized(paths.back(), size);
    }

    for (unsigned threads : {1u, workers}) {
        std::atomic<std::size_t> next = 0, failed = 0;
        auto started = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                for (std::size_t i; (i = next++) < paths.size();) {
                    if (!file_sha256_progress(paths[i], nullptr)) ++failed;
                }
            });
        }
        for (auto& thread : pool) thread.join();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%zu files of %zu bytes, %u thread(s): %.3f s (%.0f files/s)%s\n", files, size, threads, seconds,
                    static_cast<double>(files) / seconds, failed ? ", some failed" : "");
    }
    return 0;
}
