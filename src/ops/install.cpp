/*
 * Runs install, update and repair for one edition. install_core checks for Plutonium, a developer
 * copy and a running game, then decides the release and compares the mod folder against its
 * record. It reuses older download folders, checks disk space, and downloads what is missing or
 * wrong into a staging folder under downloads. It checks the game again, places the files with a
 * keep job for the player's own changes, checks the folder again, and writes the seen record and
 * settings. The helpers above it each serve one of those steps.
 */
#include "ops/install.hpp"

#include <algorithm>

#include "catalog/release_lookup.hpp"
#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "common/hosts.hpp"
#include "common/shared_ops.hpp"
#include "common/versions.hpp"
#include "game/guard_scan.hpp"
#include "game/plutonium_state.hpp"
#include "modfiles/check_files.hpp"
#include "modfiles/download_job.hpp"
#include "modfiles/installed.hpp"
#include "modfiles/place_files.hpp"
#include "modfiles/release_check.hpp"
#include "modfiles/walks.hpp"
#include "modfiles/your_files.hpp"
#include "ops/developer_copy.hpp"
#include "ops/game_settings.hpp"
#include "ops/keep_report.hpp"

namespace zorvane {

namespace {

// Sums the recorded sizes of the listed files; the indices are positions in release.files.
std::uint64_t record_bytes(const Record& release, const std::vector<std::size_t>& fetch_list) {
    std::uint64_t sum = 0;
    for (std::size_t i : fetch_list) sum += release.files[i].size;
    return sum;
}

std::string optional_text(const std::optional<std::string>& text) {
    // Gives `Some("1.2")` or `None`, for the log line.
    return text ? "Some(\"" + *text + "\")" : std::string("None");
}

std::string closing_sentence(const std::string& name, const std::string& version,
                             const std::optional<std::string>& previous, std::size_t fetched, std::uint64_t removed,
                             const KeepJob& keep) {
    // With no earlier version this is an install, and with a different one an update. The same
    // version with nothing fetched, removed or kept reads as already right; anything else is a
    // repair.
    if (!previous) return "Installed " + name + " " + version + ".";
    if (*previous != version) return "Updated " + name + " from " + *previous + " to " + version + ".";
    if (fetched == 0 && removed == 0 && keep.items.empty()) {
        return name + " " + version + " is installed and every file is right.";
    }
    // For example, 2 fetched, 1 removed and 1 kept item not changed by the player gives "Repaired
    // Name v (4 files fixed)."; a count of 1 reads "file".
    const std::uint64_t fixed = fetched + removed + count_not_user_changed(keep.items);
    return "Repaired " + name + " " + version + " (" + std::to_string(fixed) + (fixed == 1 ? " file" : " files") +
           " fixed).";
}

}  // namespace

void report_progress(const ProgressFn& progress, Progress p) {
    // An empty progress function is allowed and simply gets no events.
    if (progress) progress(p);
}

Path staging_folder(const AppContext& ctx, const std::string& version) { return downloads_path(ctx) / version; }

// A version that is asked for is looked up directly. Otherwise the newest version comes from the
// download link, and the address found there must equal the zip address in the release's record.
Result<Record> decide_release(const Edition& edition, const std::optional<std::string>& version) {
    std::string wanted;
    std::optional<std::string> zip_address;
    if (version) {
        wanted = *version;
    } else {
        auto newest = newest_from_download_link(edition);
        if (!newest) return std::unexpected(newest.error());
        wanted = newest->version;
        zip_address = newest->address;
    }
    auto record = fetch_release_record(edition, wanted);
    if (!record) return std::unexpected(record.error());
    // This is only checked when the version came from the download link; a mismatch answers
    // "page_mismatch" instead of installing.
    if (zip_address && *zip_address != record->zip.url) {
        return std::unexpected(app_error("page_mismatch",
                                         "The releases page and the release's file list don't agree yet (a new version "
                                         "is being posted). Try again in a few minutes."));
    }
    return std::move(*record);
}

std::uint64_t disk_space_needed(const AppContext& ctx, const Record& release,
                                const std::vector<std::size_t>& fetch_list, const Path& receiving) {
    const std::uint64_t sum = record_bytes(release, fetch_list);
    // On another volume, staged files aren't subtracted: the whole sum plus install_head_room is
    // needed.
    if (!same_volume(downloads_path(ctx), receiving)) return sum + install_head_room;
    // Files an earlier try left complete in the staging folder are only moved, not fetched again.
    const Path staging = staging_folder(ctx, release.version);
    std::uint64_t staged = 0;
    for (std::size_t i : fetch_list) {
        const FileEntry& file = release.files[i];
        auto relative = release_install_path(release.slot, file.path);
        if (!relative) continue;
        auto meta = platform::symlink_metadata(staging / *relative);
        // Only a regular file of exactly the recorded size counts as staged; no hash is checked.
        // For example, with 300 bytes to fetch and 100 staged, the space needed is 200 plus
        // install_head_room, and the comparison below keeps the subtraction from wrapping.
        if (meta && meta->is_file() && meta->size == file.size) staged += file.size;
    }
    return (sum > staged ? sum - staged : 0) + install_head_room;
}

std::optional<AppError> disk_full_refusal(const AppContext& ctx, const Record& release,
                                          const std::vector<std::size_t>& fetch_list, const Path& receiving) {
    // A drive that can't tell its free space isn't checked.
    const auto free = volume_free_bytes(receiving);
    if (!free) return std::nullopt;
    const std::uint64_t needed = disk_space_needed(ctx, release, fetch_list, receiving);
    // Needing exactly the free space still passes.
    if (needed <= *free) return std::nullopt;
    return app_error("disk_full", "Not enough free space: " + ctx.edition().name + " needs about " +
                                      human_size(needed) + " free on this drive and there is " + human_size(*free) +
                                      ". Free some space and try again.");
}

// The candidates are two places inside the mod folder, plus any folder under mods or storage/t6
// whose files/mods/{slot}/mod.ff is neither a folder nor a link. Only candidates that are plain
// folders are returned, as sources the download may take files from.
std::vector<Path> mod_folders_with_fast_file(const AppContext& ctx) {
    const std::string& slot = ctx.edition().slot;
    const Path mod_folder = mod_folder_path(ctx);
    std::vector<Path> candidates = {mod_folder / slot, mod_folder / "files" / "mods" / slot};
    for (const Path& parent : {mods_path(ctx), storage_t6_path(ctx)}) {
        auto entries = platform::list_folder(parent);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            const Path unpacked = entry.path / "files" / "mods" / slot;
            auto fast_file = platform::symlink_metadata(unpacked / "mod.ff");
            if (fast_file && !fast_file->is_folder() && !fast_file->is_link()) candidates.push_back(unpacked);
        }
    }
    std::vector<Path> folders;
    for (auto& candidate : candidates) {
        if (platform::is_plain_folder(candidate)) folders.push_back(std::move(candidate));
    }
    return folders;
}

void reuse_old_downloads(const AppContext& ctx, const Record& release) {
    const Path downloads = downloads_path(ctx);
    // Only the program's own version folders: a link at downloads, or at a version's place, may lead
    // to anyone's folders, and a folder that isn't named by a version was never made here.
    if (!platform::is_plain_folder(downloads)) return;
    auto entries = platform::list_folder(downloads);
    if (!entries) return;
    const Path staging = staging_folder(ctx, release.version);
    for (const auto& entry : *entries) {
        // Skips the release's own staging folder, names that aren't version numbers, and anything
        // that isn't a plain folder.
        if (entry.name == release.version || !is_version_number(entry.name) || !platform::is_plain_folder(entry.path))
            continue;
        std::uint64_t count = 0;
        for (const auto& file : release.files) {
            auto relative = release_install_path(release.slot, file.path);
            if (!relative) continue;
            const Path target = staging / *relative;
            // A file already present in the staging folder is never replaced by one from an older
            // download.
            if (platform::entry_exists(target)) continue;
            const Path old = entry.path / *relative;
            // Only a file of the download itself moves: a link there, or on the way, would carry
            // someone else's file along.
            if (!reached_without_links(old, entry.path) || !platform::is_plain_file(old) ||
                !file_matches(old, file.size, file.sha256))
                continue;
            // Only files that were actually moved are counted for the log.
            if (put_file_in_place(old, target)) ++count;
        }
        // The files that version's own record names go too; without it, those the release names.
        std::vector<const Record*> records{&release};
        // When the old version's record can't be fetched, only the release's record decides what
        // counts as the download's files.
        auto own = fetch_release_record(ctx.edition(), entry.name);
        if (own) records.push_back(&*own);
        // Whether the folder was deleted or kept, the outcome is only logged; reuse never fails
        // the install.
        const bool gone = clear_download_folder(downloads, entry.name, records);
        append_log(ctx, "install " + ctx.edition().id + " " + release.version + ": an older download (" + entry.name +
                            ") gave " + std::to_string(count) +
                            (gone ? " files and was deleted"
                                  : " files and was kept: it holds something that isn't the app's download, or that "
                                    "couldn't be deleted"));
    }
}

Result<InstallOutcome> install_core(const AppContext& ctx, const std::optional<std::string>& version,
                                    const ProgressFn& progress, const std::vector<Path>& extra_sources) {
    const Edition& edition = ctx.edition();
    const std::string& name = edition.name;

    // These checks come before any network or file work, so a refusal here changes nothing.
    if (!is_plutonium_folder(ctx.plutonium_root)) {
        return std::unexpected(app_error(
            "plutonium_missing", "Plutonium isn't installed. Get it free from " + std::string(hosts::client_site) +
                                     ", start Black Ops II Zombies in it once, then come back."));
    }
    if (auto developer = is_developer_copy(ctx)) return std::unexpected(*developer);
    if (is_game_running(ctx)) {
        return std::unexpected(app_error("game_running", "Black Ops II is running. Close it first, then try again."));
    }

    report_progress(progress, progress_event("check", "Asking the releases page for the newest version", 0, 0));
    auto decided = decide_release(edition, version);
    if (!decided) return std::unexpected(decided.error());
    const Record& release = *decided;

    const Path mod_folder = mod_folder_path(ctx);
    // Read before the unfinished mark is written, so it reflects the version installed before this
    // run.
    const std::optional<std::string> previous = installed_version(ctx.app_home, edition.id, mod_folder, name);

    auto checked = check_files(mod_folder, release, true, progress);
    if (!checked) return std::unexpected(checked.error());
    // The fetch list is the missing and wrong files together, sorted into the release's file
    // order.
    std::vector<std::size_t> fetch_list = checked->missing;
    fetch_list.insert(fetch_list.end(), checked->wrong.begin(), checked->wrong.end());
    std::sort(fetch_list.begin(), fetch_list.end());
    const std::vector<Path>& extras = checked->extras;

    const std::uint64_t fetch_bytes = record_bytes(release, fetch_list);
    // Runs before the space check, so files moved in here count as already staged and shrink the
    // space asked for.
    reuse_old_downloads(ctx, release);
    // Free space is checked only when something must be fetched; a repair that only removes files
    // skips it.
    if (fetch_bytes > 0) {
        auto refused = disk_full_refusal(ctx, release, fetch_list, ctx.plutonium_root);
        if (refused) return std::unexpected(*refused);
    }

    const Path staging = staging_folder(ctx, release.version);
    std::vector<Path> sources = mod_folders_with_fast_file(ctx);
    sources.insert(sources.end(), extra_sources.begin(), extra_sources.end());
    auto fetched = download_job(staging, release, fetch_list, sources, progress);
    if (!fetched) return std::unexpected(fetched.error());

    const std::vector<Path> install_paths = release_install_paths(release);
    if (auto gate = lan_only_gate(staging, mod_folder, install_paths); !gate) return std::unexpected(gate.error());
    // The game is checked again because it may have started during the download; the staging
    // folder is kept for the next press.
    if (is_game_running(ctx)) {
        return std::unexpected(app_error("game_running",
                                         "Black Ops II was started during the download. Close it, then "
                                         "press the button again (the download is kept)."));
    }

    report_progress(progress, progress_event("apply", "Putting the files in place", 0, 0));
    // The index is built before the unfinished mark rewrites the installed record.
    InstalledIndex index = build_installed_index(ctx.app_home, edition.id, mod_folder);
    // On an update, the previous release's files join the index so they can be told apart from the
    // player's own. When that record can't be fetched, the install goes on with the index alone.
    if (previous && *previous != release.version) {
        if (auto before = fetch_release_record(edition, *previous)) {
            index = add_release_files(std::move(index), *before);
        } else {
            append_log(ctx, "install: " + *previous + "'s file list couldn't be read (" + before.error().message +
                                "); files the app can't show are its own are kept");
        }
    }

    KeepJob keep = keep_job(ctx.app_home, name, mod_folder);
    // Leftovers of an earlier keep job are cleared before this one places anything.
    clear_keep_leftovers(keep.kept_root);

    // The mark is written only when files will change, and a failure to write it is only logged.
    if (!fetch_list.empty() || !extras.empty()) {
        if (auto marked = write_unfinished_mark(ctx.app_home, edition.id, mod_folder, release); !marked) {
            append_log(ctx, "install: the unfinished mark wasn't written (" + marked.error().message + ")");
        }
    }
    auto placed = place_files(mod_folder, staging, release, fetch_list, extras, index, keep);
    // finish_keep_job runs whether placing succeeded or not; on failure the error is extended to
    // say where kept files went.
    finish_keep_job(ctx, keep);
    if (!placed) return std::unexpected(note_kept_in_error(placed.error(), keep));

    (void)clear_download_folder(downloads_path(ctx), release.version, {&release});

    // A fresh check after placing: any file still missing or wrong answers "install_incomplete"
    // instead of success.
    auto after = check_files(mod_folder, release, false, [](const Progress&) {});
    if (!after) return std::unexpected(after.error());
    if (!after->missing.empty() || !after->wrong.empty()) {
        return std::unexpected(app_error("install_incomplete",
                                         "Some files didn't end up in place. Close Black Ops II "
                                         "and Plutonium, then press the button again."));
    }
    // A failure to write the seen record is only logged and doesn't fail the install.
    if (auto seen = write_seen_record(ctx.app_home, edition.id, mod_folder, release); !seen) {
        append_log(ctx, "install: the quick check's list wasn't written (" + seen.error().message + ")");
    }
    remember_plutonium_folder(ctx);

    InstallOutcome outcome;
    // Settings are applied only for the edition "ruel". A settings failure is dropped, and the
    // install succeeds with no settings sentences.
    if (edition.id == "ruel") {
        if (auto settings = apply_game_settings(ctx)) outcome.settings = std::move(*settings);
    }
    outcome.waiting_for_plutonium = false;
    outcome.version = release.version;
    outcome.previous = previous;
    outcome.total_files = release.files.size();
    // Counts the files that were already right before anything was placed.
    outcome.kept_files = checked->ok.size();
    outcome.removed_extras = placed->removed;
    outcome.kept = kept_item_paths(keep.items);
    if (keep.batch_folder) outcome.kept_in = os_text_lossy(*keep.batch_folder);
    outcome.fetch = *fetched;
    // The closing sentence is followed by whatever kept_files_sentence adds about the player's
    // kept files.
    outcome.message = closing_sentence(name, release.version, previous, fetch_list.size(), placed->removed, keep) +
                      kept_files_sentence(ctx, keep);

    const FetchStats& f = outcome.fetch;
    append_log(ctx, "install " + edition.id + " " + release.version + " from " + optional_text(previous) +
                        ": downloaded " + std::to_string(f.downloaded_files) + " files (" +
                        std::to_string(f.downloaded_bytes) + " bytes), copied " + std::to_string(f.copied_files) +
                        ", kept " + std::to_string(outcome.kept_files) + ", removed " +
                        std::to_string(outcome.removed_extras));
    // The final event reports step 1 of 1 with the same message the outcome carries.
    report_progress(progress, progress_event("done", outcome.message, 1, 1));
    return outcome;
}

}  // namespace zorvane
