#pragma once
// A batch's moved.json: the list of where each set-aside item came from and where it is now.
// Every mover records an item here before it moves it, so a crash never leaves a moved item
// without a record of its old place.
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "common/records_local.hpp"
#include "platform/fs.hpp"

namespace zorvane {

using Path = platform::Path;

inline constexpr std::string_view moved_list_name = "moved.json";

// Writes a sibling ".{name}.zorvane-new" and renames it over the target.
std::expected<void, platform::IoError> write_through_hidden_sibling(const Path& target, std::string_view bytes);

// The list, pretty, through the hidden sibling. A path that has no text form can't be written.
std::expected<void, platform::IoError> write_moved_list(const Path& list_file, const std::vector<Moved>& list);

// How a batch's list reads: unreadable (the batch must be left alone), unparsable, or the list.
struct MovedListRead {
    bool readable = false;
    std::optional<std::vector<Moved>> list;  // none when it didn't parse
};
MovedListRead read_moved_list(const Path& list_file);

}  // namespace zorvane
