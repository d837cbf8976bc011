/*
 * Gives the old program its second name for the swap and, before any download, finds out which way
 * that can work. keep_old_version tries a hard link first and falls back to a flushed copy;
 * probe_old_version_keeping tests the same two ways with probes made and removed in the program's
 * folder.
 */
#include "selfupdate/keep_old.hpp"

#include "selfupdate/probes.hpp"

namespace zorvane {

platform::IoResult<void> keep_old_version(const Path& target, const Path& old) {
    auto linked = platform::hard_link(target, old);
    if (linked) return {};
    auto copied = platform::copy_file_flushed(target, old);
    if (copied) return {};
    // The error's kind is the copy's, while its text joins the link's reason and the copy's.
    return std::unexpected(
        platform::IoError::own(copied.error().kind, linked.error().text + "; copying it: " + copied.error().text));
}

OldVersionKeeping probe_old_version_keeping(const Path& exe) {
    const Path folder = exe.has_parent_path() ? exe.parent_path() : Path(".");
    if (make_probe(folder, [&exe](const Path& probe) { return platform::hard_link(exe, probe); }))
        return OldVersionKeeping::link;
    if (!make_probe(folder, platform::create_new_file)) return OldVersionKeeping::no_new_file;
    if (!platform::File::open(exe, platform::File::Mode::read)) return OldVersionKeeping::neither;
    return OldVersionKeeping::copy;
}

}  // namespace zorvane
