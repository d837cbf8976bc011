/*
 * Decides whether the mod is installed, out of date or damaged, and adds the findings that say so,
 * repairing through the install when the run allows fixes. VersionCheck holds references to one
 * DoctorRun and writes into it: its findings, fixed list, own_files, exact details and installed
 * version. run() picks one of three branches by the installed and newest versions, then always
 * ends with the wonder-weapon check. Each branch that installs first sets run_.installed to the
 * version installed, so weapons_fix judges the version now on disk. Nothing here throws; failures
 * become "problem" findings with an action the player can take.
 */
#include "doctor/doctor_version.hpp"

#include "catalog/release_lookup.hpp"
#include "common/versions.hpp"
#include "doctor/doctor_files.hpp"
#include "modfiles/check_files.hpp"
#include "modfiles/files_check.hpp"
#include "modfiles/your_files.hpp"
#include "ops/mod_card.hpp"

namespace zorvane {

namespace {

// True only when compare_versions orders a strictly before b; equal or newer versions are not
// older.
bool older(std::string_view a, std::string_view b) { return compare_versions(a, b) == std::strong_ordering::less; }

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The facts and helpers one pass of the check shares.
class VersionCheck {
public:
    // Every member is a reference, so the check must not outlive the run, install, progress or
    // context it was built from.
    VersionCheck(DoctorRun& run, const InstallCore& install, const ProgressFn& progress)
        : run_(run),
          install_(install),
          progress_(progress),
          ctx_(run.context),
          edition_(run.context.edition()),
          name_(edition_.name) {}

    // The out-of-date branch needs both versions; with no newest known, an installed copy is
    // judged on its files alone.
    void run() {
        if (run_.installed && run_.newest && older(*run_.installed, *run_.newest)) {
            out_of_date(*run_.installed, *run_.newest);
        } else if (run_.installed) {
            installed_known(*run_.installed);
        } else {
            not_installed();
        }
        weapons_fix();
    }

private:
    // An empty InstallCore, as the log zip passes, gives a "not_available" error instead of a
    // call, so a fix attempt becomes a problem finding.
    Result<InstallOutcome> install_to(const std::string& version) {
        if (!install_) return std::unexpected(app_error("not_available", "Installing isn't available here."));
        return install_(ctx_, version, progress_);
    }

    // Empty both when the quick check can't run and when it finds nothing wrong; a result comes
    // back only if placing is unfinished or a file is missing or changed.
    std::optional<FilesCheck> quick_problem(const std::string& installed) const {
        auto check = quick_check(ctx_.app_home, edition_.id, run_.mod_folder, installed);
        if (!check) return std::nullopt;
        if (!check->unfinished && check->missing.empty() && check->changed.empty()) return std::nullopt;
        return check;
    }

    // The installed record still carries the mark an install writes before it places files.
    bool placing_unfinished(const std::string& installed) const {
        auto check = quick_problem(installed);
        return check && check->unfinished;
    }

    // One title for that state, whether or not the release could be read: no file is known wrong.
    std::string unfinished_title() const { return "Putting " + run_.short_name + "'s files in place didn't finish"; }

    void add(Finding finding) { run_.findings.push_back(std::move(finding)); }

    // The exact detail naming storage/t6/mods/{slot}/mod.ff is added only when
    // developer_copy_finding judged the copy a problem.
    void add_dev_copy(const std::string& sentence) {
        Finding finding = developer_copy_finding(run_.mod_folder, sentence);
        if (finding.state == "problem") {
            finding = note_exact_detail(run_.exact, std::move(finding),
                                        "the file: storage/t6/mods/" + edition_.slot + "/mod.ff");
        }
        add(std::move(finding));
    }

    // The fix's own message comes first, then each settings line the install reports, in order.
    void note_fixed(const std::string& first, const InstallOutcome& outcome) {
        run_.fixed.push_back(first);
        append(run_.fixed, outcome.settings);
    }

    // Lists the player's files in the mod folder that a fix would move, judged against this
    // release record and the installed version (none for a fresh install).
    std::vector<std::string> own_files_of(const Record& record, const std::optional<std::string>& installed) const {
        return check_mod_files(ctx_, run_.mod_folder, record, installed);
    }

    // A developer copy is never updated: it only gets a note naming both versions.
    void out_of_date(const std::string& installed, const std::string& newest) {
        if (run_.developer_copy) {
            add_dev_copy("It is labelled " + installed + "; the public release is " + newest + ".");
            return;
        }
        std::string base =
            "You have " + installed + "; " + newest + " is out. Everyone playing together needs the same version.";
        if (auto quick = quick_problem(installed)) {
            base += " " + files_phrase(name_, *quick) + " Updating puts every file right.";
        }
        // The weapon sentence is added only below 0.1.4, matching the version weapons_fix checks.
        if (older(installed, "0.1.4")) {
            base += " The update also fixes the Vorrel Gun and the QXT-4 not showing in your hands.";
        }
        const std::string title = run_.short_name + " " + installed + " is out of date";

        if (run_.can_fix) {
            // The newest release record is fetched before installing, so that after a failed
            // update the player's own files can still be listed.
            auto record = fetch_release_record(edition_, newest);
            auto outcome = install_to(newest);
            if (outcome) {
                note_fixed(outcome->message, *outcome);
                add(Finding{"version", "fixed", "Updated to " + newest, base, "none"});
                // Taking the new version here lets weapons_fix report the fix as present after a
                // successful update.
                run_.installed = outcome->version;
            } else {
                if (record) append(run_.own_files, own_files_of(*record, installed));
                add(Finding{"version", "problem", title, base + " Updating didn't work: " + outcome.error().message,
                            "update"});
            }
            return;
        }
        // The "fix" offer, with the files it would move, is made only when the game isn't running
        // and this run isn't already fixing; otherwise the finding points at "update".
        if (!run_.game_running && !run_.fix) {
            if (auto record = fetch_release_record(edition_, newest)) {
                const auto own = own_files_of(*record, installed);
                add(Finding{"version", "problem", title,
                            base + " Fix updates it to " + newest + "." + own_files_sentence(ctx_, own), "fix"});
                append(run_.own_files, own);
            } else {
                add(Finding{"version", "problem", title, base, "update"});
            }
            return;
        }
        add(Finding{"version", "problem", title, base, "update"});
    }

    // run() reaches this only when the installed version isn't older than the newest known, or the
    // newest isn't known.
    void installed_known(const std::string& installed) {
        auto record = fetch_release_record(edition_, installed);
        if (!record) {
            not_fetched(installed, record.error());
            return;
        }
        // A failed check gives a finding with no action for a developer copy, since the app
        // doesn't repair one.
        auto lists = check_files(run_.mod_folder, *record, true, progress_);
        if (!lists) {
            add(Finding{"files", "problem", "Couldn't check the mod's files", lists.error().message,
                        run_.developer_copy ? "none" : "repair"});
            return;
        }
        // The card and Play go by the installed record: a placing that didn't finish is a problem
        // even when every file came out right.
        const bool files_right = lists->missing.empty() && lists->wrong.empty() && lists->extras.empty();
        // A developer copy is never judged by the unfinished mark; its differences are only
        // counted.
        const bool unfinished = !run_.developer_copy && placing_unfinished(installed);
        if (files_right && !unfinished) {
            add(Finding{"files", "ok",
                        run_.short_name + " " + installed + " is installed and all " +
                            std::to_string(record->files.size()) + " files are right",
                        run_.newest ? "That's the newest version." : "", "none"});
            return;
        }

        // Kept apart from the unfinished placing's sentence, which tells the state, not what a fix did.
        std::string files_wording;
        // Missing and wrong files are mapped to their release paths and worded as a byte
        // comparison by files_phrase.
        if (!lists->missing.empty() || !lists->wrong.empty()) {
            FilesCheck check;
            check.missing = release_paths_of(lists->missing, *record);
            check.changed = release_paths_of(lists->wrong, *record);
            check.by = "bytes";
            files_wording = files_phrase(name_, check);
        }
        // Extras are listed relative to the mod folder; for example one extra file "a/b.txt" in
        // 0.1.3 reads "a/b.txt is in its folder but not part of {short name} 0.1.3.", joined to
        // the earlier wording by one space.
        if (!lists->extras.empty()) {
            if (!files_wording.empty()) files_wording += " ";
            files_wording += name_list_text(relative_slash_paths(lists->extras, run_.mod_folder)) +
                             (lists->extras.size() == 1 ? " is" : " are") + " in its folder but not part of " +
                             run_.short_name + " " + installed + ".";
        }
        // For example 2 missing, 1 wrong and 0 extra give "It differs from the public {version} in
        // 3 files."
        if (run_.developer_copy) {
            const std::size_t n = lists->missing.size() + lists->wrong.size() + lists->extras.size();
            add_dev_copy("It differs from the public " + installed + " in " + std::to_string(n) +
                         (n == 1 ? " file." : " files."));
            return;
        }

        // The own-files sentence is taken before any repair, so the text shows what a fix would
        // move.
        const auto own = own_files_of(*record, installed);
        files_wording += own_files_sentence(ctx_, own);
        std::string wording;
        if (unfinished) {
            FilesCheck check;
            check.unfinished = true;
            wording = files_phrase(name_, check);
            // The space is added only when the files wording doesn't already begin with one, so
            // the sentences don't run together or get a double space.
            if (!files_wording.empty() && !files_wording.starts_with(' ')) wording += " ";
        }
        wording += files_wording;
        // Only the finishing is left to do when every file is already right.
        const std::string title = files_right ? unfinished_title() : "Some of the mod's files are wrong";
        // A repair reinstalls the same installed version, not the newest.
        if (run_.can_fix) {
            auto outcome = install_to(installed);
            if (outcome) {
                note_fixed(files_right
                               ? std::string("Finished putting the mod's files in place.")
                               : "Repaired the mod's files by downloading only what was wrong: " + files_wording,
                           *outcome);
                add(Finding{"files", "fixed",
                            files_right ? "Finished putting " + run_.short_name + "'s files in place"
                                        : "Repaired the mod's files",
                            wording + " " + outcome->message, "none"});
            } else {
                // Taken again: the failed repair may already have moved some of them.
                append(run_.own_files, own_files_of(*record, installed));
                add(Finding{"files", "problem", title,
                            wording + (files_right ? " Finishing it didn't work: " : " Repairing didn't work: ") +
                                outcome.error().message,
                            "repair"});
            }
            return;
        }
        append(run_.own_files, own);
        add(Finding{"files", "problem", title, wording, "repair"});
    }

    // Reached when the release record for the installed version couldn't be fetched; error.code
    // tells a version the page doesn't list from a failed download.
    void not_fetched(const std::string& installed, const AppError& error) {
        if (run_.developer_copy) {
            // Same label as the newest public release: only this download of the file list failed.
            if (run_.newest && *run_.newest == installed) {
                add_dev_copy("It is labelled " + installed +
                             ", the public release, but the release's file list didn't download this time, so its "
                             "files weren't compared.");
            } else if (!run_.newest && error.code != "no_such_version") {
                add_dev_copy("It is labelled " + installed +
                             "; its files can't be compared with the release until Zorvane can be reached.");
            } else {
                add_dev_copy("It is labelled " + installed + "; the releases page doesn't list " + installed + ".");
            }
            return;
        }
        // The fetch error is kept as the exact detail for the "files" finding.
        run_.exact["files"] = error.message;
        // A problem found by the quick check gets no action, since a repair needs the release,
        // which couldn't be fetched.
        if (auto quick = quick_problem(installed)) {
            add(Finding{
                "files", "problem", quick->unfinished ? unfinished_title() : "Some of the mod's files are wrong",
                files_phrase(name_, *quick) + " Repair needs Zorvane: check that this PC is online, then check again.",
                "none"});
            return;
        }
        add(Finding{"files", "note", run_.short_name + " " + installed + " is installed",
                    "Its files couldn't be checked against the release just now.", "none"});
    }

    // The reasons are tried in order and the first that holds is the one worded: unfinished
    // placing, nested folder, unzipped download, an unknown mod.ff, then simply absent.
    void not_installed() {
        std::string base;
        // The card goes by the installed record first: a first install stopped while placing has left
        // the app's own files there, not an old copy.
        if (!run_.developer_copy && placing_unfinished("")) {
            base = "Putting " + name_ + " in place didn't finish.";
        } else if (run_.nested) {
            base =
                "The mod is inside an extra folder, so the game can't see it: its files must sit right inside the "
                "mod's own folder.";
        } else if (!run_.unzipped.empty()) {
            base = "The download was unzipped into the wrong place, so the game can't see it.";
        } else if (platform::entry_exists(run_.mod_folder / "mod.ff")) {
            base = "The " + run_.short_name + " folder holds an old or unknown copy.";
        } else {
            base = name_ + " isn't in Plutonium's mods folder yet.";
        }
        const std::string title = name_ + " isn't installed";

        // A fix installs run_.target, not necessarily the newest; without a target nothing is
        // installed and the finding asks for an install.
        if (run_.can_fix && run_.target) {
            // Fetched before installing so a failed install can still list the player's files it
            // would move.
            auto record = fetch_release_record(edition_, *run_.target);
            auto outcome = install_to(*run_.target);
            if (outcome) {
                note_fixed(base + " " + outcome->message, *outcome);
                add(Finding{"installed", "fixed", "Installed " + name_ + " " + outcome->version, base, "none"});
                run_.installed = outcome->version;
            } else {
                if (record) append(run_.own_files, own_files_of(*record, std::nullopt));
                add(Finding{"installed", "problem", title, base + " Installing didn't work: " + outcome.error().message,
                            "install"});
            }
            return;
        }
        auto folder = platform::metadata(run_.mod_folder);
        // The "fix" offer needs the mod folder to exist as a folder, a known newest version and a
        // fetched record; otherwise the finding points at "install".
        if (!run_.developer_copy && !run_.fix && !run_.game_running && folder && folder->is_folder() && run_.newest) {
            if (auto record = fetch_release_record(edition_, *run_.newest)) {
                const auto own = own_files_of(*record, std::nullopt);
                add(Finding{"installed", "problem", title,
                            base + " Fix installs " + name_ + " " + *run_.newest + "." + own_files_sentence(ctx_, own),
                            "fix"});
                append(run_.own_files, own);
                return;
            }
        }
        add(Finding{"installed", "problem", title, base, "install"});
    }

    // Runs after the version branch, so a version installed in this pass is the one judged.
    void weapons_fix() {
        // Only the built-in mod with a known installed version gets a "ww_in_hand" finding.
        if (!run_.built_in || !run_.installed) return;
        const std::string& installed = *run_.installed;
        if (!older(installed, "0.1.4")) {
            add(Finding{"ww_in_hand", "ok", "Wonder weapons show in your hands",
                        "The Vorrel Gun and QXT-4 fix is in 0.1.4 and newer; you have " + installed + ".", "none"});
            return;
        }
        const std::string title = "The Vorrel Gun and the QXT-4 may not show in your hands";
        const std::string start = "On some PCs they were invisible (you saw the ammo but no gun). 0.1.4 fixed it; ";
        if (run_.developer_copy) {
            add(Finding{
                "ww_in_hand", "problem", title,
                start + "this developer copy is labelled " + installed +
                    ". The app doesn't update a developer copy: build yours from 0.1.4 or newer to get the fix.",
                "none"});
            return;
        }
        add(Finding{"ww_in_hand", "problem", title, start + "you have " + installed + ". Update to get the fix.",
                    "update"});
    }

    // run_ receives every finding and fix; the others are only read.
    DoctorRun& run_;
    const InstallCore& install_;
    const ProgressFn& progress_;
    const AppContext& ctx_;
    const Edition& edition_;
    // Refers to the edition's name; it is used where the full mod name is worded, run_.short_name
    // elsewhere.
    const std::string& name_;
};

}  // namespace

// One temporary check per call; it keeps no state between calls.
void doctor_version_and_files(DoctorRun& run, const InstallCore& install, const ProgressFn& progress) {
    VersionCheck(run, install, progress).run();
}

}  // namespace zorvane
