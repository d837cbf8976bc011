#include "game/moved_list.hpp"

#include <algorithm>

#include "common/file_utils.hpp"
#include "common/path_helpers.hpp"

namespace zorvane {

namespace {

// The sibling older versions wrote every list through.
constexpr std::string_view old_list_sibling = ".moved.json.zorvane-new";

// The name of the file a working copy ".{name}.zorvane-part" was made for; none for another name.
std::optional<std::string> working_copy_of(const std::string& name) {
    if (name.size() <= 1 + safe_move_suffix.size() || name.front() != '.' || !name.ends_with(safe_move_suffix))
        return std::nullopt;
    return name.substr(1, name.size() - 1 - safe_move_suffix.size());
}

// A folder moved across drives goes entry by entry, each file through a working copy inside its new
// place: one a stop left there is the copy of an entry still whole in the folder it came from.
void clear_folder_move_leftovers(const Path& from, const Path& to) {
    auto entries = platform::list_folder(to);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const Path source_side = from / entry.name;
        if (platform::is_plain_folder(entry.path)) {
            if (platform::is_plain_folder(source_side)) clear_folder_move_leftovers(source_side, entry.path);
            continue;
        }
        auto copied = working_copy_of(entry.name);
        // A file of that name still in the folder it came from is the player's, on its way.
        if (!copied || platform::entry_exists(source_side)) continue;
        clear_stopped_move_copy(to / *copied, from / *copied, to);
    }
}

}  // namespace

std::expected<void, platform::IoError> write_moved_list(const Path& list_file, const std::vector<Moved>& list) {
    auto text = moved_list_to_json(list);
    if (!text) return std::unexpected(platform::IoError::own(platform::IoKind::other, text.error()));
    return platform::write_file_replacing(list_file, *text);
}

MovedListRead read_moved_list(const Path& list_file) {
    MovedListRead read;
    auto bytes = platform::read_file(list_file);
    if (!bytes) return read;
    read.readable = true;
    if (auto list = moved_list_from_json(*bytes)) read.list = std::move(*list);
    return read;
}

void clear_batch_leftovers(const Path& batches) {
    if (!platform::is_plain_folder(batches)) return;
    auto entries = platform::list_folder(batches);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const Path& batch = entry.path;
        if (!platform::is_plain_folder(batch)) continue;
        const Path list_file = batch / moved_list_name;
        platform::remove_stale_siblings(list_file);
        auto read = read_moved_list(list_file);
        if (!read.list) continue;
        const auto listed = [&](const Path& path) {
            return std::any_of(read.list->begin(), read.list->end(),
                               [&](const Moved& other) { return paths_equal(other.to, path); });
        };
        // The list that reads is the record; what the old sibling held beyond it never moved.
        const Path old_sibling = batch / old_list_sibling;
        if (!listed(old_sibling) && platform::is_plain_file(old_sibling)) (void)platform::remove_file(old_sibling);
        for (const auto& item : *read.list) {
            if (!lies_inside(item.to, batch) || !reached_without_links(item.to, batch)) continue;
            if (platform::is_plain_folder(item.to)) {
                if (platform::is_plain_folder(item.from)) clear_folder_move_leftovers(item.from, item.to);
                continue;
            }
            if (platform::entry_exists(item.to)) continue;
            // The place is still empty, so nothing but this move wrote its working copy.
            const Path working = safe_move_working_copy(item.to);
            if (!listed(working) && platform::is_plain_file(working)) (void)platform::remove_file(working);
        }
    }
}

}  // namespace zorvane
