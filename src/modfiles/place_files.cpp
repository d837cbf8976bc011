/*
 * Moves a release's staged files into the mod folder after checking that the folder is named for
 * the release's slot, then syncs them to disk. place_files first deletes leftover hidden working
 * copies. It then removes extras that are the previous version's unchanged files, and hands every
 * other extra to keep_own_files. Next it places each requested file, with the root mod.json last.
 * Before each file, clear_the_way and a check of the target send anything of the player's in the
 * way to the keep job, and put_file_in_place does the rename or the checked copy. Empty folders
 * are pruned, and flush_placed syncs every placed file before the counts are returned.
 */
#include "modfiles/place_files.hpp"

#include <algorithm>
#include <set>

#include "common/file_helpers.hpp"
#include "common/file_utils.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"
#include "modfiles/change_plan.hpp"
#include "modfiles/release_check.hpp"
#include "modfiles/walks.hpp"

namespace zorvane {

namespace {

// A slot is 1 to 64 ASCII letters, digits, '-' or '_'. So "my-mod_2" passes, while "my mod",
// "../x" or an empty slot fail.
bool good_slot(std::string_view slot) {
    return !slot.empty() && slot.size() <= 64 && std::all_of(slot.begin(), slot.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The last component of the folder path, or an empty string for a path with no components; an
// empty string never equals a good slot.
std::string folder_name(const platform::Path& folder) {
    const auto parts = path_parts(folder);
    return parts.empty() ? std::string() : parts.back();
}

// Hidden working copies that an interrupted placing left beside release files or known files.
void clear_pending_copies(const platform::Path& mod_folder, const Record& release, const InstalledIndex& index) {
    // Only files are removed: links found by the walk are passed over. A file counts as a pending
    // copy only when is_pending_new_copy judges it one against the release's and the index's known
    // keys. Removal errors are ignored, so a stuck copy does not stop the install.
    std::vector<WalkEntry> entries;
    collect_files_and_links(mod_folder, entries);
    auto known = [&](std::string_view key) { return known_file_key(release, &index, key); };
    for (const auto& entry : entries) {
        if (!entry.link && is_pending_new_copy(mod_folder, entry.path, known)) (void)remove_file_force(entry.path);
    }
}

// Moves the first file or link on the way from the mod folder to the target into Your files.
std::expected<void, AppError> clear_the_way(const platform::Path& mod_folder, const platform::Path& relative,
                                            KeepJob& keep) {
    platform::Path at = mod_folder;
    // Walks only the target's parent folders; the target itself is handled in place_files. For
    // "a/b/c.ff" it checks "a", then "a/b". A missing component ends the walk with nothing to
    // move, and the first non-folder found (a file or a link) is kept aside and also ends the
    // walk.
    for (const auto& part : relative.parent_path()) {
        at /= part;
        auto meta = platform::symlink_metadata(at);
        if (!meta) return {};
        if (meta->is_folder()) continue;
        if (auto kept = keep_own_files(keep, at, reason_in_the_way); !kept) return std::unexpected(kept.error());
        return {};
    }
    return {};
}

// Data and names of placed files reach the disk before anyone records them as placed.
std::expected<void, AppError> flush_placed(const std::vector<std::pair<platform::Path, platform::Path>>& placed) {
    std::set<platform::Path> folders;
    for (const auto& [relative, target] : placed) {
        // Each target is reopened for reading and synced. A failed open is turned into the same
        // error as a failed sync, so either one stops the answer with the file's relative path
        // named.
        auto file = platform::File::open(target, platform::File::Mode::read);
        std::expected<void, platform::IoError> synced =
            file ? file->sync() : std::expected<void, platform::IoError>(std::unexpected(file.error()));
        if (!synced) {
            return std::unexpected(
                io_app_error("apply", "Couldn't put " + os_text_lossy(relative) + " in place", synced.error()));
        }
        // Parent folders are gathered in a set, so each is synced once however many placed files
        // it holds.
        folders.insert(target.parent_path());
    }
    // Some file systems can't sync a folder; the files' own data is what the record depends on.
    for (const auto& folder : folders) (void)platform::sync_folder(folder);
    return {};
}

}  // namespace

std::expected<void, platform::IoError> put_file_in_place(const platform::Path& staged, const platform::Path& target) {
    // Missing parent folders are made first, as both the rename and the copy need them.
    if (auto made = platform::create_folders(target.parent_path()); !made) return made;
    // A plain rename is tried first; the copy path below runs only when it fails.
    if (platform::rename_replace(staged, target)) return {};
    auto meta = platform::metadata(staged);
    if (!meta) return std::unexpected(meta.error());
    // The copy gets a hidden name beside the target ending in new_copy_suffix, so the target
    // itself is never half written. A copy left by an interruption is what clear_pending_copies
    // deletes on the next run.
    auto copy = working_copy_name(target, new_copy_suffix);
    if (!copy) return std::unexpected(copy.error());
    std::expected<void, platform::IoError> placed = platform::copy_file(staged, *copy);
    // The copy must pass verify_copy against the staged file's size before it replaces the target.
    // Any failure deletes the copy and leaves the staged file where it was.
    if (placed) placed = verify_copy(*copy, staged, meta->size);
    if (placed) placed = platform::rename_replace(*copy, target);
    if (!placed) {
        (void)platform::remove_file(*copy);
        return placed;
    }
    // The staged file is deleted only after the target holds its checked copy.
    return platform::remove_file(staged);
}

bool same_volume(const platform::Path& a, const platform::Path& b) {
    // Climbs from the path to its nearest existing ancestor, since a target folder may not exist
    // yet. It gives none when no ancestor exists.
    auto existing = [](platform::Path p) -> std::optional<platform::Path> {
        for (;;) {
            if (platform::metadata(p)) return p;
            platform::Path parent = p.parent_path();
            if (parent.empty() || parent == p) return std::nullopt;
            p = std::move(parent);
        }
    };
    auto first = existing(a), second = existing(b);
    // When either path has no existing ancestor or no volume root, the answer is false.
    if (!first || !second) return false;
    auto root_a = volume_root(*first), root_b = volume_root(*second);
    if (!root_a || !root_b) return false;
    // Roots are compared as text with ASCII case ignored, so roots differing only in letter case
    // count as one volume.
    return text::ascii_equal_ignoring_case(os_text_lossy(*root_a), os_text_lossy(*root_b));
}

Result<PlaceCounts> place_files(const platform::Path& mod_folder, const platform::Path& staging, const Record& release,
                                const std::vector<std::size_t>& files, const std::vector<platform::Path>& extras,
                                const InstalledIndex& index, KeepJob& keep) {
    // Refuses unless the slot is a good one and the folder's last name equals it. This way a
    // record cannot steer writes into a parent folder or another mod's folder.
    if (!good_slot(release.slot) || folder_name(mod_folder) != release.slot) {
        return std::unexpected(app_error("bad_slot", "Refusing to write outside the mod's own folder."));
    }
    if (auto made = platform::create_folders(mod_folder); !made) {
        return std::unexpected(io_app_error("mods_folder", "Couldn't make the mod folder", made.error()));
    }
    // Runs before anything is placed, so leftovers of an interrupted run are not treated as the
    // player's files below.
    clear_pending_copies(mod_folder, release, index);

    PlaceCounts counts;
    const std::string not_part = "not part of " + release.name + " " + release.version;
    for (const auto& extra : extras) {
        // Extras outside the mod folder, or already gone, are passed over without error.
        if (!lies_inside(extra, mod_folder) || !platform::symlink_metadata(extra)) continue;
        // An extra unchanged since the index recorded it is the app's own old file, so it is
        // deleted and counted. Anything else is kept aside with a reason naming this release.
        if (unchanged_since_recorded(index, mod_folder, extra, false)) {
            if (auto removed = remove_file_force(extra); !removed) {
                return std::unexpected(io_app_error("apply",
                                                    "Couldn't take out " + display_text(mod_folder, extra) +
                                                        ", one of the app's own files from the version before",
                                                    removed.error()));
            }
            ++counts.removed;
        } else if (auto kept = keep_own_files(keep, extra, not_part); !kept) {
            return std::unexpected(kept.error());
        }
    }

    std::vector<std::size_t> order = files;
    // The root mod.json is moved behind every other requested file, so it is written only after
    // all of them are in place.
    order_mod_json_last(order, release);
    std::vector<std::pair<platform::Path, platform::Path>> placed;
    for (std::size_t i : order) {
        // Indexes outside the release's file list are skipped rather than refused.
        if (i >= release.files.size()) continue;
        auto relative = release_install_path(release.slot, release.files[i].path);
        if (!relative) return std::unexpected(relative.error());
        const platform::Path target = mod_folder / *relative;
        if (auto cleared = clear_the_way(mod_folder, *relative, keep); !cleared)
            return std::unexpected(cleared.error());

        if (auto meta = platform::symlink_metadata(target)) {
            // A target that is a regular file unchanged since recorded is the app's own and is
            // simply overwritten. A changed file, a folder or a link is kept aside first. The
            // reason is reason_changed when the index knows the path, and reason_release_place
            // when it does not.
            const bool own = meta->is_file() && unchanged_since_recorded(index, mod_folder, target, true);
            if (!own) {
                const std::string_view why =
                    index_has_key(index, path_key(*relative)) ? reason_changed : reason_release_place;
                if (auto kept = keep_own_files(keep, target, why); !kept) return std::unexpected(kept.error());
            }
        }
        if (auto put = put_file_in_place(staging / *relative, target); !put) {
            return std::unexpected(
                io_app_error("apply", "Couldn't put " + os_text_lossy(*relative) + " in place", put.error()));
        }
        placed.emplace_back(*relative, target);
        ++counts.placed;
    }
    // Runs after placing, so folders emptied by removed or moved-aside files go, while folders
    // holding placed files stay.
    prune_empty_folders(mod_folder, mod_folder);
    // Syncing runs once, after the last file is placed, and any failure replaces the counts with
    // an error.
    if (auto flushed = flush_placed(placed); !flushed) return std::unexpected(flushed.error());
    return counts;
}

}  // namespace zorvane
