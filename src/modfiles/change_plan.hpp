#pragma once
// Which entries of a mod folder are the player's: the sorting of a folder against a release, the
// read-only plans of what an install or a remove would move into Your files, and the player's files
// when no release is at hand.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/records_release.hpp"
#include "modfiles/installed.hpp"
#include "modfiles/walks.hpp"
#include "platform/fs.hpp"

namespace zorvane {

inline constexpr std::string_view reason_changed = "changed since the app put it there";
inline constexpr std::string_view reason_release_place = "at a place the new version puts a file of its own";
inline constexpr std::string_view reason_removed = "in the mod's folder when it was removed";

// A path below the mod folder as text with '/' separators, letter case as on disk; the empty text
// for a path outside it.
std::string display_text(const platform::Path& mod_folder, const platform::Path& path);

// console_zm.log, console_zm.log.1 (ASCII case ignored).
bool is_log_file_name(const platform::Path& path);
// A hidden copy ".{name}.zorvane-new" that placing leaves, when `test` accepts the key of the file
// it stands for.
bool is_pending_new_copy(const platform::Path& mod_folder, const platform::Path& path,
                         const std::function<bool(std::string_view)>& test);
// Whether one of the release's files, at its place by the path rule, has this key.
bool release_has_file(const Record& release, std::string_view key);
// The release's files first, then (when given) the index.
bool known_file_key(const Record& release, const InstalledIndex* index, std::string_view key);

struct SortedOut {
    std::vector<WalkEntry> others;                           // at no release file's place, in path order
    std::vector<std::pair<WalkEntry, std::size_t>> matched;  // with the release file's index, in walk order
};
SortedOut sort_out_mod_folder(const platform::Path& mod_folder, const Record& release, const InstalledIndex* index);

struct PlanEntry {
    std::string path;  // display text
    std::string reason;

    bool operator==(const PlanEntry&) const = default;
};

struct ChangePlan {
    std::vector<PlanEntry> entries;  // sorted by display text
    bool exact = true;               // false when a file was taken for the app's by its size alone
};

ChangePlan plan_changes(const platform::Path& mod_folder, const Record& release, const InstalledIndex& index,
                        bool hash_all);
// The entries an install would move into Your files: those at places the release needs.
std::vector<std::string> plan_kept_paths(const std::vector<PlanEntry>& entries);
// The player's files when no release is at hand; none when the app can't tell them from its own.
std::optional<std::vector<std::string>> user_files_in_mod_folder(const platform::Path& app_home,
                                                                 std::string_view mod_id,
                                                                 const platform::Path& mod_folder,
                                                                 const std::vector<Record>& releases);

struct RemoveKeepList {
    std::vector<PlanEntry> entries;  // sorted by display text
    bool exact = true;
};
// What Remove would move into Your files.
RemoveKeepList remove_keep_list(const platform::Path& mod_folder, const InstalledIndex& index, bool hash_all);

}  // namespace zorvane
