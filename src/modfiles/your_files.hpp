#pragma once
// "Your files": where the program moves a file or folder of the player's that is in its way, never
// deleting it. One keep job per operation; its batch folder carries a journal (kept.json) that is
// rewritten around every move, so a crash at any point leaves every entry findable from it.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "common/records_local.hpp"
#include "platform/fs.hpp"

namespace zorvane {

inline constexpr std::string_view your_files_folder_name = "Your files";
inline constexpr std::string_view journal_name = "kept.json";
// The sibling older copies of the app wrote the journal through; still a name of the journal's.
inline constexpr std::string_view journal_part_name = ".kept.json.part";

struct KeepJob {
    platform::Path source_folder;
    platform::Path kept_root;
    std::vector<Kept> items;
    std::optional<platform::Path> batch_folder;
    // Top-level names that were renamed in the batch folder, so one folder's entries stay together.
    std::map<std::string, std::string> top_renames;
};

// Touches nothing on disk.
KeepJob keep_job(const platform::Path& app_home, std::string_view label, const platform::Path& source_folder);
// Tidies what interrupted earlier jobs left in the batch folders directly inside the folder.
void clear_keep_leftovers(const platform::Path& folder);
// Moves one entry of the player's into the job's batch folder; answers where it is now.
std::expected<platform::Path, AppError> keep_own_files(KeepJob& job, const platform::Path& path, std::string_view why);
// Writes the job's journal again; nothing to do before the first move.
std::expected<void, AppError> write_kept_list(const KeepJob& job);

platform::Path your_files_path(const platform::Path& app_home, std::string_view label);
// The label's folder when it can be listed and holds at least one readable entry.
std::optional<platform::Path> your_files_folder(const platform::Path& app_home, std::string_view label);

std::vector<std::string> kept_item_paths(const std::vector<Kept>& items);
// As kept_item_paths, an item still moving read as "part of {from}".
std::vector<std::string> kept_item_labels(const std::vector<Kept>& items);
// "a", "a and b", "a, b and c", "a, b, c and 2 more", by the paths' last parts.
std::string name_list_text(const std::vector<std::string>& paths);
// Every path by its last part unless another has the same (ASCII case ignored), then in full.
std::string kept_display_names(const std::vector<std::string>& paths);

// "2026-12-12 20.16.06 UTC" for a time in 100-nanosecond units since 1601 (1970 for one before).
std::string utc_folder_name(std::uint64_t time);
// The clock's time in 100-nanosecond units since 1601.
std::uint64_t precise_system_time();

}  // namespace zorvane
