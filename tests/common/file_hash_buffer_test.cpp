// Hashing many files must not allocate a piece buffer per file.
#include <thread>

#include <gtest/gtest.h>

#include "allocation_count.hpp"
#include "common/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace zorvane {

TEST(FileSha256Progress, OnePieceBufferPerThreadForManyFiles) {
    test::TempDir dir;
    for (int i = 0; i < 20; ++i)
        test::write_text(dir / ("f" + std::to_string(i)), std::string(4096, static_cast<char>('a' + i % 26)));

    // The allocations of at least one piece while this thread hashes every file.
    auto hash_all = [&] {
        bool hashed = true;
        auto count = test::allocations_in(
            [&] {
                for (int i = 0; i < 20; ++i) {
                    auto digest = file_sha256_progress(dir / ("f" + std::to_string(i)), nullptr);
                    hashed = hashed && digest && digest->size() == 64;
                }
            },
            sha256_piece_size);
        return hashed ? count.large : std::size_t{999};
    };
    EXPECT_LE(hash_all(), 1u);
    EXPECT_EQ(hash_all(), 0u);  // the same thread again: the buffer is still there

    // Every worker thread has its own.
    std::size_t on_worker = 999;
    std::thread worker([&] { on_worker = hash_all(); });
    worker.join();
    EXPECT_EQ(on_worker, 1u);
}

}  // namespace zorvane
