#pragma once
// The siblings a replacing write makes, for tests that leave one behind or hold one as a writer
// still at work would (in another copy of the app, perhaps in another pid namespace).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_lock.hpp"
#include "support/temp_dir.hpp"

namespace zorvane::test {

// The name a replacing write of `file_name` gives its sibling, with the random part given.
inline std::string sibling_name(std::string_view file_name, std::string_view random = "0123456789abcdef") {
    return std::string(file_name) + ".zorvane-tmp-" + std::string(random);
}

// Whether a name has the form of a replacing write's sibling of any file.
inline bool looks_like_sibling(std::string_view name) { return name.find(".zorvane-tmp-") != std::string_view::npos; }

// A sibling being written: the file, and the lock its writer holds on it while it writes.
class LiveSibling {
public:
    explicit LiveSibling(const std::filesystem::path& path, std::string_view bytes = "half written") {
        write_text(path, bytes);
        if (auto lock = platform::FileLock::open(path); lock && lock->try_lock_exclusive()) lock_ = std::move(*lock);
    }
    bool held() const { return lock_.has_value(); }

private:
    std::optional<platform::FileLock> lock_;
};

// A child process starts a replacing write of `path`, writes `bytes` and ends at once, before the
// rename. The sibling it leaves, found by the platform's own test of sibling names (empty when none
// is there).
std::filesystem::path leave_replacing_sibling(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zorvane::test
