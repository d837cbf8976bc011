/*
 * Runs the doctor's checks of what surrounds the mod. Each check reads the shared DoctorRun and
 * appends findings, exact details and fix sentences to it. The checks that can repair choose in
 * the same order: repair and report "fixed" when the run may fix; otherwise, with a developer
 * copy, a problem with action "none"; otherwise a problem whose "fix" action offers the repair.
 * doctor_other_checks calls them in a fixed order, which is the order their findings appear in the
 * run.
 */
#include "doctor/doctor_other.hpp"

#include <algorithm>

#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "common/game_settings_names.hpp"
#include "doctor/doctor_files.hpp"
#include "game/guard_calls.hpp"
#include "game/launch_line.hpp"
#include "game/scripts_aside.hpp"
#include "modfiles/your_files.hpp"
#include "ops/game_settings.hpp"

namespace zorvane {

namespace {

// The label names the keep job under Your files; the reason goes to keep_own_files with each
// folder it moves.
constexpr std::string_view unzipped_label = "Unzipped downloads";
constexpr std::string_view unzipped_reason = "an unzipped download in the wrong place";

void unzipped_downloads(DoctorRun& run) {
    const AppContext& ctx = run.context;
    const Path t6 = storage_t6_path(ctx);
    // Copied and sorted so findings and moves come in path order, whatever order the run holds
    // them in.
    std::vector<Path> folders = run.unzipped;
    std::sort(folders.begin(), folders.end());

    KeepJob job = keep_job(ctx.app_home, unzipped_label, t6);
    // Moving needs an installed version as well as leave to fix; with no installed version the
    // folders are only reported.
    const bool move = run.installed.has_value() && run.can_fix;
    // Leftovers of an earlier keep are cleared only when at least one folder is about to be moved.
    if (move && !folders.empty()) clear_keep_leftovers(job.kept_root);
    const std::string kept = os_text_lossy(job.kept_root);

    for (const auto& folder : folders) {
        const std::string rel = relative_path_text(folder, t6);
        const std::string text = "A whole unzipped download sits in storage/t6/" + rel +
                                 ". The game can't use it there, and it takes space. Fix moves it into Your files (" +
                                 kept + "), never deletes it.";
        const std::string title = "An unzipped download is in the wrong place";
        if (move) {
            // Each folder is moved on its own. A failure becomes a problem finding carrying the
            // error text, and the loop goes on to the next folder.
            auto moved = keep_own_files(job, folder, unzipped_reason);
            if (moved) {
                run.fixed.push_back("Moved the unzipped download in storage/t6/" + rel + " into Your files (" +
                                    os_text_lossy(*moved) + "); the real install is in mods/" + ctx.edition().slot +
                                    ".");
                run.findings.push_back(
                    Finding{"wrong_place", "fixed", "Moved an unzipped download out of the wrong place", text, "none"});
            } else {
                run.findings.push_back(Finding{"wrong_place", "problem", title,
                                               text + " Moving it didn't work (" + moved.error().message + ").",
                                               "none"});
            }
        } else if (run.developer_copy) {
            run.findings.push_back(Finding{"wrong_place", "problem", title,
                                           text + " The app changes nothing while a developer copy is installed, so "
                                                  "delete that folder yourself.",
                                           "none"});
        } else {
            run.findings.push_back(Finding{"wrong_place", "problem", title, text, "fix"});
        }
    }

    // The kept list is written even when nothing moved. A failure is only logged and changes no
    // finding.
    if (auto written = write_kept_list(job); !written) {
        append_log(ctx, "keep: the list wasn't written (" + written.error().message + ")");
    }
}

void renamed_copies(DoctorRun& run) {
    const Path mods = mods_path(run.context);
    const std::string& slot = run.context.edition().slot;
    std::vector<Path> copies = run.other_copies;
    // Sorted so the renamed-copy findings come in path order.
    std::sort(copies.begin(), copies.end());
    for (const auto& copy : copies) {
        const std::string rel = relative_path_text(copy, mods);
        Finding finding{"renamed_copy", "note", "Another copy of " + run.short_name + " is in your mods folder",
                        "The mod's menus only work in its own folder, which the app keeps right. If you renamed that "
                        "copy yourself and don't need it, delete it to free space.",
                        "none"};
        // Every copy gets its own finding under the same id, so note_exact_detail gathers one line
        // per copy. Two copies give two lines joined by a line break.
        run.findings.push_back(
            note_exact_detail(run.exact, std::move(finding),
                              "that copy: storage/t6/mods/" + rel + " (the mod's own: storage/t6/mods/" + slot + ")"));
    }
}

// Puts the separator only between items: {"a","b"} with ", " gives "a, b", and an empty list gives
// the empty text.
std::string joined(const std::vector<std::string>& texts, std::string_view between) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += between;
        out += texts[i];
    }
    return out;
}

void skinned_cache(DoctorRun& run) {
    // Runs only for the built-in edition with an installed version; otherwise this check adds no
    // finding at all.
    if (!run.built_in || !run.installed) return;
    const std::vector<std::string> places = skinned_cache_places(run.context);
    const std::string title_problem = "Bodies may flicker in big hordes";
    // When skinned_cache_places reports no places, there is nothing to set, so the finding is
    // "ok".
    if (places.empty()) {
        run.findings.push_back(Finding{"skinned_cache", "ok", "Bodies won't flicker in big hordes", "", "none"});
        return;
    }
    if (run.can_fix) {
        // The sentences apply_game_settings answers each go to run.fixed and, joined by spaces,
        // form the finding's detail.
        auto applied = apply_game_settings(run.context);
        if (applied) {
            for (const auto& sentence : *applied) run.fixed.push_back(sentence);
            run.findings.push_back(Finding{"skinned_cache", "fixed",
                                           "Set the game so bodies don't flicker in big hordes", joined(*applied, " "),
                                           "none"});
        } else {
            // A failed apply keeps the "fix" action so the player can try again; the error message
            // becomes the detail.
            run.findings.push_back(Finding{"skinned_cache", "problem", title_problem, applied.error().message, "fix"});
        }
        return;
    }
    if (run.developer_copy) {
        // The wording follows which settings the places mention: both, the mod's only, or
        // otherwise the normal ones.
        const bool mod = mentions_mod_settings(places);
        const bool normal = mentions_normal_settings(places);
        std::string settings = "your normal Zombies settings";
        std::string when = "once in normal Zombies";
        if (mod && normal) {
            settings = "your Embra and your normal Zombies settings";
            when = "once with Embra loaded and once in normal Zombies";
        } else if (mod) {
            settings = "your Embra settings";
            when = "once with Embra loaded";
        }
        // The console line is stored in run.exact under the finding's id, which the detail's
        // closing words point to.
        run.findings.push_back(note_skinned_cache_exact(
            run.exact,
            Finding{"skinned_cache", "problem", title_problem, skinned_cache_console_detail(settings, when), "none"}));
        return;
    }
    run.findings.push_back(Finding{"skinned_cache", "problem", title_problem,
                                   "Other players and zombies can blink out in a big horde. Fix sets Embra so they "
                                   "don't.",
                                   "fix"});
}

void launch_line(DoctorRun& run) {
    // Nothing is reported when no launch note is found.
    if (!platform::symlink_metadata(launch_note_path(run.context))) return;
    if (run.can_fix) {
        auto restored = restore_launch_line(run.context);
        // Only a restore that succeeds and answers true counts as fixed. A false answer or an
        // error falls through to the problem finding below, even on a fix run.
        if (restored && *restored) {
            run.fixed.push_back("Put Plutonium's Black Ops II Zombies launch setting back the way it was.");
            run.findings.push_back(Finding{"launch_line", "fixed", "Put Plutonium's launch setting back", "", "none"});
            return;
        }
    }
    const std::string title = "A Play launch setting was left in Plutonium";
    const std::string start = "Plutonium would open Embra every time you start BO2 Zombies.";
    // With a developer copy, the advice is to restart the app rather than use Fix, and the action
    // is "none".
    if (run.developer_copy) {
        run.findings.push_back(Finding{"launch_line", "problem", title,
                                       start +
                                           " The app changes nothing while a developer copy is installed: close the "
                                           "app and open it again, and it puts the setting back as it starts.",
                                       "none"});
        return;
    }
    run.findings.push_back(Finding{"launch_line", "problem", title, start + " Fix puts it back.", "fix"});
}

void guard_section(DoctorRun& run) {
    // The guard checks receive run.fix itself and build their own findings and fix sentences,
    // which are appended in order.
    GuardDoctorSection section = guard_doctor_report(run.context, run.fix);
    for (auto& finding : section.findings) run.findings.push_back(std::move(finding));
    for (auto& sentence : section.fixed) run.fixed.push_back(std::move(sentence));
}

void global_scripts(DoctorRun& run) {
    const std::vector<Path> scripts = find_global_scripts(run.context);
    const std::size_t n = scripts.size();
    // With no global scripts there is no finding.
    if (n == 0) return;
    std::string list = joined(global_script_names(scripts, run.context), ", ");
    // At most six names are listed. Seven scripts give six names plus " and 1 more", while the
    // title counts all seven.
    if (n > 6) list += " and " + std::to_string(n - 6) + " more";
    Finding finding{"global_scripts", "note", std::to_string(n) + " file(s) from other mods load into every game",
                    "These load into every Black Ops II game, Embra included, and can break it. If Embra crashes or "
                    "acts strangely, move them aside (you can put them back any time).",
                    "scripts_aside"};
    run.findings.push_back(note_exact_detail(run.exact, std::move(finding), list));
}

}  // namespace

// With both kinds of settings, the when phrase from skinned_cache names two moments to type the
// line.
std::string skinned_cache_console_detail(const std::string& settings_phrase, const std::string& when_phrase) {
    return "With " + settings_phrase +
           " as they are, other players and zombies can blink out in a big horde. The app doesn't change a developer "
           "copy, settings included. To set it yourself, type one line in the game's console, " +
           when_phrase + " (the line is below).";
}

// Called once per run, after the version and file checks; this order fixes the order of these
// findings and fix sentences.
void doctor_other_checks(DoctorRun& run) {
    unzipped_downloads(run);
    renamed_copies(run);
    skinned_cache(run);
    launch_line(run);
    guard_section(run);
    global_scripts(run);
}

}  // namespace zorvane
