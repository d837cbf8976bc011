/*
 * Replaces the whole program's operator new and delete with malloc and free. Each allocation is
 * counted while the calling thread has counting switched on. The flag, threshold and totals are
 * thread_local, so start_counting and stop_counting must run on the thread whose allocations are
 * measured.
 */
#include "allocation_count.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local std::size_t large_from = 0;
thread_local zorvane::test::AllocationCount counted;

void* counted_allocation(std::size_t size) {
    if (counting) {
        ++counted.all;
        if (size >= large_from) ++counted.large;
    }
    // A zero-byte request still gets a distinct, non-null pointer, from malloc(1), as operator new
    // must give.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace zorvane::test {

void start_counting(std::size_t large) {
    counted = {};
    large_from = large;
    counting = true;
}

AllocationCount stop_counting() {
    counting = false;
    return counted;
}

}  // namespace zorvane::test

// The replacements pair malloc with free; GCC can't see that they replace the pair it checks.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
