/*
 * Measures a mod folder against a record without reading any file's content. quick_check trusts
 * the installed record only when it is tied to this folder's canonical text and, unless
 * unfinished, to the asked version; it then compares each recorded key's size and last-write time
 * at the place key_place finds. size_check walks the release record and compares sizes alone at
 * each file's install path. bytes_already_in_place adds to a running sum the sizes of listed
 * release files already there at their size. Both checks stamp their elapsed milliseconds.
 */
#include "modfiles/files_check.hpp"

#include <chrono>

#include "modfiles/installed.hpp"
#include "modfiles/release_check.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

std::uint64_t millis_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = platform::clock().steady_now() - start;
    // A negative span is clamped to 0, so the unsigned cast can't wrap to a huge value.
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

std::optional<FilesCheck> quick_check(const platform::Path& app_home, std::string_view mod_id,
                                      const platform::Path& mod_folder, std::string_view version) {
    const auto start = platform::clock().steady_now();
    auto seen = read_installed_record(app_home, mod_id);
    // A missing record, an empty slot or a slot for another folder gives no answer.
    if (!seen || seen->slot.empty() || seen->slot != canonical_folder_text(mod_folder)) return std::nullopt;
    // An unfinished mark is returned whatever its version, with empty lists and its last field
    // true.
    if (seen->unfinished) return FilesCheck{seen->version, 0, {}, {}, "seen", 0, true};
    // A record of another version, or one with no files, gives no answer, so the caller needs a
    // fuller check.
    if (seen->version != version || seen->files.empty()) return std::nullopt;
    FilesCheck check{seen->version, seen->files.size(), {}, {}, "seen", 0, false};
    for (const auto& [key, size, modified] : seen->files) {
        // A key with an empty, "." or ".." part names no place inside the folder.
        auto place = key_place(mod_folder, key);
        // A key that names no place inside the folder counts as changed, not missing.
        if (!place) {
            check.changed.push_back(key);
            continue;
        }
        // A link is never left as the app placed it, so it counts as changed, not followed.
        auto meta = platform::symlink_metadata(*place);
        // A recorded 12-byte file now 10 bytes long, or with another last-write time, counts as
        // changed.
        if (!meta) check.missing.push_back(key);
        else if (!meta->is_file() || meta->size != size || recorded_time(*meta) != modified)
            check.changed.push_back(key);
    }
    check.millis = millis_since(start);
    return check;
}

FilesCheck size_check(const platform::Path& mod_folder, const Record& release) {
    const auto start = platform::clock().steady_now();
    FilesCheck check{release.version, release.files.size(), {}, {}, "sizes", 0, false};
    for (const auto& file : release.files) {
        auto relative = release_install_path(release.slot, file.path);
        // A refused path is neither missing nor changed, yet still counts in the file total.
        if (!relative) continue;
        auto meta = platform::symlink_metadata(mod_folder / *relative);
        // Only the size is compared; a link counts as changed even if its target has the right
        // size.
        if (!meta) check.missing.push_back(path_key(*relative));
        else if (meta->is_folder() || meta->is_link() || meta->size != file.size)
            check.changed.push_back(path_key(*relative));
    }
    check.millis = millis_since(start);
    return check;
}

std::uint64_t bytes_already_in_place(const std::vector<std::size_t>& indexes, std::uint64_t sum, const Record& release,
                                     const platform::Path& mod_folder) {
    for (std::size_t i : indexes) {
        // Indexes beyond the release's files are skipped.
        if (i >= release.files.size()) continue;
        const auto& file = release.files[i];
        auto relative = release_install_path(release.slot, file.path);
        if (!relative) continue;
        // A link there is moved aside by placing, so what it leads to doesn't count.
        auto meta = platform::symlink_metadata(mod_folder / *relative);
        // With indexes {0, 2} and sum 100, where file 0 lies there at its 40 bytes and file 2 is
        // missing, the result is 140.
        if (meta && meta->is_file() && meta->size == file.size) sum += file.size;
    }
    return sum;
}

}  // namespace zorvane
