// Hashing many files must not allocate a piece buffer per file: the program-wide allocation functions
// are replaced here to count, per thread, the allocations of at least one piece.
#include <cstdlib>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "common/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace {

thread_local std::size_t piece_sized_allocations = 0;

void* counted_allocation(std::size_t size) {
    if (size >= zorvane::sha256_piece_size) ++piece_sized_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zorvane {

TEST(FileSha256Progress, OnePieceBufferPerThreadForManyFiles) {
    test::TempDir dir;
    for (int i = 0; i < 20; ++i) test::write_text(dir / ("f" + std::to_string(i)), std::string(4096, static_cast<char>('a' + i % 26)));

    auto hash_all = [&] {
        piece_sized_allocations = 0;
        for (int i = 0; i < 20; ++i) {
            auto digest = file_sha256_progress(dir / ("f" + std::to_string(i)), nullptr);
            if (!digest || digest->size() != 64) return std::size_t{999};
        }
        return piece_sized_allocations;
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
