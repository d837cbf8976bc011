#pragma once
// Allocations made to fail, to reach code that meets std::bad_alloc. The whole test program's
// operator new is replaced (failing_allocations.cpp); it fails only on a thread that asks it to.
#include <cstddef>

namespace zorvane::test {

// While it lives, every allocation of at least `bytes` on this thread throws std::bad_alloc.
class FailingLargeAllocations {
public:
    explicit FailingLargeAllocations(std::size_t bytes);
    ~FailingLargeAllocations();
    FailingLargeAllocations(const FailingLargeAllocations&) = delete;
    FailingLargeAllocations& operator=(const FailingLargeAllocations&) = delete;
};

}  // namespace zorvane::test
