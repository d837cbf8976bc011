#pragma once
// The small building blocks for looking into and tidying a mod folder: two walks that never follow
// a link, the developer-menu test, path components as text, a delete that gets past read-only, the
// test whether a file is exactly a release file, and the fixed orders.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_helpers.hpp"
#include "common/records_release.hpp"
#include "platform/fs.hpp"

namespace zorvane {

struct WalkEntry {
    platform::Path path;
    bool link = false;
};

// Every regular file below the folder, in the system's order; links are neither followed nor listed.
void collect_files(const platform::Path& folder, std::vector<platform::Path>& out);
// Every file and every link below the folder, each folder's entries in name order, depth first.
void collect_files_and_links(const platform::Path& folder, std::vector<WalkEntry>& out);

// A file whose name marks a developer copy of the mod (ASCII case ignored).
bool is_dev_menu_script(const platform::Path& path);
std::vector<platform::Path> dev_menu_scripts(const platform::Path& folder);

// A path's components one at a time: the root as "\", "." and ".." as such, a name as its text
// (bytes that are no valid text as U+FFFD). The key form lower-cases ASCII letters.
class PathComponents {
public:
    explicit PathComponents(const platform::Path& path);
    std::optional<std::string> next_text();

private:
    std::vector<std::string> parts_;
    std::size_t at_ = 0;
};
std::optional<std::string> next_component_text(PathComponents& components);
std::optional<std::string> next_component_key(PathComponents& components);

// Deletes a file; a file refused for being read-only is made writable and deleted again.
platform::IoResult<void> remove_file_force(const platform::Path& path);

// Whether the file (links followed) has exactly this size and SHA-256.
bool file_matches(const platform::Path& path, std::uint64_t size, std::string_view sha256);

// ---- fixed orders (stable) ----
// Indexes into the record's files, the smallest file first.
void order_by_file_size(std::vector<std::size_t>& indexes, const Record& record);
// Indexes into the record's files, the mod root's mod.json behind all others.
void order_mod_json_last(std::vector<std::size_t>& indexes, const Record& record);
// (seconds, number) read from a batch folder name "{seconds}" or "{seconds} ({n})".
std::pair<std::uint64_t, std::uint32_t> batch_folder_key(std::string_view name);
// Batch folders by the key of their names, the newest first.
void order_batch_folders_newest_first(std::vector<platform::Path>& folders);

// Keeps the names that are exactly "online", in their order.
void keep_online_mode_only(std::vector<std::string>& modes);

}  // namespace zorvane
