#include "selfupdate/keep_old.hpp"

#include <string>

#include "platform/system.hpp"

namespace zorvane {

platform::IoResult<void> keep_old_version(const Path& target, const Path& old) {
    auto linked = platform::hard_link(target, old);
    if (linked) return {};
    auto copied = platform::copy_file_flushed(target, old);
    if (copied) return {};
    return std::unexpected(
        platform::IoError::own(copied.error().kind, linked.error().text + "; copying it: " + copied.error().text));
}

OldVersionKeeping probe_old_version_keeping(const Path& exe) {
    const Path folder = exe.has_parent_path() ? exe.parent_path() : Path(".");
    const Path probe = folder / (".zorvane-keep-test-" + std::to_string(platform::current_process_id()));
    // One left by an earlier run of this process id; a link there is removed, never followed.
    if (platform::entry_exists(probe)) (void)platform::remove_file(probe);
    if (platform::hard_link(exe, probe)) {
        (void)platform::remove_file(probe);
        return OldVersionKeeping::link;
    }
    if (!platform::create_new_file(probe)) return OldVersionKeeping::no_new_file;
    (void)platform::remove_file(probe);
    if (!platform::File::open(exe, platform::File::Mode::read)) return OldVersionKeeping::neither;
    return OldVersionKeeping::copy;
}

}  // namespace zorvane
