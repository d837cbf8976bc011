#pragma once
// The two checks of a mod folder that never read a file's content: the quick check against the
// installed record (size and last-write time) and the size check against a release record.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/records_release.hpp"
#include "common/records_result.hpp"
#include "platform/fs.hpp"

namespace zorvane {

// None when there is no usable record for this folder, or it is about another version.
std::optional<FilesCheck> quick_check(const platform::Path& app_home, std::string_view mod_id,
                                      const platform::Path& mod_folder, std::string_view version);
FilesCheck size_check(const platform::Path& mod_folder, const Record& release);
// `sum` plus the sizes of the listed release files that already lie in the mod folder at their size.
std::uint64_t bytes_already_in_place(const std::vector<std::size_t>& indexes, std::uint64_t sum, const Record& release,
                                     const platform::Path& mod_folder);

}  // namespace zorvane
