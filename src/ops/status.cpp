/*
 * Builds the page's ModStatus in one pass. It reads the installed version, then, when online, the
 * newest version from the download link and its release record; then file checks, Plutonium, the
 * mod folder and the player's files. Later steps read fields set by earlier ones: the newest
 * record gates the download and size checks, and the installed version decides which file problems
 * count. player_files runs only for a real mod folder outside a developer copy. mod_card turns the
 * filled status into actions and wording last.
 */
#include "ops/status.hpp"

#include <optional>
#include <string>
#include <vector>

#include "catalog/release_lookup.hpp"
#include "common/file_utils.hpp"
#include "common/versions.hpp"
#include "game/guard_back.hpp"
#include "platform/system.hpp"
#include "game/bo2_search.hpp"
#include "game/plutonium_state.hpp"
#include "modfiles/change_plan.hpp"
#include "modfiles/files_check.hpp"
#include "modfiles/installed.hpp"
#include "modfiles/release_check.hpp"
#include "modfiles/your_files.hpp"
#include "ops/developer_copy.hpp"
#include "ops/mod_card.hpp"

namespace zorvane {

namespace {

// A download waits complete when every file of the release stands in the staging folder at the
// release's size; sizes only, so status stays quick.
bool download_complete(const Path& staging, const Record& release) {
    for (const auto& file : release.files) {
        // A file whose install path can't be worked out makes the download incomplete rather than
        // being skipped.
        auto relative = release_install_path(release.slot, file.path);
        if (!relative) return false;
        // Link metadata, so a link standing at a file's name fails is_file and is not taken for
        // the downloaded file.
        auto meta = platform::symlink_metadata(staging / *relative);
        if (!meta || !meta->is_file() || meta->size != file.size) return false;
    }
    return true;
}

std::vector<std::string> entry_paths(const std::vector<PlanEntry>& entries) {
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const auto& entry : entries) paths.push_back(entry.path);
    return paths;
}

bool index_is_empty(const InstalledIndex& index) {
    return index.owned.empty() && index.expected.empty() && index.unowned.empty();
}

// The player's files in the mod folder and what Remove would move, against the newest release
// when it is known, else against what the installed record (and the installed release) tell.
void player_files(const AppContext& ctx, bool online, const std::optional<Record>& newest, ModStatus& status) {
    const Edition& edition = ctx.edition();
    const Path mod_folder = mod_folder_path(ctx);
    // This index comes from the app's records of this folder; it gains the installed release's
    // files further down.
    InstalledIndex index = build_installed_index(ctx.app_home, edition.id, mod_folder);

    std::optional<Record> installed_release;
    if (status.installed) {
        // Reuses the newest record when it is the installed version, so the same record is not
        // fetched twice.
        if (newest && newest->version == *status.installed) {
            installed_release = newest;
        } else if (online) {
            if (auto record = fetch_release_record(edition, *status.installed)) installed_release = std::move(*record);
        }
        // Adding the installed release's files makes them count as the mod's own for the plan and
        // the remove list below.
        if (installed_release) index = add_release_files(std::move(index), *installed_release);
    }

    if (!newest) {
        // Asked first without a release, so the answer is none when nothing records this folder;
        // then with the installed release, whose files are the mod's own too.
        status.your_files = user_files_in_mod_folder(ctx.app_home, edition.id, mod_folder, {});
        if (status.your_files && installed_release) {
            status.your_files = user_files_in_mod_folder(ctx.app_home, edition.id, mod_folder, {*installed_release});
        }
        // Without a newest release there is no plan to judge by, so the list counts as whole when
        // the index records any owned or unowned file.
        status.your_files_whole = !index.owned.empty() || !index.unowned.empty();
    } else {
        const ChangePlan plan = plan_changes(mod_folder, *newest, index, false);
        status.your_files = entry_paths(plan.entries);
        status.your_files_changed = plan_kept_paths(plan.entries);
        status.your_files_whole = plan.exact;
    }

    // With an empty index nothing records the folder, so the remove list stays empty and counts as
    // whole.
    if (!index_is_empty(index)) {
        const RemoveKeepList keep = remove_keep_list(mod_folder, index, false);
        status.your_files_remove = entry_paths(keep.entries);
        status.your_files_remove_whole = keep.exact;
    } else {
        status.your_files_remove_whole = true;
    }
}

}  // namespace

ModStatus mod_status(const AppContext& ctx, bool online) {
    const Edition& edition = ctx.edition();
    const Path mod_folder = mod_folder_path(ctx);
    ModStatus status;

    status.installed = installed_version(ctx.app_home, edition.id, mod_folder, edition.name);
    // Only with no installed record does a mod.ff in the folder mark a copy the app doesn't know.
    if (!status.installed) status.unknown_copy = platform::is_file(mod_folder / "mod.ff");

    std::optional<Record> newest;
    if (online) {
        // On failure only the message is kept, so latest, the newest record and update_available
        // stay unset.
        if (auto link = newest_from_download_link(edition); !link) {
            status.offline = link.error().message;
        } else {
            status.latest = link->version;
            if (auto record = fetch_release_record(edition, link->version)) {
                newest = std::move(*record);
                // The download size is the sum of the release's file sizes, e.g. files of 3 and 5
                // bytes give 8.
                std::uint64_t size = 0;
                for (const auto& file : newest->files) size += file.size;
                status.latest_size = size;
                status.latest_summary = newest->changelog.summary;
                status.latest_changelog = newest->changelog;
            }
            // False when nothing is installed; true only when the installed version orders before
            // the latest.
            status.update_available =
                status.installed && compare_versions(*status.installed, *status.latest) == std::strong_ordering::less;
        }
    }

    status.plutonium = plutonium_state(ctx);
    status.developer_copy = is_developer_copy(ctx).has_value();

    // A waiting download is reported only while nothing is installed, looked for under the
    // downloads folder in a folder named after the version.
    if (newest && !status.installed && download_complete(downloads_path(ctx) / newest->version, *newest)) {
        status.downloaded = newest->version;
    }

    if (!status.developer_copy) {
        auto check = quick_check(ctx.app_home, edition.id, mod_folder, status.installed.value_or(""));
        // Without a quick-check result, a size check stands in only when the installed version is
        // the newest release, the one record at hand to compare with.
        if (!check) {
            if (status.installed && newest && newest->version == *status.installed) {
                status.files_check = size_check(mod_folder, *newest);
            }
        } else if (status.installed || check->unfinished) {
            status.files_check = std::move(check);
        }
        const auto& fc = status.files_check;
        // An unfinished change always counts as wrong files; missing or changed files count only
        // when a version is installed.
        if (fc && (fc->unfinished || (status.installed && (!fc->missing.empty() || !fc->changed.empty())))) {
            status.files_wrong = files_phrase(edition.name, *fc);
        }
    }

    if (auto was = plutonium_was_folder(ctx)) status.plutonium_was = os_text_lossy(*was);
    if (status.plutonium.installed && !plutonium_folder_nameable(ctx.plutonium_root))
        status.plutonium_unnamed = os_text_lossy(ctx.plutonium_root);

    // Links are followed here, so a mod folder that is a link to a folder still gets its player's
    // files listed.
    auto folder = platform::metadata(mod_folder);
    if (!status.developer_copy && folder && folder->is_folder()) {
        player_files(ctx, online, newest, status);
    } else {
        // With no folder to look into, nothing can be listed, so both lists count as whole.
        status.your_files_whole = true;
        status.your_files_remove_whole = true;
    }

    status.your_files_folder = os_text_lossy(your_files_path(ctx.app_home, edition.name));
    status.your_files_kept = your_files_folder(ctx.app_home, edition.name).has_value();

    if (!status.plutonium.bo2_folder_ok) {
        // The search for a Black Ops II folder runs only when Plutonium's current one is not
        // usable.
        if (auto found = first_bo2_folder_for_plutonium(ctx.plutonium_root)) {
            status.bo2_found = found->folder;
            status.bo2_found_unnamed = !found->nameable;
        }
    }

    status.game_running = is_game_running(ctx);
    status.app_starts_plutonium = can_start_plutonium(ctx);
    status.install_waits_for_plutonium = ctx.plutonium_looked_up;
    status.set_aside = set_aside_list(ctx).size();
    status.mod_folder = os_text_lossy(mod_folder);
    status.releases_url = edition.releases_page;
    status.mod_id = edition.id;
    status.mod_name = edition.name;
    status.os = platform::os_name();
    status.lan_mode = false;

    // mod_card reads the status filled above, so it has to come after every other field is set.
    ModCard card = mod_card(status);
    status.actions = std::move(card.actions);
    status.state_line = std::move(card.state_line);
    status.note = std::move(card.note);
    return status;
}

}  // namespace zorvane
