#pragma once
// The recognising half of the online-play guard: which files are the maker's offline-only files
// (by marker name, name pattern, plugin tag, LAN-only description or fingerprint), the walks the
// scan uses, and what a move-out takes as one piece. Nothing here reports an error: whatever
// can't be read simply doesn't match.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "common/records_local.hpp"

namespace zorvane {

// The reasons a file counts as offline-only.
inline constexpr std::string_view why_marker = "marker";
inline constexpr std::string_view why_name = "name";
inline constexpr std::string_view why_plugin_marker = "plugin_marker";
inline constexpr std::string_view why_lan_only = "lan_only";
inline constexpr std::string_view why_fingerprint = "fingerprint";

// Anywhere in a plugin's bytes, no terminator.
inline constexpr std::string_view plugin_tag = "ZORVANE-NERK-PLUGIN/1";
// The plugin tag search's buffer: one read of 1 MiB plus the bytes carried over from the last.
inline constexpr std::size_t plugin_tag_buffer_size = 1'048'576 + plugin_tag.size() - 1;
// Files this large or larger are never fingerprinted.
inline constexpr std::uint64_t fingerprint_size_limit = 67'108'864;
// Folders nested deeper than this below a walk's start are not read.
inline constexpr int walk_depth_limit = 32;

// One offline-only find. `unit` is what a move-out takes: the whole mod folder for a mark inside
// a mod folder, else the path itself.
struct OursItem {
    Path path;
    std::string why;
    Path unit;

    static constexpr std::string_view record_name = "OursItem";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("path", &OursItem::path),
            rec::required("why", &OursItem::why),
            rec::required("unit", &OursItem::unit),
        };
    }
};

// The compiled-in rules, parsed anew. They always parse; a build whose rules text doesn't is
// broken, and this throws.
NerkRules guard_rules();

// The first reason the file is offline-only, or none.
std::optional<std::string> classify_nerk_file(const Path& path, const NerkRules& rules);

// `*` matches any run (the empty one too); nothing else is special; ASCII letters ignore case.
bool glob_match_ci(std::string_view pattern, std::string_view name);

// Appends every file (and broken link) below the folder, links to folders walked through, each
// folder read once, at most walk_depth_limit levels down.
void walk_folder_capped(const Path& start, std::vector<Path>& out);

// The regular files (links followed) directly in the folder, sorted component by component.
std::vector<Path> list_top_files(const Path& folder);

bool release_says_lan_only(const Json& value);

// Whether the name is one of the descriptions the LAN-only test reads (ASCII case ignored).
bool is_lan_only_description_name(std::string_view name);
// The file's JSON once its leading byte-order marks are dropped; none when it isn't a regular
// file, isn't UTF-8 or isn't one JSON value.
std::optional<Json> read_description_json(const Path& path);

// Whether the plugin tag occurs in the file's bytes.
bool file_carries_plugin_tag(const Path& path);

// 64 lower-case hexadecimal digits, or none when the file can't be read.
std::optional<std::string> file_sha256_hex(const Path& path);

// Appends {path, why, unit} unless an item of the list already has that unit.
void add_ours_item(const AppContext& ctx, const Path& path, std::string_view why, std::vector<OursItem>& list);

// The text after the last "." of the name, ASCII lower-cased; none for a name without a "." or
// whose only "." is its first character.
std::optional<std::string> name_extension(std::string_view name);
// Component by component, each compared by its text exactly.
bool path_order_less(const Path& a, const Path& b);

}  // namespace zorvane
