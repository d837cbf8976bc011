#pragma once
// Injected file-system faults and hooks for one test, cleared again when it ends.
#include <cstdint>
#include <functional>
#include <vector>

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
    // The operation fails on every path the test accepts: for names the program draws at random.
    void fail_where(platform::FsOp op, std::function<bool(const platform::Path&)> matches, int err) {
        rules_.push_back(Rule{op, std::move(matches), err});
        install();
    }
    void hook(std::function<void(platform::FsOp, const platform::Path&, const platform::Path&)> h) {
        hook_ = std::move(h);
        install();
    }
    // Every volume reports this many free bytes.
    void free_space(std::uint64_t bytes) {
        platform::set_free_space_reader(
            [bytes](const platform::Path&) -> platform::IoResult<std::uint64_t> { return bytes; });
    }
    // Drops every fault, fail_where rule and hook set so far.
    void clear() {
        platform::clear_faults();
        rules_.clear();
        hook_ = nullptr;
        platform::set_fs_hook(nullptr);
    }

private:
    struct Rule {
        platform::FsOp op;
        std::function<bool(const platform::Path&)> matches;
        int err;
    };

    // One hook for both: a path a rule accepts gets its fault just before the operation looks.
    void install() {
        platform::set_fs_hook([this](platform::FsOp op, const platform::Path& a, const platform::Path& b) {
            for (const auto& rule : rules_) {
                if (rule.op != op) continue;
                if (rule.matches(a)) platform::inject_fault(op, a, rule.err);
                if (!b.empty() && rule.matches(b)) platform::inject_fault(op, b, rule.err);
            }
            if (hook_) hook_(op, a, b);
        });
    }

    std::vector<Rule> rules_;
    std::function<void(platform::FsOp, const platform::Path&, const platform::Path&)> hook_;
};

}  // namespace zorvane::test
