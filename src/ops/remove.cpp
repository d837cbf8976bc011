/*
 * Removing the mod runs under the busy guard and refuses a developer's copy or a running game. It
 * puts the launch line back, then deletes the app's downloads before looking at the mod folder.
 * With no folder, it clears the installed record and reports the freed download or that nothing
 * was installed. Otherwise the folder must sit directly in Plutonium's mods folder. The recorded
 * files, widened by the release's list when a version is known and the folder isn't a link, decide
 * what remove_mod_folder may delete and what goes to the keep job. finish_keep_job runs whether or
 * not the removal worked, and the record is deleted only after success.
 */
#include "ops/remove.hpp"

#include <algorithm>

#include "catalog/release_lookup.hpp"
#include "common/app_log.hpp"
#include "common/file_helpers.hpp"
#include "common/file_utils.hpp"
#include "common/path_helpers.hpp"
#include "game/launch_line.hpp"
#include "game/plutonium_state.hpp"
#include "modfiles/change_plan.hpp"
#include "modfiles/walks.hpp"
#include "ops/busy_guard.hpp"
#include "ops/developer_copy.hpp"
#include "ops/keep_report.hpp"

namespace zorvane {

namespace {

// Reads the link itself, not its target. Unreadable metadata counts as not a link.
bool is_link(const Path& path) {
    auto meta = platform::symlink_metadata(path);
    return meta && meta->is_link();
}

// The bytes of every regular file under the app's downloads folder, then the folder deleted.
std::uint64_t delete_downloads(const AppContext& ctx) {
    const Path downloads = downloads_path(ctx);
    std::uint64_t bytes = 0;
    auto meta = platform::symlink_metadata(downloads);
    if (meta && meta->is_folder()) {
        std::vector<Path> files;
        collect_files(downloads, files);
        for (const auto& file : files) {
            if (auto size = platform::symlink_metadata(file)) bytes += size->size;
        }
    }
    (void)platform::remove_tree(downloads);
    return bytes;
}

// A path below the mod folder as the player reads it in a message: '/' between the names.
std::string relative_text(const Path& mod_folder, const Path& path) {
    // A path not below the mod folder falls back to its file name. Backslashes become '/', so
    // "maps\a.gsc" reads "maps/a.gsc".
    auto below = path_below(path, mod_folder);
    std::string text = os_text_lossy(below ? *below : path.filename());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace

Result<void> remove_mod_folder(const Path& mod_folder, const InstalledIndex& index, KeepJob& job) {
    if (is_link(mod_folder)) {
        // The folder behind the link may be anywhere, outside Plutonium's mods folder: only the
        // link that made it the mod's folder goes.
        if (auto removed = platform::remove_file(mod_folder); !removed) {
            return std::unexpected(
                io_app_error("remove", "Couldn't remove the link that was the mod's folder", removed.error()));
        }
        return {};
    }

    std::vector<WalkEntry> entries;
    // Links are collected too, but both deletion tests skip them, so each link goes to the keep
    // job.
    collect_files_and_links(mod_folder, entries);
    const auto known = [&index](std::string_view key) { return index_has_key(index, key); };
    for (const auto& entry : entries) {
        // A pending copy is removed, and a failure to remove it is ignored.
        if (!entry.link && is_pending_new_copy(mod_folder, entry.path, known)) {
            (void)remove_file_force(entry.path);
            continue;
        }
        // Failing to delete an unchanged own file stops the removal. Files already deleted stay
        // deleted.
        if (!entry.link && unchanged_since_recorded(index, mod_folder, entry.path, true)) {
            if (auto removed = remove_file_force(entry.path); !removed) {
                return std::unexpected(io_app_error(
                    "remove",
                    "Couldn't remove " + relative_text(mod_folder, entry.path) + ", one of the mod's own files",
                    removed.error()));
            }
            continue;
        }
        // Anything changed or unknown, and every link, is handed to the keep job. A failed keep
        // stops the removal.
        if (auto kept = keep_own_files(job, entry.path, removed_reason); !kept) return std::unexpected(kept.error());
    }

    // Empty folders are pruned first, so remove_folder fails only when something is still left
    // inside.
    prune_empty_folders(mod_folder, mod_folder);
    if (auto removed = platform::remove_folder(mod_folder); !removed) {
        return std::unexpected(
            io_app_error("remove", "Couldn't remove the mod folder (something is still in it)", removed.error()));
    }
    return {};
}

Result<RemoveOutcome> remove_mod(const AppContext& ctx) {
    const Edition& edition = ctx.edition();
    auto guard = busy_guard(ctx, activity_removing(edition.name), std::nullopt);
    if (!guard) return std::unexpected(guard.error());

    if (auto developer = is_developer_copy(ctx)) return std::unexpected(*developer);
    if (is_game_running(ctx)) {
        return std::unexpected(app_error("game_running", "Black Ops II is running. Close it first, then try again."));
    }

    const Path mod_folder = mod_folder_path(ctx);
    // Read before anything changes, so the outcome and the log can name it.
    const std::optional<std::string> version = installed_version(ctx.app_home, edition.id, mod_folder, edition.name);

    // A line left by an earlier Play would keep loading a mod that is going away.
    (void)restore_launch_line(ctx);

    // Runs before the folder checks, so the downloads go even when nothing is installed or the
    // folder is refused.
    const std::uint64_t download_bytes = delete_downloads(ctx);

    RemoveOutcome outcome;
    outcome.version = version;
    if (!platform::metadata(mod_folder)) {
        delete_installed_record(ctx.app_home, edition.id, canonical_folder_text(mod_folder));
        if (download_bytes > 0) {
            append_log(ctx, "remove " + edition.id + ": deleted the download waiting in the app's folder (" +
                                std::to_string(download_bytes) + " bytes)");
            outcome.message = "Deleted the download of " + edition.name + " (" + human_size(download_bytes) +
                              ") from the app's own folder. Nothing in Plutonium changed; Install downloads it again.";
            outcome.deleted_download_bytes = download_bytes;
        } else {
            outcome.message = edition.name + " isn't installed, so there was nothing to remove.";
        }
        return outcome;
    }

    // A folder with no parent, or whose parent isn't the mods folder, is refused. By then the
    // launch line and the downloads have already been handled.
    if (mod_folder.parent_path().empty() || !paths_equal(mod_folder.parent_path(), mods_path(ctx))) {
        return std::unexpected(app_error("bad_slot", "Refusing to remove a folder outside Plutonium's mods folder."));
    }

    const bool folder_is_link = is_link(mod_folder);
    std::string link_target;
    if (folder_is_link) {
        // If the link can't be read, link_target stays empty in the final message.
        if (auto target = platform::read_link(mod_folder)) link_target = os_text_lossy(*target);
    }
    const std::string slot_text = canonical_folder_text(mod_folder);

    InstalledIndex index = build_installed_index(ctx.app_home, edition.id, mod_folder);
    // Release files the installed record doesn't list still count as the mod's own while they are
    // byte for byte the release's. Nothing inside a linked folder is looked at, so no need to ask.
    if (version && !folder_is_link) {
        // If the release record can't be fetched, the installed index is used as it stands.
        if (auto release = fetch_release_record(edition, *version))
            index = add_release_files(std::move(index), *release);
    }

    KeepJob job = keep_job(ctx.app_home, edition.name, mod_folder);
    // Leftovers under kept_root are cleared before this job keeps anything.
    clear_keep_leftovers(job.kept_root);

    auto removed = remove_mod_folder(mod_folder, index, job);
    // Finished before the error check, so a failed removal can still say where the kept files
    // went.
    finish_keep_job(ctx, job);
    if (!removed) return std::unexpected(note_kept_in_error(removed.error(), job));

    delete_installed_record(ctx.app_home, edition.id, slot_text);
    append_log(ctx, "remove " + edition.id + " " + (version ? "Some(\"" + *version + "\")" : std::string("None")) +
                        ": " + std::to_string(job.items.size()) + " kept");

    outcome.removed = true;
    outcome.deleted_download_bytes = download_bytes;
    outcome.kept = kept_item_paths(job.items);
    if (job.batch_folder) outcome.kept_in = os_text_lossy(*job.batch_folder);
    // The link sentence is added only for a linked folder. It names its target and says that
    // folder stays.
    outcome.message =
        "Removed " + edition.name + "." + kept_files_sentence(ctx, job) +
        (folder_is_link ? " Its folder was a link to " + link_target + ": the link is gone, and that folder stays."
                        : std::string()) +
        " Your other mods and your normal Black Ops II are untouched.";
    return outcome;
}

}  // namespace zorvane
