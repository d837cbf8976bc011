#pragma once
// The full check of a mod folder against a release: which release files are right, missing or
// wrong (optionally proven by SHA-256 on a pool of workers), and what else lies in the folder.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "common/records_release.hpp"
#include "platform/fs.hpp"

namespace zorvane {

inline constexpr std::string_view check_failed_message =
    "The check stopped before it had read every file. Press the button again.";

struct FileCheckLists {
    std::vector<std::size_t> ok;         // indexes into the record's files, ascending
    std::vector<std::size_t> missing;    // absent or unreachable, ascending
    std::vector<std::size_t> wrong;      // present but not right, ascending
    std::vector<platform::Path> extras;  // entries at no release file's place, in path order
};

// With `hash`, a file of the right size is ok only when its SHA-256 is the record's. `workers`
// overrides the hashing worker count that the processor count gives (for measuring).
Result<FileCheckLists> check_files(const platform::Path& mod_folder, const Record& release, bool hash,
                                   const ProgressFn& progress, std::optional<std::size_t> workers = std::nullopt);

}  // namespace zorvane
