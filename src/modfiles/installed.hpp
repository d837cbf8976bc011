#pragma once
// The installed record (installed/<mod id>.json): what the app put into a mod folder, so later looks
// can tell its own unchanged files from the player's without hashing; the index built from it for
// one operation; and the installed version of a mod folder.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "common/records_local.hpp"
#include "common/records_release.hpp"
#include "platform/fs.hpp"

namespace zorvane {

// All keys are path keys: relative to the mod folder, ASCII letters lower-cased, '/' separators.
struct InstalledIndex {
    // key -> (size, modified ns), from a record the app owns
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>> owned;
    // key -> (size, sha256) in the order added: placing entries, then added release files
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>, std::less<>> expected;
    // key -> (size, modified ns), from a record the app doesn't own
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>> unowned;
};

// The path key of a path relative to the mod folder: zone/all/foo.ff for Zone/All/Foo.FF.
std::string path_key(const platform::Path& relative);
// The path key of a path below the mod folder; the empty text for one outside it.
std::string path_key_in(const platform::Path& mod_folder, const platform::Path& path);
// The place of a key in the mod folder: each name found without regard to ASCII case (an exact
// match first), so a file placed as Zone/Mod.FF is found again from zone/mod.ff. None for a key
// with an empty, "." or ".." part.
std::optional<platform::Path> key_place(const platform::Path& mod_folder, std::string_view key);
// A last-write time as recorded: nanoseconds since 1970, 0 for a time before.
std::uint64_t recorded_time(const platform::Metadata& meta);

platform::Path installed_record_path(const platform::Path& app_home, std::string_view mod_id);
// None when missing, unreadable or not a valid record.
std::optional<Seen> read_installed_record(const platform::Path& app_home, std::string_view mod_id);
std::expected<void, AppError> write_installed_record(const platform::Path& app_home, std::string_view mod_id,
                                                     const Seen& seen);
// Written just before placing files: what the release is about to put in place.
std::expected<void, AppError> write_unfinished_mark(const platform::Path& app_home, std::string_view mod_id,
                                                    const platform::Path& mod_folder, const Record& release);
// Written after placing and a clean check: every release file as measured on disk.
std::expected<void, AppError> write_seen_record(const platform::Path& app_home, std::string_view mod_id,
                                                const platform::Path& mod_folder, const Record& release);
// Deletes the record unless it belongs to another folder; failures are ignored.
void delete_installed_record(const platform::Path& app_home, std::string_view mod_id, std::string_view slot_text);

// The canonical text of a mod folder that a record is tied to.
std::string canonical_folder_text(const platform::Path& folder);

InstalledIndex build_installed_index(const platform::Path& app_home, std::string_view mod_id,
                                     const platform::Path& mod_folder);
InstalledIndex add_release_files(InstalledIndex index, const Record& release);
bool index_has_key(const InstalledIndex& index, std::string_view key);
std::set<std::string, std::less<>> index_keys(const InstalledIndex& index);

// Whether a file in the mod folder is still the app's own: recorded with its size and time, or of
// a size and content the index expects there. A link or folder never is.
bool unchanged_since_recorded(const InstalledIndex& index, const platform::Path& mod_folder, const platform::Path& path,
                              bool include_unowned);

// The version a mod folder holds: mod.json's when it names the mod, else (not for a developer
// copy) the finished installed record's.
std::optional<std::string> installed_version(const platform::Path& app_home, std::string_view mod_id,
                                             const platform::Path& mod_folder, std::string_view mod_name);
std::optional<std::string> mod_json_version(const platform::Path& mod_folder, std::string_view mod_name);
std::optional<std::string> seen_version(const platform::Path& app_home, std::string_view mod_id,
                                        const platform::Path& mod_folder);

}  // namespace zorvane
