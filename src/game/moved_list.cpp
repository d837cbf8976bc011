#include "game/moved_list.hpp"

#include "common/file_utils.hpp"

namespace zorvane {

std::expected<void, platform::IoError> write_through_hidden_sibling(const Path& target, std::string_view bytes) {
    Path sibling = target.parent_path() / ("." + os_text_lossy(target.filename()) + ".zorvane-new");
    (void)platform::remove_file(sibling);
    if (auto written = platform::write_file(sibling, bytes); !written) return written;
    if (auto renamed = platform::rename_replace(sibling, target); !renamed) {
        (void)platform::remove_file(sibling);
        return renamed;
    }
    return {};
}

std::expected<void, platform::IoError> write_moved_list(const Path& list_file, const std::vector<Moved>& list) {
    auto text = moved_list_to_json(list);
    if (!text) return std::unexpected(platform::IoError::own(platform::IoKind::other, text.error()));
    return write_through_hidden_sibling(list_file, *text);
}

MovedListRead read_moved_list(const Path& list_file) {
    MovedListRead read;
    auto bytes = platform::read_file(list_file);
    if (!bytes) return read;
    read.readable = true;
    if (auto list = moved_list_from_json(*bytes)) read.list = std::move(*list);
    return read;
}

}  // namespace zorvane
