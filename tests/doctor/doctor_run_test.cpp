// The doctor's whole run on fake setups, one per finding, checked and fixed; and the run that
// finds the busy guard taken.
#include <gtest/gtest.h>

#include <algorithm>

#include "doctor/doctor_run.hpp"
#include "doctor_fixture.hpp"
#include "game/bo2_search.hpp"
#include "game/plutonium_state.hpp"
#include "game/launch_line.hpp"
#include "ops/busy_guard.hpp"
#include "ops/game_settings.hpp"
#include "support/guard_folders.hpp"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The mod's display name, used to build the expected sentences.
const std::string name = "Embra of the Wakent";

class Doctor : public ::testing::Test {
protected:
    // Clears progress before each run so every run's steps stand alone, and passes the fake
    // install so nothing is downloaded; fix chooses between only checking and also repairing.
    DoctorReport run(bool fix) {
        progress.clear();
        return run_doctor_report(
            p.ctx, fix, [this](const Progress& e) { progress.push_back(e.text); }, fake.core());
    }
    // The mod's settings file already keeps bodies from flickering.
    void settings_right() { test::write_text(mod_settings_path(p.ctx), "seta r_skinnedCacheScale \"10\"\n"); }
    // Installed and newest, with its record served.
    void installed_and_newest(const std::string& version) {
        // Writes the files and the installed record, then serves the same version as the newest so
        // the check compares against it.
        p.install(test::release_files(version), version);
        p.newest(test::release_files(version), version);
    }
    // Where the doctor moves the player's own files out of the mod folder.
    fs::path your_files() const { return p.ctx.app_home / "Your files" / name; }

    // The ids in report order, since several tests check that order.
    static Strings ids(const DoctorReport& r) {
        Strings out;
        for (const auto& f : r.findings) out.push_back(f.id);
        return out;
    }
    // Throws on a missing id, so a test fails cleanly instead of dereferencing end().
    static const Finding& find(const DoctorReport& r, const std::string& id) {
        auto it = std::find_if(r.findings.begin(), r.findings.end(), [&](const Finding& f) { return f.id == id; });
        if (it == r.findings.end()) throw std::runtime_error("no finding " + id);
        return *it;
    }
    // For ids that can occur more than once, such as wrong_place and renamed_copy.
    static std::vector<Finding> all(const DoctorReport& r, const std::string& id) {
        std::vector<Finding> out;
        for (const auto& f : r.findings) {
            if (f.id == id) out.push_back(f);
        }
        return out;
    }

    test::DoctorPlace p;
    // fake holds a reference to p, so p must stay declared above it.
    test::FakeInstall fake{p};
    Strings progress;
};

// ---- the mod's version and files ----

TEST_F(Doctor, OldInstallationChecked) {
    // 0.1.3 is installed with its record served and 0.1.5 is the newest; with the settings already
    // right, the check finds only the version problems.
    p.install(test::release_files("0.1.3"), "0.1.3");
    p.serve_record(test::release_files("0.1.3"), "0.1.3");
    p.newest(test::release_files("0.1.5"), "0.1.5");
    settings_right();

    const DoctorReport r = run(false);
    // The setup findings come first, then the mod's, and nerk_in_online comes last.
    EXPECT_EQ(ids(r), (Strings{"plutonium", "signed_in", "bo2_folder", "version", "ww_in_hand", "skinned_cache",
                               "nerk_in_online"}));
    const Finding& v = find(r, "version");
    EXPECT_EQ(v.state, "problem");
    EXPECT_EQ(v.title, "Embra 0.1.3 is out of date");
    EXPECT_EQ(v.detail,
              "You have 0.1.3; 0.1.5 is out. Everyone playing together needs the same version. The update also fixes "
              "the Vorrel Gun and the QXT-4 not showing in your hands. Fix updates it to 0.1.5.");
    EXPECT_EQ(v.action, "fix");
    const Finding& ww = find(r, "ww_in_hand");
    EXPECT_EQ(ww.state, "problem");
    EXPECT_EQ(
        ww.detail,
        "On some PCs they were invisible (you saw the ammo but no gun). 0.1.4 fixed it; you have 0.1.3. Update to "
        "get the fix.");
    // A fix that only comes with a newer version is marked "update", not "fix".
    EXPECT_EQ(ww.action, "update");
    EXPECT_EQ(find(r, "skinned_cache").state, "ok");
    // Two problems, but only version ("fix") counts toward Fix; ww_in_hand ("update") is among the
    // others.
    EXPECT_EQ(r.summary, "Found 2 problems: Fix takes care of 1, and the others say what to do.");
    EXPECT_EQ(r.installed, "0.1.3");
    EXPECT_EQ(r.latest, "0.1.5");
    EXPECT_TRUE(r.your_files.empty());
    EXPECT_FALSE(r.fix_confirm);
    // Only checking never calls the install.
    EXPECT_TRUE(fake.asked.empty());
    // Only these two steps report progress when nothing is fixed.
    EXPECT_EQ(progress, (Strings{"Checking Plutonium", "Asking the releases page for the newest version"}));
}

// With a game seen running (the process started here and ZORVANE_TEST_ANY_GAME set), a run asked
// to fix changes nothing: what Fix would do is downgraded to "update", while skinned_cache keeps
// "fix" for a later run.
TEST_F(Doctor, OldInstallationWithTheGameRunningIsNotUpdated) {
    p.install(test::release_files("0.1.3"), "0.1.3");
    p.newest(test::release_files("0.1.5"), "0.1.5");
    test::RunningGame game(p.dir / "game-bin");
    ASSERT_TRUE(game.started());
    p.env.set("ZORVANE_TEST_ANY_GAME", "1");

    const DoctorReport r = run(true);
    EXPECT_EQ(find(r, "game_running").detail,
              "Close it and check your setup again: files can't be fixed while the game has them open.");
    EXPECT_EQ(find(r, "version").action, "update");
    EXPECT_EQ(find(r, "skinned_cache").action, "fix") << "nothing is repaired while the game runs";
    EXPECT_TRUE(fake.asked.empty());
    EXPECT_TRUE(r.fixed.empty());
}

// A fix run installs the newest version through the fake, then re-checks ww_in_hand against the
// version just installed.
TEST_F(Doctor, OldInstallationFixed) {
    p.install(test::release_files("0.1.3"), "0.1.3");
    p.newest(test::release_files("0.1.5"), "0.1.5");

    const DoctorReport r = run(true);
    EXPECT_EQ(fake.asked, Strings{"0.1.5"});
    const Finding& v = find(r, "version");
    EXPECT_EQ(v.state, "fixed");
    EXPECT_EQ(v.title, "Updated to 0.1.5");
    EXPECT_EQ(v.action, "none");
    const Finding& ww = find(r, "ww_in_hand");
    EXPECT_EQ(ww.state, "ok");
    EXPECT_EQ(ww.detail, "The Vorrel Gun and QXT-4 fix is in 0.1.4 and newer; you have 0.1.5.");
    // The order is the install's message, then the install's own settings sentences, then the
    // doctor's own fixes, such as the skinned cache setting.
    ASSERT_GE(r.fixed.size(), 3u);
    EXPECT_EQ(r.fixed[0], "Installed Embra of the Wakent 0.1.5.");
    EXPECT_EQ(r.fixed[1], fake.settings[0]);
    // The game settings were then set by the doctor itself.
    EXPECT_EQ(find(r, "skinned_cache").state, "fixed");
    EXPECT_FALSE(settings_need_skinned_fix(mod_settings_path(p.ctx)));
    EXPECT_EQ(r.installed, "0.1.5");
    EXPECT_EQ(r.problems, 0u);
    // The number before ". " depends on how many fixes ran, so only the part after it is compared.
    EXPECT_EQ(r.summary.substr(r.summary.find(". ") + 2), "Everything looks right now.");
    // The fake install's progress event goes through run's callback.
    EXPECT_NE(std::find(progress.begin(), progress.end(), "Putting the files in place"), progress.end())
        << "the install's progress reaches the page";
}

// notes.txt belongs to neither release, so a check names it and sets fix_confirm, asking before
// Fix moves it.
TEST_F(Doctor, FailedUpdateNamesThePlayersFilesAndAsksFirst) {
    p.install(test::release_files("1.0.0"), "1.0.0");
    p.serve_record(test::release_files("1.0.0"), "1.0.0");
    p.newest(test::release_files("1.1.0"), "1.1.0");
    test::write_text(p.mod_folder / "notes.txt", "mine");
    settings_right();

    // Checked only: the files are named in the finding and asked about before fixing.
    const DoctorReport checked = run(false);
    const std::string folder = your_files().string();
    EXPECT_EQ(find(checked, "version").detail,
              "You have 1.0.0; 1.1.0 is out. Everyone playing together needs the same version. Fix updates it to "
              "1.1.0. notes.txt is yours, not the mod's own: Fix moves it into Your files (" +
                  folder + "), never deleting it.");
    EXPECT_EQ(checked.your_files, Strings{"notes.txt"});
    ASSERT_TRUE(checked.fix_confirm);
    EXPECT_EQ(checked.fix_confirm->title, "Your files in Embra's folder");
    EXPECT_EQ(checked.fix_confirm->text,
              "notes.txt in Embra's folder is yours, not the mod's own. Fix moves it into "
              "Your files (" +
                  folder + "), where it stays: nothing of yours is deleted.");
    EXPECT_EQ(checked.fix_confirm->yes, "Fix");

    // With the install failing, the detail drops "Fix updates it" for "Updating didn't work:
    // <message>", the action becomes "update", and notes.txt stays put.
    fake.error = app_error("offline", "Couldn't reach Zorvane.");
    const DoctorReport r = run(true);
    const Finding& v = find(r, "version");
    EXPECT_EQ(v.state, "problem");
    EXPECT_EQ(v.detail,
              "You have 1.0.0; 1.1.0 is out. Everyone playing together needs the same version. Updating "
              "didn't work: Couldn't reach Zorvane.");
    EXPECT_EQ(v.action, "update");
    EXPECT_EQ(r.your_files, Strings{"notes.txt"});
    EXPECT_TRUE(r.fix_confirm);
    EXPECT_TRUE(fs::exists(p.mod_folder / "notes.txt"));
}

// With no mod folder the action is "install", left to the mod card; an empty mod folder turns it
// into "fix" with the version that would be installed.
TEST_F(Doctor, MissingInstallation) {
    p.newest(test::release_files("1.1.0"), "1.1.0");

    // Nothing in the mods folder: no offer to fix, the mod card installs.
    DoctorReport r = run(false);
    EXPECT_EQ(ids(r), (Strings{"plutonium", "signed_in", "bo2_folder", "installed", "nerk_in_online"}));
    const Finding& none = find(r, "installed");
    EXPECT_EQ(none.title, name + " isn't installed");
    EXPECT_EQ(none.detail, name + " isn't in Plutonium's mods folder yet.");
    EXPECT_EQ(none.action, "install");
    EXPECT_FALSE(r.installed);

    // An empty mod folder: Fix installs the newest.
    test::make_folders(p.mod_folder);
    r = run(false);
    EXPECT_EQ(find(r, "installed").detail,
              name + " isn't in Plutonium's mods folder yet. Fix installs " + name + " 1.1.0.");
    EXPECT_EQ(find(r, "installed").action, "fix");
    EXPECT_EQ(r.summary, "Found 1 problem; Fix takes care of it.");

    // The other wordings of what is there.
    test::write_text(p.mod_folder / "mod.ff", "something old");
    EXPECT_EQ(
        find(run(false), "installed").detail.rfind("The Embra folder holds an old or unknown copy. Fix installs", 0),
        0u);
    // mod.ff from the step before is still at the top, so with both present the extra-folder
    // wording wins over the old-copy one.
    test::write_text(p.mod_folder / "vr_transit_morvil" / "mod.ff", "TAff");
    EXPECT_EQ(
        find(run(false), "installed").detail.rfind("The mod is inside an extra folder, so the game can't see it", 0),
        0u);
    fs::remove_all(p.mod_folder);

    r = run(true);
    EXPECT_EQ(fake.asked, Strings{"1.1.0"});
    const Finding& installed = find(r, "installed");
    EXPECT_EQ(installed.state, "fixed");
    EXPECT_EQ(installed.title, "Installed " + name + " 1.1.0");
    // The fixed finding keeps the sentence about what was found; the "Installed ..." part only
    // goes into the fixed line.
    EXPECT_EQ(installed.detail, name + " isn't in Plutonium's mods folder yet.");
    ASSERT_FALSE(r.fixed.empty());
    EXPECT_EQ(r.fixed[0], name + " isn't in Plutonium's mods folder yet. Installed " + name + " 1.1.0.");
    EXPECT_EQ(r.installed, "1.1.0");
    // ww_in_hand is judged on the version installed during this same run.
    EXPECT_EQ(find(r, "ww_in_hand").state, "ok") << "the version installed just now counts";
    EXPECT_EQ(find(r, "skinned_cache").state, "fixed");

    // An install that fails keeps the problem and says why.
    fs::remove_all(p.mod_folder);
    fake.error = app_error("disk_full", "Not enough free space.");
    r = run(true);
    EXPECT_EQ(find(r, "installed").detail,
              name + " isn't in Plutonium's mods folder yet. Installing didn't work: Not enough free space.");
    // A failed install keeps the problem and falls back to "install".
    EXPECT_EQ(find(r, "installed").action, "install");
}

// Three files in the release, so the title says all 3 are right; the settings are right, so the
// files finding is the only one in play.
TEST_F(Doctor, DamagedInstallation) {
    installed_and_newest("1.0.0");
    settings_right();

    // Every file right.
    DoctorReport r = run(false);
    const Finding& ok = find(r, "files");
    EXPECT_EQ(ok.state, "ok");
    EXPECT_EQ(ok.title, "Embra 1.0.0 is installed and all 3 files are right");
    EXPECT_EQ(ok.detail, "That's the newest version.");
    EXPECT_EQ(r.summary, "Everything looks right.");

    // One file gone, one of the right size with other bytes.
    fs::remove(p.mod_folder / "mod.ff");
    // "bbb" has the same length as "aaa", so only the bytes differ; a.txt is still named as not
    // the release's own, and is also counted among the player's files.
    test::write_text(p.mod_folder / "zone/a.txt", "bbb");
    r = run(false);
    const std::string wording =
        "mod.ff is missing from " + name + "'s folder, and a.txt is not the release's own copy.";
    const std::string sentence = " a.txt is yours, not the mod's own: Fix moves it into Your files (" +
                                 your_files().string() + "), never deleting it.";
    const Finding& bad = find(r, "files");
    EXPECT_EQ(bad.state, "problem");
    EXPECT_EQ(bad.title, "Some of the mod's files are wrong");
    EXPECT_EQ(bad.detail, wording + sentence);
    EXPECT_EQ(bad.action, "repair");
    EXPECT_EQ(r.your_files, Strings{"zone/a.txt"});

    r = run(true);
    EXPECT_EQ(fake.asked, Strings{"1.0.0"});
    const Finding& fixed = find(r, "files");
    EXPECT_EQ(fixed.state, "fixed");
    EXPECT_EQ(fixed.title, "Repaired the mod's files");
    EXPECT_EQ(fixed.detail, wording + sentence + " Installed " + name + " 1.0.0.");
    EXPECT_EQ(r.fixed.at(0), "Repaired the mod's files by downloading only what was wrong: " + wording + sentence);
    EXPECT_EQ(r.fixed.at(1), fake.settings[0]);
    // Two things: the repair line and the fake install's settings sentence.
    EXPECT_EQ(r.summary, "Fixed 2 things. Everything looks right now.");
}

// An install stopped after its last file was placed but before its record was finished: every file
// is right, yet the card says the placing didn't finish and Play waits. The doctor says so too, and
// its fix finishes it.
TEST_F(Doctor, APlacingThatDidntFinishIsFoundAndFinished) {
    installed_and_newest("1.0.0");
    settings_right();
    // Every file is right, but the unfinished mark alone makes the files finding a repair.
    ASSERT_TRUE(write_unfinished_mark(p.ctx.app_home, "ruel", p.mod_folder,
                                      test::release_record(test::release_files("1.0.0"), "1.0.0")));
    const std::string wording = "Putting " + name + "'s files in place didn't finish.";
    const std::string title = "Putting Embra's files in place didn't finish";

    DoctorReport r = run(false);
    const Finding& found = find(r, "files");
    EXPECT_EQ(found.state, "problem");
    EXPECT_EQ(found.title, title);
    EXPECT_EQ(found.detail, wording);
    EXPECT_EQ(found.action, "repair");
    EXPECT_EQ(r.summary, "Found 1 problem; Fix takes care of it.");

    // The fixed line says what the fix did, not the state it found.
    r = run(true);
    EXPECT_EQ(fake.asked, Strings{"1.0.0"});
    const Finding& fixed = find(r, "files");
    EXPECT_EQ(fixed.state, "fixed");
    EXPECT_EQ(fixed.title, "Finished putting Embra's files in place");
    EXPECT_EQ(fixed.detail, wording + " Installed " + name + " 1.0.0.");
    EXPECT_EQ(r.fixed.at(0), "Finished putting the mod's files in place.");
    // The finish line plus the fake install's settings sentence.
    EXPECT_EQ(r.summary, "Fixed 2 things. Everything looks right now.");

    // Once the fake install has rewritten the installed record, the recheck finds nothing wrong.
    r = run(false);
    EXPECT_EQ(find(r, "files").state, "ok");
    EXPECT_EQ(r.summary, "Everything looks right.");

    // Stopped again, with a file not placed yet: the repair names the file alone.
    ASSERT_TRUE(write_unfinished_mark(p.ctx.app_home, "ruel", p.mod_folder,
                                      test::release_record(test::release_files("1.0.0"), "1.0.0")));
    // With a file also missing, the title turns to the wrong-files one and the detail gives both
    // sentences, while the repair line names only the missing file.
    fs::remove(p.mod_folder / "mod.ff");
    const std::string missing = "mod.ff is missing from " + name + "'s folder.";
    r = run(false);
    EXPECT_EQ(find(r, "files").title, "Some of the mod's files are wrong");
    EXPECT_EQ(find(r, "files").detail, wording + " " + missing);
    r = run(true);
    EXPECT_EQ(find(r, "files").state, "fixed");
    EXPECT_EQ(r.fixed.at(0), "Repaired the mod's files by downloading only what was wrong: " + missing);
}

// With the maker's site out of reach the same state keeps its title: no file is known to be wrong.
TEST_F(Doctor, APlacingThatDidntFinishHasOneTitleOffline) {
    p.install(test::release_files("1.0.0"), "1.0.0");
    ASSERT_TRUE(write_unfinished_mark(p.ctx.app_home, "ruel", p.mod_folder,
                                      test::release_record(test::release_files("1.0.0"), "1.0.0")));
    // These settings send both hosts to port 1, so the newest version can't be asked for.
    test::ScopedHttpSettings closed(test::DoctorPlace::unreachable());

    const DoctorReport r = run(false);
    const Finding& found = find(r, "files");
    EXPECT_EQ(found.state, "problem");
    EXPECT_EQ(found.title, "Putting Embra's files in place didn't finish");
    EXPECT_EQ(found.detail, "Putting " + name +
                                "'s files in place didn't finish. Repair needs Zorvane: check that this PC is online, "
                                "then check again.");
    // No action, because without the site there is nothing to repair from.
    EXPECT_EQ(found.action, "none");
}

// A first install stopped while placing: some of the release's files are in place, but not mod.json
// (placed last), and the installed record still says the placing didn't finish. The doctor reads
// that record first, as the card does: the files are the app's own, not an old or unknown copy, and
// its fix still installs.
TEST_F(Doctor, AFirstInstallStoppedWhilePlacingIsNoUnknownCopy) {
    // The unfinished mark is written before the files, and mod.json is left out.
    const auto files = test::release_files("1.1.0");
    p.newest(files, "1.1.0");
    ASSERT_TRUE(write_unfinished_mark(p.ctx.app_home, "ruel", p.mod_folder, test::release_record(files, "1.1.0")));
    for (const auto& f : files) {
        if (f.path != "mod.json") test::write_text(p.mod_folder / f.path, f.content);
    }
    // This wording says "Putting Embra in place", not "Embra's files", which is how a first
    // install differs from a repair.
    const std::string base = "Putting " + name + " in place didn't finish.";

    DoctorReport r = run(false);
    const Finding& found = find(r, "installed");
    EXPECT_EQ(found.state, "problem");
    EXPECT_EQ(found.title, name + " isn't installed");
    EXPECT_EQ(found.detail, base + " Fix installs " + name + " 1.1.0.");
    EXPECT_EQ(found.action, "fix");
    // The unfinished record makes the placed files the app's own, so nothing is named as the
    // player's and nothing is asked first.
    EXPECT_TRUE(r.your_files.empty()) << "the files the app was placing are its own";
    EXPECT_FALSE(r.fix_confirm);

    r = run(true);
    EXPECT_EQ(fake.asked, Strings{"1.1.0"});
    const Finding& installed = find(r, "installed");
    EXPECT_EQ(installed.state, "fixed");
    EXPECT_EQ(installed.detail, base);
    EXPECT_EQ(r.fixed.at(0), base + " Installed " + name + " 1.1.0.");
    EXPECT_EQ(r.installed, "1.1.0");
}

// The extra-files sentence opens the detail with no space before it, and the sentence from
// own_files_sentence, which begins with one, follows it.
TEST_F(Doctor, ExtraFilesAreNamedWithoutALeadingSpace) {
    installed_and_newest("1.0.0");
    test::write_text(p.mod_folder / "x.txt", "x");
    test::write_text(p.mod_folder / "zone/y.txt", "y");
    const DoctorReport r = run(false);
    const Finding& f = find(r, "files");
    EXPECT_EQ(f.detail.rfind("x.txt and y.txt are in its folder but not part of Embra 1.0.0. x.txt and y.txt are "
                             "yours",
                             0),
              0u)
        << f.detail;
}

TEST_F(Doctor, SiteOutOfReach) {
    p.install(test::release_files("1.0.0"), "1.0.0");
    settings_right();
    test::ScopedHttpSettings closed(test::DoctorPlace::unreachable());

    DoctorReport r = run(false);
    // online comes just before files; the files finding still appears, built from the installed
    // record.
    EXPECT_EQ(ids(r), (Strings{"plutonium", "signed_in", "bo2_folder", "online", "files", "ww_in_hand", "skinned_cache",
                               "nerk_in_online"}));
    const Finding& online = find(r, "online");
    EXPECT_EQ(online.state, "note");
    EXPECT_EQ(online.title, "Couldn't reach Zorvane");
    EXPECT_FALSE(r.exact.at("online").empty());
    const Finding& files = find(r, "files");
    EXPECT_EQ(files.state, "note");
    EXPECT_EQ(files.title, "Embra 1.0.0 is installed");
    EXPECT_EQ(files.detail, "Its files couldn't be checked against the release just now.");
    // The raw reasons go to exact, not to the detail.
    EXPECT_FALSE(r.exact.at("files").empty());
    EXPECT_FALSE(r.latest);
    EXPECT_EQ(r.summary, "Nothing wrong was found, but the mod's files couldn't be checked against the release.");

    // What the installed record tells still shows.
    fs::remove(p.mod_folder / "mod.ff");
    r = run(true);
    const Finding& quick = find(r, "files");
    EXPECT_EQ(quick.state, "problem");
    EXPECT_EQ(quick.detail, "mod.ff is missing from " + name +
                                "'s folder. Repair needs Zorvane: check that this PC is online, then check again.");
    EXPECT_EQ(quick.action, "none");
    EXPECT_TRUE(fake.asked.empty()) << "without the newest version there is nothing to repair from";
}

// ---- a developer copy ----

TEST_F(Doctor, DeveloperCopyIsCheckedButNotChanged) {
    // A dev-menu script in the mod folder, an unzipped download, a launch line and an offline-only
    // file are all set up; a run with fix changes only the last of these.
    p.install(test::release_files("0.1.3"), "0.1.3");
    test::write_text(p.mod_folder / "scripts/zm/VESK_DEV_MENU.gsc", "dev");
    p.newest(test::release_files("0.1.5"), "0.1.5");
    test::write_text(p.mods() / "Embra-0.1.5/files/mods/vr_transit_morvil/mod.ff", "TAff");
    // Leaves a launch note behind, checked at the end to still exist.
    ASSERT_TRUE(set_launch_line(p.ctx));
    test::write_text(p.ctx.plutonium_root / "bin" / "zorvane-1.dll", "");

    const DoctorReport r = run(true);
    EXPECT_TRUE(fake.asked.empty());
    const Finding& dev = find(r, "developer_copy");
    EXPECT_EQ(dev.state, "note");
    EXPECT_EQ(dev.title, "This is a developer copy of Embra");
    EXPECT_EQ(r.exact.at("developer_copy"), "the mod's folder: storage/t6/mods/vr_transit_morvil");

    const Finding& files = find(r, "files");
    EXPECT_EQ(files.state, "note");
    EXPECT_EQ(files.detail,
              "It is labelled 0.1.3; the public release is 0.1.5. A developer copy holds your own build, "
              "and the app leaves it alone.");
    EXPECT_EQ(find(r, "ww_in_hand").action, "none");
    // "never deletes it." is 17 characters, and +18 also skips the following space, so what
    // remains is the developer-copy sentence alone.
    EXPECT_EQ(find(r, "wrong_place").detail.substr(find(r, "wrong_place").detail.find("never deletes it.") + 18),
              "The app changes nothing while a developer copy is installed, so delete that folder yourself.");
    EXPECT_TRUE(fs::exists(p.mods() / "Embra-0.1.5"));

    const Finding& cache = find(r, "skinned_cache");
    EXPECT_EQ(cache.state, "problem");
    EXPECT_EQ(cache.detail,
              "With your Embra settings as they are, other players and zombies can blink out in a big horde. The app "
              "doesn't change a developer copy, settings included. To set it yourself, type one line in the game's "
              "console, once with Embra loaded (the line is below).");
    EXPECT_EQ(r.exact.at("skinned_cache"), "seta r_skinnedCacheScale 10");
    // Not even the settings file is written for a developer copy; the player is given the console
    // line instead.
    EXPECT_FALSE(fs::exists(mod_settings_path(p.ctx)));

    EXPECT_EQ(find(r, "launch_line").action, "none");
    EXPECT_TRUE(fs::exists(launch_note_path(p.ctx)));

    // The offline-only files follow the fix flag alone.
    EXPECT_EQ(find(r, "nerk_in_online").state, "ok");
    // The offline-only file is moved whenever fix is set, developer copy or not, and it is the
    // only thing in fixed.
    EXPECT_FALSE(fs::exists(p.ctx.plutonium_root / "bin" / "zorvane-1.dll"));
    EXPECT_EQ(r.fixed.size(), 1u);
}

TEST_F(Doctor, DeveloperCopyWithoutItsMainFile) {
    p.install(test::release_files("0.1.3"), "0.1.3");
    fs::remove(p.mod_folder / "mod.ff");
    test::write_text(p.mod_folder / "vesk_vq_devmenu.gsc", "dev");
    // A normal settings file holding a value other than 10 makes the skinned cache wording name
    // both settings.
    test::write_text(normal_settings_path(p.ctx), "seta r_skinnedCacheScale \"1\"\n");
    p.newest(test::release_files("0.1.5"), "0.1.5");

    const DoctorReport r = run(false);
    const Finding& files = find(r, "files");
    EXPECT_EQ(files.state, "problem");
    EXPECT_EQ(files.title, "Your developer copy can't load: its main game file is missing or isn't one");
    // The exact path is relative to the Plutonium folder.
    EXPECT_EQ(r.exact.at("files"), "the file: storage/t6/mods/vr_transit_morvil/mod.ff");
    EXPECT_EQ(find(r, "skinned_cache").detail.rfind("With your Embra and your normal Zombies settings as they are", 0),
              0u);
}

// ---- what lies around the mod ----

TEST_F(Doctor, UnzippedDownloadsInModsAndStorage) {
    // Only Embra-1.0.0 and "ruel download" count as unzipped downloads; a folder named like the
    // mod's folder, the mods folder itself and links to mods or to the mod folder are never taken
    // for one.
    installed_and_newest("1.0.0");
    settings_right();
    test::write_text(p.mods() / "Embra-1.0.0/files/mods/vr_transit_morvil/mod.ff", "TAff");
    test::write_text(p.t6() / "ruel download/files/mods/vr_transit_morvil/mod.ff", "TAff");
    // Named exactly like the mod's folder: never taken for a download.
    test::write_text(p.t6() / "vr_transit_morvil/files/mods/vr_transit_morvil/mod.ff", "TAff");
    // A zip unpacked into the mods folder itself makes the mods folder look like a download, and a
    // link to it too: neither may ever be moved.
    test::write_text(p.mods() / "files/mods/vr_transit_morvil/mod.ff", "TAff");
    fs::create_directory_symlink(p.mods(), p.t6() / "alias of mods");
    fs::create_directory_symlink(p.mod_folder, p.mods() / "alias of the mod");

    EXPECT_EQ(find_unzipped_downloads(p.ctx), (std::vector<Path>{p.mods() / "Embra-1.0.0", p.t6() / "ruel download"}));

    // Moved downloads go into a batch folder under here.
    const fs::path kept = p.ctx.app_home / "Your files" / "Unzipped downloads";
    DoctorReport r = run(false);
    const auto wrong = all(r, "wrong_place");
    ASSERT_EQ(wrong.size(), 2u);
    EXPECT_EQ(wrong[0].state, "problem");
    EXPECT_EQ(wrong[0].title, "An unzipped download is in the wrong place");
    EXPECT_EQ(wrong[0].detail,
              "A whole unzipped download sits in storage/t6/mods/Embra-1.0.0. The game can't use it "
              "there, and it takes space. Fix moves it into Your files (" +
                  kept.string() + "), never deletes it.");
    EXPECT_EQ(wrong[0].action, "fix");
    EXPECT_EQ(wrong[1].detail.rfind("A whole unzipped download sits in storage/t6/ruel download.", 0), 0u);

    r = run(true);
    const auto moved = all(r, "wrong_place");
    ASSERT_EQ(moved.size(), 2u);
    for (const auto& f : moved) {
        EXPECT_EQ(f.state, "fixed");
        EXPECT_EQ(f.title, "Moved an unzipped download out of the wrong place");
        EXPECT_EQ(f.action, "none");
    }
    ASSERT_EQ(r.fixed.size(), 2u);
    // The batch folder's name isn't known, so only the text up to kept/ and the ending are
    // compared.
    EXPECT_EQ(
        r.fixed[0].rfind(
            "Moved the unzipped download in storage/t6/mods/Embra-1.0.0 into Your files (" + kept.string() + "/", 0),
        0u)
        << r.fixed[0];
    EXPECT_TRUE(r.fixed[0].ends_with("/Embra-1.0.0); the real install is in mods/vr_transit_morvil."));
    EXPECT_FALSE(fs::exists(p.mods() / "Embra-1.0.0"));
    EXPECT_FALSE(fs::exists(p.t6() / "ruel download"));

    // One batch holds both, with its list.
    std::vector<fs::path> batches;
    // Both downloads from one run go into a single batch, with a kept.json saying why.
    for (const auto& e : fs::directory_iterator(kept)) batches.push_back(e.path());
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(fs::exists(batches[0] / "mods/Embra-1.0.0/files/mods/vr_transit_morvil/mod.ff"));
    EXPECT_TRUE(fs::exists(batches[0] / "ruel download/files/mods/vr_transit_morvil/mod.ff"));
    EXPECT_NE(test::read_text(batches[0] / "kept.json").find("an unzipped download in the wrong place"),
              std::string::npos);

    // The real install and the mods folder stay where they are.
    EXPECT_TRUE(fs::exists(p.mod_folder / "mod.ff"));
    EXPECT_TRUE(fs::exists(p.mods() / "files/mods/vr_transit_morvil/mod.ff"));
    EXPECT_TRUE(fs::exists(p.t6() / "vr_transit_morvil"));
    EXPECT_TRUE(fs::is_symlink(p.t6() / "alias of mods"));
    // Moving the downloads leaves the real install untouched and still right.
    EXPECT_EQ(find(r, "files").state, "ok");
}

TEST_F(Doctor, RenamedCopiesAreOnlyNoted) {
    installed_and_newest("1.0.0");
    settings_right();
    // The leading bytes before its JSON don't stop this mod.json being read as a copy of the mod;
    // another mod's name and broken JSON don't count.
    test::write_text(p.mods() / "old copy/mod.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"name\":\"Embra of the Wakent\"}");
    test::write_text(p.mods() / "another/mod.json", R"({"name":"Embra of the Wakent","version":"0.9.0"})");
    test::write_text(p.mods() / "other mod/mod.json", R"({"name":"Something Else"})");
    test::write_text(p.mods() / "broken/mod.json", R"({"name":)");

    const DoctorReport r = run(true);
    const auto copies = all(r, "renamed_copy");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].state, "note");
    EXPECT_EQ(copies[0].title, "Another copy of Embra is in your mods folder");
    // Both copies become one exact entry, one line each.
    EXPECT_EQ(r.exact.at("renamed_copy"),
              "that copy: storage/t6/mods/another (the mod's own: storage/t6/mods/vr_transit_morvil)\n"
              "that copy: storage/t6/mods/old copy (the mod's own: storage/t6/mods/vr_transit_morvil)");
    EXPECT_TRUE(fs::exists(p.mods() / "old copy/mod.json"));
    // Renamed copies are notes, so they add no problem and are never moved, even with fix.
    EXPECT_EQ(r.summary, "Everything looks right.");
}

TEST_F(Doctor, SkinnedCacheSetting) {
    // No settings file at all means the flicker setting is needed.
    installed_and_newest("1.0.0");
    DoctorReport r = run(false);
    const Finding& problem = find(r, "skinned_cache");
    EXPECT_EQ(problem.state, "problem");
    EXPECT_EQ(problem.title, "Bodies may flicker in big hordes");
    EXPECT_EQ(problem.detail, "Other players and zombies can blink out in a big horde. Fix sets Embra so they don't.");
    EXPECT_EQ(problem.action, "fix");
    EXPECT_EQ(r.summary, "Found 1 problem; Fix takes care of it.");

    r = run(true);
    const Finding& fixed = find(r, "skinned_cache");
    EXPECT_EQ(fixed.state, "fixed");
    EXPECT_EQ(fixed.title, "Set the game so bodies don't flicker in big hordes");
    ASSERT_FALSE(r.fixed.empty());
    // The fixed finding's detail is the same sentence as the fixed line, and the setting is
    // written without installing anything.
    EXPECT_EQ(fixed.detail, r.fixed[0]);
    EXPECT_FALSE(settings_need_skinned_fix(mod_settings_path(p.ctx)));
    EXPECT_TRUE(fake.asked.empty());
    EXPECT_EQ(find(run(false), "skinned_cache").state, "ok");
}

TEST_F(Doctor, LeftoverLaunchLine) {
    installed_and_newest("1.0.0");
    settings_right();
    const std::string before = test::read_text(plutonium_config_path(p.ctx));
    // set_launch_line changes the Plutonium config and leaves a launch note; the config from
    // before is kept to compare with after the fix.
    ASSERT_TRUE(set_launch_line(p.ctx));

    DoctorReport r = run(false);
    const Finding& left = find(r, "launch_line");
    EXPECT_EQ(left.state, "problem");
    EXPECT_EQ(left.title, "A Play launch setting was left in Plutonium");
    EXPECT_EQ(left.detail, "Plutonium would open Embra every time you start BO2 Zombies. Fix puts it back.");
    EXPECT_EQ(left.action, "fix");

    r = run(true);
    const Finding& back = find(r, "launch_line");
    EXPECT_EQ(back.state, "fixed");
    EXPECT_EQ(back.title, "Put Plutonium's launch setting back");
    EXPECT_EQ(r.fixed, Strings{"Put Plutonium's Black Ops II Zombies launch setting back the way it was."});
    EXPECT_FALSE(fs::exists(launch_note_path(p.ctx)));
    // Compared as parsed JSON, so only the content has to come back, not its formatting.
    EXPECT_EQ(parse_json_text(test::read_text(plutonium_config_path(p.ctx))).value(), parse_json_text(before).value());
    // Without a launch note there is no launch_line finding at all.
    EXPECT_EQ(ids(run(false)), (Strings{"plutonium", "signed_in", "bo2_folder", "files", "ww_in_hand", "skinned_cache",
                                        "nerk_in_online"}))
        << "no note, no finding";
}

TEST_F(Doctor, OfflineOnlyFilesAndPlugins) {
    installed_and_newest("1.0.0");
    settings_right();
    // A file in bin counts for nerk_in_online, and a plugin in plugins for client_plugins.
    test::write_text(p.ctx.plutonium_root / "bin" / "zorvane-1.dll", "");
    test::write_text(p.ctx.plutonium_root / "plugins" / "a.dll", "");

    DoctorReport r = run(false);
    EXPECT_EQ(find(r, "nerk_in_online").state, "problem");
    EXPECT_EQ(find(r, "nerk_in_online").action, "nerk_out");
    EXPECT_EQ(find(r, "client_plugins").action, "plugins_aside");
    // One problem (nerk_in_online); client_plugins is not counted, and neither action is done by
    // Fix, hence "each says what to do".
    EXPECT_EQ(r.summary, "Found 1 problem: each says what to do.");

    r = run(true);
    EXPECT_EQ(find(r, "nerk_in_online").state, "ok");
    ASSERT_EQ(r.fixed.size(), 1u);
    EXPECT_EQ(r.fixed[0].rfind("Moved 1 offline-only item(s) out of your Plutonium folder", 0), 0u);
    EXPECT_FALSE(fs::exists(p.ctx.plutonium_root / "bin" / "zorvane-1.dll"));
    // With fix the bin file is moved and the plugin stays.
    EXPECT_TRUE(fs::exists(p.ctx.plutonium_root / "plugins" / "a.dll"));
}

TEST_F(Doctor, OtherModsScripts) {
    installed_and_newest("1.0.0");
    settings_right();
    // Eight scripts, two more than global_script_names lists.
    for (int i = 1; i <= 8; ++i) test::write_text(p.t6() / "scripts" / ("s" + std::to_string(i) + ".gsc"), "x");

    const DoctorReport r = run(true);
    const Finding& scripts = find(r, "global_scripts");
    EXPECT_EQ(scripts.state, "note");
    EXPECT_EQ(scripts.title, "8 file(s) from other mods load into every game");
    EXPECT_EQ(scripts.detail,
              "These load into every Black Ops II game, Embra included, and can break it. If Embra "
              "crashes or acts strangely, move them aside (you can put them back any time).");
    EXPECT_EQ(scripts.action, "scripts_aside");
    EXPECT_EQ(r.exact.at("global_scripts"),
              "scripts/s1.gsc, scripts/s2.gsc, scripts/s3.gsc, scripts/s4.gsc, "
              "scripts/s5.gsc, scripts/s6.gsc and 2 more");
    // A note only: nothing is moved even with fix, and it comes last in the findings.
    EXPECT_TRUE(fs::exists(p.t6() / "scripts/s8.gsc"));
    EXPECT_EQ(ids(r).back(), "global_scripts");
}

// ---- the setup checks ----

TEST_F(Doctor, PlutoniumMissing) {
    // Without bin the folder isn't taken for Plutonium; the run stops after that one finding, with
    // no request to the server and only the first progress step.
    fs::remove_all(p.ctx.plutonium_root / "bin");
    DoctorReport r = run(true);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].id, "plutonium");
    EXPECT_EQ(r.findings[0].state, "problem");
    EXPECT_EQ(r.findings[0].title, "Plutonium isn't installed");
    EXPECT_EQ(r.findings[0].detail, name +
                                        " runs in Plutonium, the free Black Ops II client. Get it from plutonium.pw, "
                                        "sign in, start Black Ops II Zombies in it once, then check your setup again.");
    EXPECT_EQ(r.findings[0].action, "get_plutonium");
    EXPECT_EQ(r.summary, "Found 1 problem: each says what to do.");
    EXPECT_FALSE(r.installed || r.latest);
    EXPECT_TRUE(p.server.log().empty());
    EXPECT_EQ(progress, Strings{"Checking Plutonium"});

    // Seen elsewhere before.
    test::write_text(p.ctx.app_home / "plutonium-seen.json", R"({"path":")" + (p.dir / "Old place").string() + R"("})");
    r = run(false);
    EXPECT_EQ(r.findings[0].title, "Plutonium isn't where it was");
    EXPECT_EQ(r.findings[0].detail, "It was in " + (p.dir / "Old place").string() +
                                        ". If you moved it, choose its new folder on This app; if you removed it, get "
                                        "it again from plutonium.pw.");
}

// Wine can't start Plutonium from a folder no Windows name reaches: the doctor says why instead of
// "Plutonium is installed", and doesn't send the player to open it.
TEST_F(Doctor, PlutoniumInAFolderNoWindowsNameReaches) {
    // A backslash inside a folder name leaves Plutonium where no Windows path can name it; the
    // sign-in and game folder checks are then skipped.
    p.ctx.plutonium_root = p.dir / "Games\\Old" / "Plutonium";
    test::make_fake_plutonium(p.ctx.plutonium_root, test::FakeLauncher::script_with_mark,
                              test::FakeConfig::blank_token);
    const DoctorReport r = run(false);
    const Finding& plutonium = find(r, "plutonium");
    EXPECT_EQ(plutonium.state, "problem");
    EXPECT_EQ(plutonium.title, "Plutonium can't run from its folder");
    EXPECT_EQ(plutonium.detail, unnameable_plutonium_folder_text(p.ctx.plutonium_root.string()));
    EXPECT_EQ(plutonium.action, "none");
    const Strings found = ids(r);
    EXPECT_EQ(std::count(found.begin(), found.end(), "signed_in"), 0);
    EXPECT_EQ(std::count(found.begin(), found.end(), "bo2_folder"), 0);
}

TEST_F(Doctor, SignInAndGameFolder) {
    installed_and_newest("1.0.0");
    settings_right();
    // The game search looks only in dir/steam.
    p.env.set("ZORVANE_BO2_SEARCH", (p.dir / "steam").string());
    const std::string open = "Open Plutonium the way you usually do (Steam, Lutris or Bottles)";

    // Not signed in, no game folder set, none found.
    test::make_fake_plutonium(p.ctx.plutonium_root, test::FakeLauncher::script_with_mark,
                              test::FakeConfig::blank_token);
    DoctorReport r = run(false);
    EXPECT_EQ(find(r, "signed_in").detail,
              open + " and sign in with your Plutonium account. You need it to play, online or on a server.");
    // The fixture empties PATH, so the app can't open Plutonium for the player here.
    EXPECT_EQ(find(r, "signed_in").action, "none") << "the app can't start Plutonium here";
    EXPECT_EQ(find(r, "bo2_folder").title, "Plutonium doesn't know where Black Ops II is");
    EXPECT_EQ(find(r, "bo2_folder").detail,
              open +
                  ", click Black Ops II Zombies, and choose the folder Black Ops II is installed in (on Steam: "
                  "steamapps/common/Call of Duty Black Ops II).");

    // Pointed at a folder without the game; the search finds the real one.
    const fs::path found = p.dir / "steam" / "Call of Duty Black Ops II";
    test::make_fake_game_folder(found);
    // Signed in now, but pointed at a folder without the game, while the search finds a real one,
    // which is offered by its path.
    test::make_fake_plutonium(p.ctx.plutonium_root, test::FakeLauncher::script_with_mark, test::FakeConfig::signed_in,
                              p.dir / "nowhere");
    r = run(false);
    EXPECT_EQ(find(r, "signed_in").state, "ok");
    EXPECT_EQ(find(r, "bo2_folder").title, "Plutonium is pointed at the wrong Black Ops II folder");
    EXPECT_EQ(find(r, "bo2_folder").detail,
              "The folder Plutonium has for Black Ops II doesn't have the game's TranZit files "
              "(zone/all/zm_transit.ff). " +
                  open + ", click Black Ops II Zombies, and give it your game folder: " + found.string() + ".");
    EXPECT_EQ(r.summary, "Found 1 problem: each says what to do.");

    // Found where no Windows name reaches it ("C:\a\b\..." names another folder): not offered, and
    // the detail says why.
    test::make_fake_wine_prefix(p.dir / "pfx");
    p.env.set("WINEPREFIX", (p.dir / "pfx").string());
    const fs::path unnamed = p.dir / "pfx" / "drive_c" / "a\\b" / "Call of Duty Black Ops II";
    test::make_fake_game_folder(unnamed);
    p.env.set("ZORVANE_BO2_SEARCH", (p.dir / "pfx" / "drive_c" / "a\\b").string());
    r = run(false);
    EXPECT_EQ(find(r, "bo2_folder").detail,
              "The folder Plutonium has for Black Ops II doesn't have the game's TranZit files "
              "(zone/all/zm_transit.ff). " +
                  open +
                  ", click Black Ops II Zombies, and choose the folder Black Ops II is installed in (on Steam: "
                  "steamapps/common/Call of Duty Black Ops II). " +
                  unnameable_folder_text(unnamed.string()));
}

// While another operation holds the guard the doctor checks nothing: no findings, no progress, no
// request and no install, only the busy error and the fields that need no check.
TEST_F(Doctor, AnotherOperationHoldsTheGuard) {
    installed_and_newest("1.0.0");
    auto held = busy_guard(p.ctx, activity_putting_files(name), std::nullopt);
    ASSERT_TRUE(held);

    const DoctorReport r = run(true);
    EXPECT_FALSE(r.checked);
    EXPECT_EQ(r.summary, "Couldn't check right now: the app is busy putting Embra of the Wakent's files in place.");
    ASSERT_TRUE(r.busy);
    EXPECT_EQ(r.busy->code, "busy");
    EXPECT_TRUE(r.busy->refused);
    EXPECT_TRUE(r.findings.empty() && r.exact.empty() && r.fixed.empty() && r.your_files.empty());
    EXPECT_EQ(r.problems, 0u);
    EXPECT_FALSE(r.installed || r.latest || r.fix_confirm);
    EXPECT_EQ(r.mod_id, "ruel");
    EXPECT_EQ(r.your_files_folder, (p.ctx.app_home / "Your files").string());
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(p.server.log().empty());
    EXPECT_TRUE(fake.asked.empty());
    const Json json = rec::to_value(r).value();
    EXPECT_EQ(json["busy"]["message"],
              "The app is busy putting Embra of the Wakent's files in place, so it can't start "
              "this now.");
    EXPECT_EQ(json["checked"], false);

    // Once the guard is released the next run checks again.
    release_busy_guard(*held);
    EXPECT_TRUE(run(false).checked);
}

// The summary takes the reason without its "so ... can't start this now." ending, even when the
// ending appears twice, lowercases its first letter (an accented capital included) and keeps a
// single final full stop.
TEST(DoctorBusyReport, TheReasonLosesItsEnding) {
    struct Case {
        const char* message;
        const char* summary;
    };
    for (const auto& c : {
             Case{"Another copy of the app is removing Embra, so this one can't start this now.",
                  "Couldn't check right now: another copy of the app is removing Embra."},
             Case{"Émile is busy, so it can't start this now., so it can't start this now.",
                  "Couldn't check right now: émile is busy."},
             Case{"Busy...", "Couldn't check right now: busy."},
         }) {
        EXPECT_EQ(doctor_busy_report(app_refusal("busy", c.message, "Wait.")).summary, c.summary);
    }
}

// One moved-files batch under set-aside is counted and listed; your_files_kept turns true once any
// folder exists under Your files.
TEST_F(Doctor, SetAsideAndYourFilesFacts) {
    installed_and_newest("1.0.0");
    test::write_text(p.ctx.app_home / "set-aside/100/a.gsc", "x");
    test::write_moved_json(p.ctx.app_home / "set-aside/100",
                           {{p.t6() / "scripts/a.gsc", p.ctx.app_home / "set-aside/100/a.gsc"}});
    DoctorReport r = run(false);
    EXPECT_EQ(r.set_aside, 1u);
    ASSERT_EQ(r.aside.size(), 1u);
    EXPECT_FALSE(r.your_files_kept);
    test::make_folders(p.ctx.app_home / "Your files" / "something");
    EXPECT_TRUE(run(false).your_files_kept);
}

}  // namespace
}  // namespace zorvane
