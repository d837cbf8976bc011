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

// The list, pretty, replacing the file whole and flushed. A path that has no text form can't be
// written.
std::expected<void, platform::IoError> write_moved_list(const Path& list_file, const std::vector<Moved>& list);

// How a batch's list reads: unreadable (the batch must be left alone), unparsable, or the list.
struct MovedListRead {
    bool readable = false;
    std::optional<std::vector<Moved>> list;  // none when it didn't parse
};
MovedListRead read_moved_list(const Path& list_file);

// Clears what a stop left in the batches of `batches`: the working copies of moves across drives
// that never took their name (beside an entry's place that is still empty, or inside a folder that
// was moving entry by entry), and the list's own half-written siblings. Only batches, and folders
// within them, that are folders themselves (not links) are looked into, and only with a list that
// reads.
void clear_batch_leftovers(const Path& batches);

}  // namespace zorvane
