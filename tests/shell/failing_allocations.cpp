/*
 * Replaces the test program's global operator new and delete with malloc and free, and makes new
 * throw std::bad_alloc for any request at or above a per-thread size threshold.
 * FailingLargeAllocations' constructor sets that threshold, and its destructor resets it to the
 * maximum, which no request reaches.
 */
#include "failing_allocations.hpp"

#include <cstdlib>
#include <limits>
#include <new>

namespace {

thread_local std::size_t failing_from = std::numeric_limits<std::size_t>::max();

void* allocate(std::size_t size) {
    if (size >= failing_from) throw std::bad_alloc();
    // malloc(0) may return null, which would throw here, so a zero-byte request asks for one byte
    // and still succeeds.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace zorvane::test {

FailingLargeAllocations::FailingLargeAllocations(std::size_t bytes) { failing_from = bytes; }
FailingLargeAllocations::~FailingLargeAllocations() { failing_from = std::numeric_limits<std::size_t>::max(); }

}  // namespace zorvane::test

// The replacements pair malloc with free; GCC can't see that they replace the pair it checks.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
