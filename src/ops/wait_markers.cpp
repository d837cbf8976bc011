#include "ops/wait_markers.hpp"

#include "platform/fs.hpp"

namespace zorvane {

Path install_waiting_path(const AppContext& ctx) { return ctx.app_home / install_waiting_name; }
Path install_stop_path(const AppContext& ctx) { return ctx.app_home / install_stop_name; }
Path launch_stop_path(const AppContext& ctx) { return ctx.app_home / launch_stop_name; }

bool marker_present(const Path& marker) { return platform::symlink_metadata(marker).has_value(); }

platform::IoResult<void> create_marker(const Path& marker) {
    // Whatever already stands there counts as the marker; nothing is opened through a link.
    auto made = platform::create_new_file(marker);
    if (!made && made.error().kind == platform::IoKind::already_exists) return {};
    return made;
}

void delete_marker(const Path& marker) {
    auto meta = platform::symlink_metadata(marker);
    if (!meta) return;
    // A folder goes only when empty: nothing that someone put into it is deleted with it.
    if (meta->is_folder()) (void)platform::remove_folder(marker);
    else (void)platform::remove_file(marker);
}

}  // namespace zorvane
