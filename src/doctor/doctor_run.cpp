/*
 * Runs a whole setup check. It takes the busy guard, checks the client install, sign-in and game
 * folder, then gathers facts about the mod's folder into a DoctorRun that the version, file and
 * other checks read and extend, and finally summarises it into a DoctorReport. The order matters:
 * game_running, developer_copy and newest must be set before can_fix and target are derived, and
 * those must be set before doctor_version_and_files and doctor_other_checks run. run_doctor_report
 * adds the set-aside list and Your files facts after doctor_checks returns, so busy and
 * missing-client reports carry them too.
 */
#include "doctor/doctor_run.hpp"

#include <algorithm>

#include "catalog/release_lookup.hpp"
#include "common/file_utils.hpp"
#include "common/hosts.hpp"
#include "common/json.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"
#include "doctor/doctor_other.hpp"
#include "doctor/doctor_version.hpp"
#include "game/bo2_search.hpp"
#include "game/guard_back.hpp"
#include "game/plutonium_state.hpp"
#include "modfiles/installed.hpp"
#include "modfiles/walks.hpp"
#include "modfiles/your_files.hpp"
#include "ops/busy_guard.hpp"
#include "ops/mod_names.hpp"

namespace zorvane {

namespace {

// Progress events carry only text, with both counts zero; with no callback nothing is sent.
void report(const ProgressFn& progress, std::string text) {
    if (progress) progress(progress_event("check", std::move(text), 0, 0));
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Strips the guard's closing clauses, each as often as it repeats, then every trailing full stop,
// and lowers the first letter. This lets the reason sit inside "Couldn't check right now: ...".
std::string busy_reason(std::string message) {
    for (std::string_view end :
         {std::string_view(", so it can't start this now."), std::string_view(", so this one can't start this now.")}) {
        while (ends_with(message, end)) message.resize(message.size() - end.size());
    }
    while (!message.empty() && message.back() == '.') message.pop_back();
    return text::lower_first(message);
}

// Whether `outer` is `inner` or holds it, by their canonical forms.
bool is_or_holds(const Path& outer, const Path& inner) {
    // path_below is asked with inner first, after both sides pass through
    // canonicalize_existing_prefix.
    return path_below(canonicalize_existing_prefix(inner), canonicalize_existing_prefix(outer)).has_value();
}

void setup_checks(DoctorRun& run, const PlutoniumState& state) {
    const AppContext& ctx = run.context;
    // Wine can't start Plutonium there, so opening it to sign in or to show it the game folder can't
    // be advised until it is moved.
    if (!plutonium_folder_nameable(ctx.plutonium_root)) {
        // Returns after this finding, so no sign-in or game-folder findings are given while the
        // folder can't be named.
        run.findings.push_back(Finding{"plutonium", "problem", "Plutonium can't run from its folder",
                                       unnameable_plutonium_folder_text(os_text_lossy(ctx.plutonium_root)), "none"});
        return;
    }
    run.findings.push_back(Finding{"plutonium", "ok", "Plutonium is installed", "", "none"});

    std::optional<Bo2FolderFound> found;
    // A game folder is searched for only when the configured one isn't right; otherwise found
    // stays empty.
    if (!state.bo2_folder_ok) found = first_bo2_folder_for_plutonium(ctx.plutonium_root);
    // A folder Plutonium can't be given is not offered; the player is told why instead.
    const std::string unnamed = found && !found->nameable ? " " + unnameable_folder_text(found->folder) : "";
    // can_start picks both the wording and the action. Without it, the findings have action "none"
    // and say to open the client the usual way.
    const bool can_start = can_start_plutonium(ctx);
    const std::string open =
        can_start ? "Open Plutonium" : "Open Plutonium the way you usually do (Steam, Lutris or Bottles)";
    const std::string open_action = can_start ? "open_plutonium" : "none";

    if (state.signed_in) {
        run.findings.push_back(Finding{"signed_in", "ok", "You're signed in to Plutonium", "", "none"});
    } else {
        run.findings.push_back(Finding{"signed_in", "problem", "You're not signed in to Plutonium",
                                       open +
                                           " and sign in with your Plutonium account. You need it to play, online or "
                                           "on a server.",
                                       open_action});
    }

    std::string where;
    // Three wordings: with no usable found folder the player is asked to choose one; a found
    // folder is offered for pasting when the app can open the client, and otherwise just named.
    if (!found || !found->nameable) {
        where = "choose the folder Black Ops II is installed in (on Steam: steamapps/common/Call of Duty Black Ops II)";
    } else if (can_start) {
        where = "paste your game folder: " + found->folder + " (Open Plutonium copies it for you)";
    } else {
        where = "give it your game folder: " + found->folder;
    }
    // Unset, set and right, and set but wrong give three findings. The wrong-folder one names the
    // missing file before giving the same steps.
    if (!state.bo2_folder_set) {
        run.findings.push_back(Finding{"bo2_folder", "problem", "Plutonium doesn't know where Black Ops II is",
                                       open + ", click Black Ops II Zombies, and " + where + "." + unnamed,
                                       open_action});
    } else if (state.bo2_folder_ok) {
        run.findings.push_back(Finding{"bo2_folder", "ok", "Plutonium has your Black Ops II folder", "", "none"});
    } else {
        run.findings.push_back(
            Finding{"bo2_folder", "problem", "Plutonium is pointed at the wrong Black Ops II folder",
                    "The folder Plutonium has for Black Ops II doesn't have the game's TranZit files "
                    "(zone/all/zm_transit.ff). " +
                        open + ", click Black Ops II Zombies, and " + where + "." + unnamed,
                    open_action});
    }
}

Finding plutonium_missing(const AppContext& ctx) {
    const std::string site(hosts::client_site);
    // A remembered earlier folder turns the advice into "moved or removed".
    if (auto was = plutonium_was_folder(ctx)) {
        return Finding{"plutonium", "problem", "Plutonium isn't where it was",
                       "It was in " + os_text_lossy(*was) +
                           ". If you moved it, choose its new folder on This app; if you removed it, get it again "
                           "from " +
                           site + ".",
                       "get_plutonium"};
    }
    return Finding{"plutonium", "problem", "Plutonium isn't installed",
                   ctx.edition().name + " runs in Plutonium, the free Black Ops II client. Get it from " + site +
                       ", sign in, start Black Ops II Zombies in it once, then check your setup again.",
                   "get_plutonium"};
}

// Sorting first makes std::unique drop every repeat, not just neighbours: {"b","a","b"} gives
// {"a","b"}.
std::vector<std::string> sorted_once(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

}  // namespace

// No findings are given, checked is false, and the refusal itself is kept in busy.
DoctorReport doctor_busy_report(const AppError& refusal) {
    DoctorReport report;
    report.summary = "Couldn't check right now: " + busy_reason(refusal.message) + ".";
    report.busy = refusal;
    report.checked = false;
    return report;
}

std::vector<Path> find_unzipped_downloads(const AppContext& ctx) {
    const std::string& slot = ctx.edition().slot;
    const Path mods = mods_path(ctx);
    const Path mod_folder = mod_folder_path(ctx);
    std::vector<Path> found;
    // Both the mods folder and storage/t6 are scanned; a folder that can't be listed is skipped.
    for (const Path& folder : {mods, storage_t6_path(ctx)}) {
        auto entries = platform::list_folder(folder);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            // The mod's own slot folder is never taken for a stray download.
            if (entry.name == slot) continue;
            // A stray download is recognised by holding files/mods/<slot> inside it.
            if (!platform::is_folder(entry.path / "files" / "mods" / slot)) continue;
            // Moving such a folder would take the real install (or every mod) with it.
            if (is_or_holds(entry.path, mods) || is_or_holds(entry.path, mod_folder)) continue;
            found.push_back(entry.path);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<Path> find_other_copies(const AppContext& ctx) {
    const Edition& edition = ctx.edition();
    std::vector<Path> found;
    auto entries = platform::list_folder(mods_path(ctx));
    if (!entries) return found;
    for (const auto& entry : *entries) {
        if (entry.name == edition.slot) continue;
        // A copy is any other folder whose mod.json, with leading BOMs dropped, parses to an
        // object whose "name" equals the edition's name. Unreadable or malformed files are skipped
        // silently.
        auto bytes = platform::read_file(entry.path / "mod.json");
        if (!bytes) continue;
        auto json = parse_json_text(without_leading_boms(*bytes));
        if (!json || !json->is_object()) continue;
        auto name = json->find("name");
        if (name == json->end() || !name->is_string() || name->get<std::string>() != edition.name) continue;
        found.push_back(entry.path);
    }
    std::sort(found.begin(), found.end());
    return found;
}

DoctorReport doctor_checks(const AppContext& ctx, bool fix, const ProgressFn& progress, const InstallCore& install) {
    const Edition& edition = ctx.edition();
    DoctorRun run;
    run.context = ctx;
    run.fix = fix;
    // built_in holds only for the edition with id "ruel"; the unzipped-download and
    // flickering-body checks run only then.
    run.built_in = edition.id == "ruel";
    run.short_name = mod_short_name(edition);

    // The guard spans the whole run; when it is refused, a busy report comes back at once.
    auto guard = busy_guard(ctx, fix ? activity_fixing_setup : activity_checking_setup, std::nullopt);
    if (!guard) return doctor_busy_report(guard.error());

    report(progress, "Checking Plutonium");
    const PlutoniumState state = plutonium_state(ctx);
    // Without the client nothing else can be checked, so the report holds just this finding, with
    // no fixes and no versions.
    if (!state.installed) {
        run.findings.push_back(plutonium_missing(ctx));
        return doctor_summary(std::move(run.findings), std::move(run.exact), {}, std::nullopt, std::nullopt);
    }
    setup_checks(run, state);

    run.game_running = is_game_running(ctx);
    if (run.game_running) {
        run.findings.push_back(Finding{"game_running", "note", "A Black Ops II game is running on this PC",
                                       fix ? "Close it and check your setup again: files can't be fixed while the game "
                                             "has them open."
                                           : "Close it before you install, update or fix anything.",
                                       "none"});
    }

    // A developer copy is recognised by dev menu scripts in the mod folder; through can_fix it
    // blocks every change below.
    run.developer_copy = !dev_menu_scripts(mod_folder_path(ctx)).empty();
    if (run.developer_copy) {
        run.findings.push_back(note_exact_detail(
            run.exact,
            Finding{"developer_copy", "note", "This is a developer copy of " + run.short_name,
                    "It has the dev menu, which public builds don't, so the app checks it but changes nothing in it. "
                    "Not a developer? Delete the mod's folder (below), then install again.",
                    "none"},
            "the mod's folder: storage/t6/mods/" + edition.slot));
    }

    report(progress, "Asking the releases page for the newest version");
    // On failure the error text becomes the exact detail of the "online" finding, whose presence
    // doctor_summary reads as files left unchecked.
    if (auto newest = newest_from_download_link(edition)) {
        run.newest = newest->version;
    } else {
        run.exact["online"] = newest.error().message;
        run.findings.push_back(Finding{"online", "note", "Couldn't reach Zorvane",
                                       "Your files can't be checked against the release until it can be reached: check "
                                       "your internet connection, then check again.",
                                       "none"});
    }

    run.mod_folder = mod_folder_path(ctx);
    if (run.built_in) run.unzipped = find_unzipped_downloads(ctx);
    run.other_copies = find_other_copies(ctx);
    run.installed = installed_version(ctx.app_home, edition.id, run.mod_folder, edition.name);
    // Nested means mod.ff sits one level too deep, either under a folder named for the slot or
    // under files/mods/<slot>.
    run.nested = platform::is_file(run.mod_folder / edition.slot / "mod.ff") ||
                 platform::is_file(run.mod_folder / "files" / "mods" / edition.slot / "mod.ff");
    // Fixing needs a fix run, no running game and no developer copy.
    run.can_fix = fix && !run.game_running && !run.developer_copy;
    // A fix run with a known newest version targets it; otherwise the installed version, which may
    // be absent. With 1.2.0 installed and 1.3.0 newest, a fix targets 1.3.0 and a plain check
    // 1.2.0.
    run.target = fix && run.newest ? run.newest : run.installed;

    doctor_version_and_files(run, install, progress);
    doctor_other_checks(run);

    DoctorReport result =
        doctor_summary(std::move(run.findings), std::move(run.exact), std::move(run.fixed), run.installed, run.newest);

    // Repeats from different checks collapse here; the confirmation and your_files both use this
    // sorted list.
    const std::vector<std::string> own = sorted_once(std::move(run.own_files));
    if (!own.empty()) {
        const bool one = own.size() == 1;
        // fix_confirm is set only when own files remain; otherwise it stays as the report was
        // built.
        result.fix_confirm =
            Confirm{"Your files in " + run.short_name + "'s folder",
                    kept_display_names(own) + " in " + run.short_name + "'s folder " + (one ? "is" : "are") +
                        " yours, not the mod's own. Fix moves " + (one ? "it" : "them") + " into Your files (" +
                        os_text_lossy(your_files_path(ctx.app_home, edition.name)) + "), where " +
                        (one ? "it stays" : "they stay") + ": nothing of yours is deleted.",
                    "Fix"};
        result.your_files = own;
    }
    return result;
}

DoctorReport run_doctor_report(const AppContext& ctx, bool fix, const ProgressFn& progress,
                               const InstallCore& install) {
    DoctorReport result = doctor_checks(ctx, fix, progress, install);
    result.mod_id = ctx.edition().id;
    result.aside = set_aside_list(ctx);
    // set_aside is the count of entries in the aside list.
    result.set_aside = result.aside.size();
    const Path your_files = ctx.app_home / your_files_folder_name;
    result.your_files_folder = os_text_lossy(your_files);
    auto entries = platform::list_folder(your_files);
    // True only when Your files can be listed and holds at least one entry; a missing folder gives
    // false.
    result.your_files_kept = entries && !entries->empty();
    return result;
}

}  // namespace zorvane
