#pragma once
// Counting allocations, to show what a routine allocates without timing it. The whole test program's
// operator new is replaced (allocation_count.cpp); it counts only on a thread that asks it to.
#include <cstddef>
#include <limits>

namespace zorvane::test {

struct AllocationCount {
    std::size_t all = 0;
    std::size_t large = 0;  // of at least the size asked for
};

void start_counting(std::size_t large_from);
AllocationCount stop_counting();

// Allocations made on this thread while f runs.
template <class F>
AllocationCount allocations_in(F&& f, std::size_t large_from = std::numeric_limits<std::size_t>::max()) {
    start_counting(large_from);
    f();
    return stop_counting();
}

}  // namespace zorvane::test
