#pragma once
// Placing: the only step of an install that writes into the mod folder. It moves the staged files
// into place with the mod root's mod.json last, moves whatever of the player's stands in the way
// into Your files, and takes out the previous version's own unchanged files the new one lacks.
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "common/records_release.hpp"
#include "modfiles/installed.hpp"
#include "modfiles/your_files.hpp"
#include "platform/fs.hpp"

namespace zorvane {

inline constexpr std::string_view new_copy_suffix = ".zorvane-new";
inline constexpr std::string_view reason_in_the_way = "in the way of the mod's own files";

struct PlaceCounts {
    std::uint64_t placed = 0;
    std::uint64_t removed = 0;
};

// `files`: indexes into the release's files to place (the check's missing and wrong ones);
// `extras`: the check's entries at no release file's place. Every placed file is flushed to disk
// before the answer, so an installed record written after it never describes lost data.
Result<PlaceCounts> place_files(const platform::Path& mod_folder, const platform::Path& staging, const Record& release,
                                const std::vector<std::size_t>& files, const std::vector<platform::Path>& extras,
                                const InstalledIndex& index, KeepJob& keep);

// Renames the staged file over the target; where that fails (another volume, a target held open)
// copies it into a hidden working copy beside the target, checks the copy by size and SHA-256,
// renames it over the target and deletes the staged file.
std::expected<void, platform::IoError> put_file_in_place(const platform::Path& staged, const platform::Path& target);

// Whether both paths (or their nearest existing folders) lie on one volume.
bool same_volume(const platform::Path& a, const platform::Path& b);

}  // namespace zorvane
