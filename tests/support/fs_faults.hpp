#pragma once
// Injected file-system faults and hooks for one test, cleared again when it ends.
#include <cstdint>
#include <functional>

#include "platform/fs.hpp"

namespace zorvane::test {

class ScopedFaults {
public:
    ScopedFaults() = default;
    ~ScopedFaults() {
        platform::clear_faults();
        platform::set_fs_hook(nullptr);
        platform::set_free_space_reader(nullptr);
    }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;

    void fail(platform::FsOp op, const platform::Path& path, int err) { platform::inject_fault(op, path, err); }
    void hook(std::function<void(platform::FsOp, const platform::Path&, const platform::Path&)> h) {
        platform::set_fs_hook(std::move(h));
    }
    // Every volume reports this many free bytes.
    void free_space(std::uint64_t bytes) {
        platform::set_free_space_reader(
            [bytes](const platform::Path&) -> platform::IoResult<std::uint64_t> { return bytes; });
    }
};

}  // namespace zorvane::test
