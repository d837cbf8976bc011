/*
 * Table-driven tests pin down the card that mod_card builds from a ModStatus: its state line, its
 * note, and its ordered buttons with their labels, blocking reasons, primary flag and confirmation
 * questions. Every status starts from StatusBuilder's healthy default (1.0.0 installed, Plutonium
 * fully ready, nothing of the player's in the mod folder). Small changes are chained through
 * with(), and the finished status is read from .s. expect_buttons compares buttons position by
 * position, so the order of actions is part of what is checked. Later tests vary single fields and
 * check how notes and confirmation texts are joined, and files_phrase is tested on its own for its
 * wording of missing and changed files.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/record.hpp"
#include "game/plutonium_state.hpp"
#include "ops/mod_card.hpp"

using namespace zorvane;

namespace {

// Spliced into many expected texts; the builder also sets mod_name to this, so these expectations
// assume mod_card takes its wording from mod_name.
const std::string name = "Embra of the Wakent";
// The builder's your_files_folder; confirmation texts are expected to quote it verbatim inside
// parentheses.
const std::string folder = "/app/Your files/Embra of the Wakent";
// The EveryCase loop expects this as every play action's starts text when app_starts_plutonium is
// true, and self_starts when it is false.
const std::string windows_starts = "Opens Plutonium's launcher, which starts " + name + " online.";
const std::string self_starts = "Sets " + name +
                                " to load in Plutonium, online; then you start Plutonium yourself (Steam, Lutris or "
                                "Bottles) within 3 minutes and choose Black Ops II Zombies.";

// A status with every other field filled: 1.0.0 installed and fine, Plutonium signed in with its
// game folder, the program able to start Plutonium, nothing of the player's in the folder.
struct StatusBuilder {
    // Public so each chain can end with .s; every helper mutates this one status in place and
    // returns *this so calls chain.
    ModStatus s;
    StatusBuilder() {
        // Every field of the Plutonium aggregate is set to true; no_plutonium value-initialises it
        // back to all false, and the other helpers flip single fields.
        s.plutonium = {true, true, true, true, true, true};
        s.installed = "1.0.0";
        s.mod_folder = "/pluto/storage/t6/mods/vr_transit_morvil";
        s.mod_id = "ruel";
        s.mod_name = name;
        s.os = "windows";
        s.app_starts_plutonium = true;
        // An empty list is not the same as an unset one here: empty with the matching whole flag
        // true means the folder was fully compared and nothing of the player's was found, while
        // nullopt means the app can't tell (see the "can't tell" row in ConfirmationsName).
        s.your_files = std::vector<std::string>{};
        s.your_files_whole = true;
        s.your_files_remove = std::vector<std::string>{};
        s.your_files_remove_whole = true;
        s.your_files_folder = folder;
    }
    // Runs the change at once, so lambdas that capture a helper's parameters by reference still
    // see them alive.
    StatusBuilder& with(const std::function<void(ModStatus&)>& change) {
        change(s);
        return *this;
    }
    StatusBuilder& no_plutonium() {
        // Value-initialising the aggregate makes plutonium.installed false, which is what the
        // EveryCase loop tests to decide how an install action should look.
        return with([](ModStatus& m) { m.plutonium = {}; });
    }
    StatusBuilder& not_installed() {
        return with([](ModStatus& m) {
            // The player's-files lists are cleared together with the installed version; with
            // nothing installed there is no folder to compare against.
            m.installed.reset();
            m.your_files.reset();
            m.your_files_remove.reset();
        });
    }
    // update_available is derived here by plain string comparison, and only when something is
    // installed: "1.0.0" < "1.1.0" gives an update out, newest("1.0.0") gives none, and after
    // not_installed() the empty optional makes it false.
    StatusBuilder& newest(std::string version, std::optional<std::uint64_t> size = std::nullopt) {
        return with([&](ModStatus& m) {
            m.latest = version;
            m.latest_size = size;
            m.update_available = m.installed && *m.installed < version;
        });
    }
    // Records a finished check (last field false) of the given version with missing and changed
    // paths; by picks the wording files_phrase uses: "seen", "sizes" or "bytes", as the
    // FilesPhrase rows show.
    StatusBuilder& check(std::vector<std::string> missing, std::vector<std::string> changed = {},
                         std::string by = "seen", std::string version = "1.0.0") {
        return with([&](ModStatus& m) { m.files_check = FilesCheck{version, 4, missing, changed, by, 1, false}; });
    }
    // Records a placing that stopped partway: empty lists, last field true. If the version equals
    // latest, the state line reads "Updating to X didn't finish"; any other version reads "Putting
    // the files in place didn't finish".
    StatusBuilder& unfinished(std::string version) {
        return with([&](ModStatus& m) { m.files_check = FilesCheck{version, 0, {}, {}, "seen", 0, true}; });
    }
    StatusBuilder& signed_in(bool yes) {
        return with([&](ModStatus& m) { m.plutonium.signed_in = yes; });
    }
    StatusBuilder& folder_ok(bool yes) {
        return with([&](ModStatus& m) { m.plutonium.bo2_folder_ok = yes; });
    }
    // false means the player launches Plutonium themselves, which changes play's label, its starts
    // and doing texts, and the recheck button into a waiting button.
    StatusBuilder& starts(bool yes) {
        return with([&](ModStatus& m) { m.app_starts_plutonium = yes; });
    }
    // With the game running, actions that touch files are expected to be blocked by close_first,
    // and recheck becomes primary when nothing else is.
    StatusBuilder& running() {
        return with([](ModStatus& m) { m.game_running = true; });
    }
    // A developer copy blocks update and remove with dev_alone, drops check, and asks no
    // confirmation except on remove.
    StatusBuilder& developer() {
        return with([](ModStatus& m) { m.developer_copy = true; });
    }
};

// One button as the table expects it: no why means it can be pressed.
struct Button {
    // The action id the card is expected to produce at this position.
    std::string id;
    std::string label;
    // Empty means the button is pressable; expect_buttons also requires can to be exactly
    // why.empty(). primary is separate and may be true on a blocked button, as in the unlabelled
    // developer copy's play.
    std::string why;
    bool primary = false;
};

// One row of EveryCase; title only feeds SCOPED_TRACE, and buttons lists the expected actions in
// order.
struct Case {
    std::string title;
    ModStatus status;
    std::string state_line;
    std::string note;
    std::vector<Button> buttons;
};

// A size mismatch stops this helper with ASSERT_EQ before any index is read, so actions[i] stays
// in bounds; the failure still counts against the test.
void expect_buttons(const std::vector<Action>& actions, const std::vector<Button>& buttons) {
    ASSERT_EQ(actions.size(), buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Names the button in any failure below, since several rows share ids like "play".
        SCOPED_TRACE(buttons[i].id + " " + buttons[i].label);
        const Action& a = actions[i];
        EXPECT_EQ(a.id, buttons[i].id);
        EXPECT_EQ(a.label, buttons[i].label);
        // value_or("") maps an absent why onto Button's empty-string convention, so absent and
        // empty compare the same.
        EXPECT_EQ(a.why.value_or(""), buttons[i].why);
        EXPECT_EQ(a.can, buttons[i].why.empty()) << "can is false exactly when why is present";
        EXPECT_EQ(a.primary, buttons[i].primary);
        // None of these cases expect a why_code, not even on blocked buttons.
        EXPECT_FALSE(a.why_code);
    }
}

// A fresh builder per case, so no change leaks from one row into the next.
StatusBuilder build() { return StatusBuilder(); }

// Expected why on install while Plutonium is missing and the install can't wait for it.
const std::string not_there =
    "Plutonium isn't in the folder this app was told to use, so there's nothing to install into yet.";
// Expected why on install whenever no latest release is known, whether because of offline or
// because newest() was never called ("status offline by choice").
const std::string unreachable = "Zorvane couldn't be reached to download it.";
// Expected why on actions that change the mod's files while the game is running.
const std::string close_first = "Close Black Ops II first.";
// Expected why on update and remove for a developer copy.
const std::string dev_alone = "This is your developer copy, so the app leaves it alone.";

}  // namespace

TEST(ModCard, EveryCase) {
    // Shared pressable, non-primary buttons reused across many rows; remove here means the plain
    // label, not "Delete the download".
    const Button remove{"remove", "Remove", "", false};
    const Button open_folder{"open_folder", "Open its folder", "", false};
    const Button check_all{"check", "Check every file", "", false};
    // Rows are grouped by the state they start from; within each row the button list also fixes
    // the order the card must produce.
    const Case cases[] = {
        // Plutonium missing.
        {"plutonium moved",
         build().no_plutonium().with([](ModStatus& m) { m.plutonium_was = "D:/Games/Plutonium"; }).s,
         "Plutonium isn't where it was.",
         "It was in D:/Games/Plutonium. If you moved it, choose its new folder on This app; if you removed it, get it "
         "again from plutonium.pw.",
         {{"get_plutonium", "Get Plutonium", "", true},
          {"choose_plutonium_folder", "Choose its new folder", "", false},
          check_all,
          remove,
          {"recheck", "Check again", "", false}}},
        // Plutonium there, in a folder no Windows name reaches: Wine can't start it.
        {"plutonium in a folder with a backslash",
         build().with([](ModStatus& m) { m.plutonium_unnamed = "/home/me/a\\b/Plutonium"; }).s,
         "Plutonium can't run from its folder.",
         unnameable_plutonium_folder_text("/home/me/a\\b/Plutonium"),
         {{"choose_plutonium_folder", "Choose its new folder", "", true},
          check_all,
          remove,
          open_folder,
          {"recheck", "Check again", "", false}}},
        {"plutonium in a folder with a backslash, the mod not installed",
         build().not_installed().newest("1.1.0").with([](ModStatus& m) { m.plutonium_unnamed = "/a\\b/P"; }).s,
         "Plutonium can't run from its folder.",
         unnameable_plutonium_folder_text("/a\\b/P"),
         {{"choose_plutonium_folder", "Choose its new folder", "", true}, {"recheck", "Check again", "", false}}},
        {"a checked download waits",
         build()
             .no_plutonium()
             .not_installed()
             .newest("1.1.0", 123'456'789)
             .with([](ModStatus& m) { m.downloaded = "1.1.0"; })
             .s,
         name + " 1.1.0 is downloaded and checked. Plutonium isn't on this PC yet.",
         "Get Plutonium from plutonium.pw and sign in, then press Install: it goes into Plutonium in a few seconds.",
         {{"get_plutonium", "Get Plutonium", "", true},
          {"install", "Install", not_there, false},
          {"remove", "Delete the download", "", false},
          {"recheck", "Check again", "", false}}},
        {"install can wait for plutonium",
         build()
             .no_plutonium()
             .not_installed()
             .newest("1.1.0", 40'000'000)
             .with([](ModStatus& m) { m.install_waits_for_plutonium = true; })
             .s,
         "Plutonium isn't on this PC yet.",
         "Install downloads Embra (40 MB) and opens plutonium.pw: set up Plutonium there and sign in; Embra moves in "
         "by "
         "itself.",
         {{"install", "Install", "", true}, {"recheck", "Check again", "", false}}},
        {"install can't wait",
         build().no_plutonium().not_installed().newest("1.1.0").s,
         "Plutonium isn't on this PC yet.",
         "Install downloads Embra (the mod) and opens plutonium.pw: set up Plutonium there and sign in; Embra moves in "
         "by itself.",
         {{"install", "Install", not_there, false},
          {"get_plutonium", "Get Plutonium", "", true},
          {"recheck", "Check again", "", false}}},
        {"waits but the site is unreachable",
         build()
             .no_plutonium()
             .not_installed()
             .with([](ModStatus& m) {
                 // Waiting for Plutonium alone would make install pressable and primary, as in
                 // "install can wait for plutonium"; here offline overrides it, so install is
                 // blocked by unreachable and get_plutonium becomes primary.
                 m.install_waits_for_plutonium = true;
                 m.offline = "Couldn't reach Zorvane.";
             })
             .s,
         "Plutonium isn't on this PC yet.",
         "Install downloads Embra (the mod) and opens plutonium.pw: set up Plutonium there and sign in; Embra moves in "
         "by itself.",
         {{"install", "Install", unreachable, false},
          {"get_plutonium", "Get Plutonium", "", true},
          {"recheck", "Check again", "", false}}},

        // A developer copy.
        {"developer copy with an update out",
         build().developer().newest("1.1.0").s,
         "Your developer copy, labelled 1.0.0.",
         "It has your dev menu, so the app never checks, updates or removes its files; it still plays.",
         {{"play", "Play", "", true},
          {"update", "Update to 1.1.0", dev_alone, false},
          {"remove", "Remove", dev_alone, false},
          open_folder}},
        {"unlabelled developer copy, not signed in",
         build().developer().not_installed().signed_in(false).s,
         "Your developer copy.",
         "It has your dev menu, so the app never checks, updates or removes its files; it still plays.",
         {{"play", "Play", "Sign in to Plutonium first.", true}, open_folder, {"recheck", "Check again", "", false}}},

        // Installed, an update out.
        {"update out",
         build().newest("1.1.0").s,
         "Version 1.0.0 is installed; 1.1.0 is out.",
         "Only the files that changed are downloaded. Everyone playing together needs the same version.",
         {{"update", "Update to 1.1.0", "", true}, {"play", "Play 1.0.0 anyway", "", false}, remove, open_folder}},
        {"update out, the player starts plutonium",
         build().newest("1.1.0").starts(false).s,
         "Version 1.0.0 is installed; 1.1.0 is out.",
         "Only the files that changed are downloaded. Everyone playing together needs the same version.",
         {{"update", "Update to 1.1.0", "", true},
          {"play", "Keep 1.0.0 and get it ready", "", false},
          remove,
          open_folder}},
        {"update to the newest cut off",
         build().newest("1.1.0").unfinished("1.1.0").s,
         "Updating to 1.1.0 didn't finish.",
         "Update to 1.1.0 picks up where it stopped: it checks every file and downloads only what's missing.",
         {{"update", "Update to 1.1.0", "", true},
          {"play", "Play", "Finish the update first.", false},
          remove,
          open_folder}},
        {"placing another version cut off, game running",
         build().newest("1.1.0").unfinished("1.0.5").running().s,
         "Putting " + name + "'s files in place didn't finish.",
         "Update to 1.1.0 picks up where it stopped: it checks every file and downloads only what's missing.",
         {{"update", "Update to 1.1.0", close_first, true},
          {"play", "Play", "Black Ops II is already running.", false},
          {"remove", "Remove", close_first, false},
          open_folder,
          {"recheck", "Check again", "", false}}},
        {"update out and files changed",
         build().newest("1.1.0").check({}, {"zone/a.ff"}).s,
         "a.ff changed since the app put it there.",
         "Update to 1.1.0 puts every file right: it downloads only what's new or wrong.",
         {{"update", "Update to 1.1.0", "", true}, {"play", "Play", "Update first.", false}, remove, open_folder}},

        // Installed, nothing to update.
        {"up to date",
         build().newest("1.0.0").s,
         "Version 1.0.0, the newest.",
         "",
         {{"play", "Play", "", true}, check_all, remove, open_folder}},
        {"couldn't check for updates",
         build().with([](ModStatus& m) { m.offline = "Couldn't reach Zorvane."; }).s,
         "Version 1.0.0. Couldn't check for updates.",
         "",
         {{"play", "Play", "", true}, check_all, remove, open_folder}},
        {"not signed in on windows",
         build().signed_in(false).s,
         "Version 1.0.0, the newest.",
         "Open Plutonium and sign in with your Plutonium account, then come back and press Play.",
         {{"play", "Play", "Sign in to Plutonium first.", false},
          {"open_plutonium", "Open Plutonium", "", true},
          check_all,
          remove,
          open_folder,
          {"recheck", "Check again", "", false}}},
        {"not signed in, the player starts plutonium",
         build().signed_in(false).starts(false).s,
         "Version 1.0.0, the newest.",
         "Open Plutonium the way you usually do (Steam, Lutris or Bottles) and sign in. The app sees it by itself.",
         {{"play", "Get ready to play", "Sign in to Plutonium first.", false},
          check_all,
          remove,
          open_folder,
          {"recheck", "Waiting for your sign-in", "", true}}},
        {"no game folder, one found",
         build().folder_ok(false).with([](ModStatus& m) { m.bo2_found = "C:/BO2"; }).s,
         "Version 1.0.0, the newest.",
         "Set your Black Ops II folder opens Plutonium: click Black Ops II Zombies and paste your game folder, C:/BO2 "
         "(the button copies it for you).",
         {{"play", "Play", "Set your Black Ops II folder in Plutonium first.", false},
          {"open_plutonium", "Set your Black Ops II folder", "", true},
          check_all,
          remove,
          open_folder,
          {"recheck", "Check again", "", false}}},
        {"no game folder, the player starts plutonium",
         build().folder_ok(false).starts(false).s,
         "Version 1.0.0, the newest.",
         "Open Plutonium the way you usually do, click Black Ops II Zombies and choose the folder Black Ops II is "
         "installed in. The app sees it by itself.",
         {{"play", "Get ready to play", "Set your Black Ops II folder in Plutonium first.", false},
          check_all,
          remove,
          open_folder,
          {"recheck", "Waiting for your game folder", "", true}}},
        {"a file missing",
         build().check({"zone/a.ff"}).s,
         "a.ff is missing from " + name + "'s folder.",
         "Repair downloads only what's wrong, then checks every file.",
         {{"play", "Play", "Repair it first.", false}, {"check", "Repair", "", true}, remove, open_folder}},
        {"placing cut off, nothing newer",
         build().unfinished("1.0.0").s,
         "Putting " + name + "'s files in place didn't finish.",
         "Repair downloads only what's wrong, then checks every file.",
         {{"play", "Play", "Repair it first.", false}, {"check", "Repair", "", true}, remove, open_folder}},
        {"game running",
         build().check({"zone/a.ff"}).running().s,
         "a.ff is missing from " + name + "'s folder.",
         "Close it to update, check or remove the mod. Have fun!",
         {{"play", "Play", "Black Ops II is already running.", false},
          {"check", "Repair", close_first, false},
          {"remove", "Remove", close_first, false},
          open_folder,
          {"recheck", "Check again", "", true}}},
        {"online play off",
         build().signed_in(false).with([](ModStatus& m) { m.lan_mode = true; }).s,
         "Version 1.0.0, the newest.",
         "",
         {{"play", "Play", "Online Play is off.", true},
          check_all,
          remove,
          open_folder,
          {"recheck", "Check again", "", false}}},

        // Plutonium there, nothing installed.
        {"not installed",
         build().not_installed().newest("1.1.0", 2'500'000'000).s,
         "Not installed.",
         "Downloads 2.5 GB from Zorvane, checks every file, and puts it in your Plutonium mods folder. Nothing to set "
         "up.",
         {{"install", "Install", "", true}}},
        {"an old copy",
         build().not_installed().newest("1.1.0").with([](ModStatus& m) { m.unknown_copy = true; }).s,
         "An old copy is in your mods folder.",
         "Downloads the mod from Zorvane, checks every file, and puts it in your Plutonium mods folder. Nothing to set "
         "up.",
         {{"install", "Replace the old copy", "", true}, remove, open_folder}},
        {"first install cut off",
         build()
             .not_installed()
             .newest("1.1.0")
             .unfinished("1.1.0")
             .with([](ModStatus& m) { m.unknown_copy = true; })
             .s,
         "Putting " + name + " in place didn't finish.",
         "Install picks up where it stopped: it checks every file and downloads only what's missing.",
         {{"install", "Install", "", true}, remove, open_folder}},
        {"downloaded already",
         build().not_installed().newest("1.1.0").with([](ModStatus& m) { m.downloaded = "1.1.0"; }).s,
         "Not installed.",
         "Already downloaded and checked: Install puts it in your Plutonium mods folder in a few seconds.",
         {{"install", "Install", "", true}}},
        {"not installed, offline",
         build().not_installed().with([](ModStatus& m) { m.offline = "Couldn't reach Zorvane."; }).s,
         "Not installed.",
         "Couldn't reach Zorvane. Check your internet connection, then check again.",
         {{"install", "Install", unreachable, true}}},
        {"not installed, status offline by choice",
         build().not_installed().s,
         "Not installed.",
         "",
         {{"install", "Install", unreachable, true}}},
        {"not installed, game running",
         build().not_installed().newest("1.1.0").running().s,
         "Not installed.",
         "Downloads the mod from Zorvane, checks every file, and puts it in your Plutonium mods folder. Nothing to set "
         "up.",
         {{"install", "Install", close_first, true}, {"recheck", "Check again", "", false}}},
        {"your files kept before",
         build().with([](ModStatus& m) { m.your_files_kept = true; }).s,
         "Version 1.0.0, the newest.",
         "",
         {{"play", "Play", "", true},
          check_all,
          remove,
          open_folder,
          {"open_your_files", "Open Your files", "", false}}},
    };
    // Each row is checked on its own; SCOPED_TRACE tags every failure with the row's title.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const ModCard card = mod_card(c.status);
        EXPECT_EQ(card.state_line, c.state_line);
        EXPECT_EQ(card.note, c.note);
        expect_buttons(card.actions, c.buttons);
        for (const auto& a : card.actions) {
            // Play is expected to carry starts, doing and stoppable even when blocked; starts and
            // doing depend only on who starts Plutonium.
            if (a.id == "play") {
                EXPECT_EQ(a.starts, c.status.app_starts_plutonium ? windows_starts : self_starts);
                EXPECT_EQ(a.doing, c.status.app_starts_plutonium ? "Starting Plutonium" : "Waiting for Plutonium");
                EXPECT_TRUE(a.stoppable);
            } else if (a.id == "install" && !c.status.plutonium.installed) {
                EXPECT_EQ(a.doing, "Getting it ready");
                EXPECT_TRUE(a.stoppable);
                EXPECT_FALSE(a.starts);
            } else {
                // Every other action, including an install with Plutonium present, must carry none
                // of starts, doing or stoppable.
                EXPECT_FALSE(a.starts || a.doing || a.stoppable) << a.id;
            }
            // The default builder lists nothing of the player's, so apart from remove, which asks
            // in every case ConfirmationsName checks, no action may ask for confirmation.
            if (a.id != "remove") {
                EXPECT_FALSE(a.confirm) << a.id << ": nothing of the player's in the folder";
            }
        }
    }
}

// Varies sign-in, the game folder and who starts Plutonium on an up-to-date install, so the note
// is only the setup text. For example, signed out with the folder fine and starts false gives the
// short sign-in sentence, and both fine with starts false gives an empty note.
TEST(ModCard, NotesBySignInGameFolderAndWhoStartsPlutonium) {
    struct Row {
        // The three flags go straight into the builder; found fills bo2_found.
        bool signed_in, folder_ok, starts;
        std::optional<std::string> found;
        std::string note;
    } rows[] = {
        {false, false, true, std::nullopt,
         "In Plutonium, sign in, then click Black Ops II Zombies and choose the folder Black Ops II is installed in; "
         "the "
         "app sees both when you come back."},
        {false, false, true, "C:/BO2",
         "In Plutonium, sign in, then click Black Ops II Zombies and paste your game folder, C:/BO2 (the button copies "
         "it for you); the app sees both when you come back."},
        {false, false, false, "C:/BO2",
         "Open Plutonium the way you usually do (Steam, Lutris or Bottles), sign in, click Black Ops II Zombies and "
         "give "
         "it your game folder, C:/BO2. The app sees it by itself."},
        {false, true, false, std::nullopt,
         "Open Plutonium the way you usually do (Steam, Lutris or Bottles) and sign in. The app sees it by itself."},
        {true, false, false, "C:/BO2",
         "Open Plutonium the way you usually do, click Black Ops II Zombies and give it your game folder, C:/BO2. The "
         "app sees it by itself."},
        {true, true, false, std::nullopt, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.note);
        // A known bo2_found turns "choose the folder ... installed in" into "paste your game
        // folder, C:/BO2" when the app starts Plutonium, and into "give it your game folder,
        // C:/BO2" when the player does.
        auto status = build().signed_in(r.signed_in).folder_ok(r.folder_ok).starts(r.starts).with([&](ModStatus& m) {
            m.bo2_found = r.found;
        });
        EXPECT_EQ(mod_card(status.s).note, r.note);
    }
}

// Checks the confirmation questions on remove: their title, yes label, and the base text plus any
// sentences about the player's files.
TEST(ModCard, ConfirmationsName) {
    // Removing a download names its version and size.
    auto download = build().no_plutonium().not_installed().newest("1.1.0", 123'456'789).with([](ModStatus& m) {
        m.downloaded = "1.1.0";
    });
    auto card = mod_card(download.s);
    ASSERT_EQ(card.actions[2].id, "remove");
    ASSERT_TRUE(card.actions[2].confirm);
    // rec::to_compact serialises the confirmation, so field order (title, text, yes) is checked
    // too. The size 123'456'789 bytes is expected as "123 MB"; elsewhere 40'000'000 shows as "40
    // MB" and 2'500'000'000 as "2.5 GB".
    EXPECT_EQ(
        *rec::to_compact(*card.actions[2].confirm),
        R"({"title":"Delete the download?","text":"This deletes Embra of the Wakent 1.1.0 (123 MB) from the app's own folder. Nothing in Plutonium changes; Install downloads it again.","yes":"Yes, delete it"})");
    // Without a known size, the parenthesis falls back to "(the download)".
    download.s.latest_size.reset();
    EXPECT_NE(mod_card(download.s).actions[2].confirm->text.find(" 1.1.0 (the download) from"), std::string::npos);

    // The base text that every remove confirmation below starts with; each row's addition is
    // appended directly after it.
    const std::string remove_text =
        "This takes the mod out of your Plutonium mods folder. Your other mods and your normal Black Ops II stay as "
        "they are. You can install it again any time.";
    // Appended when your_files_remove_whole is false, after any sentence naming listed files; it
    // starts with a space so it can follow either.
    const std::string no_record_remove =
        " The app has no record of what it put in this folder, so Remove checks every file first, and any of the mod's "
        "files that differs from the release goes into Your files (" +
        folder + ") too, never deleted.";
    struct Row {
        std::string title;
        // nullopt means the app can't tell which files are the mod's; an empty vector means it
        // found none of the player's.
        std::optional<std::vector<std::string>> list;
        // false means not every file was compared, which adds no_record_remove.
        bool whole;
        // Shows the list's wording: one file takes singular verbs, several are joined with commas
        // and a final "and", and paths keep their folders and case as given ("a/x.txt",
        // "b/X.TXT").
        std::string addition;
    } rows[] = {
        {"nothing of the player's", std::vector<std::string>{}, true, ""},
        {"can't tell", std::nullopt, true,
         " The app can't tell which files in its folder are the mod's right now (it has no record of this folder and "
         "Zorvane couldn't be reached), so Remove moves everything in it into Your files (" +
             folder + ") instead of deleting anything."},
        {"one file", std::vector<std::string>{"notes.txt"}, true,
         " notes.txt in its folder is not the mod's own, so it goes into Your files (" + folder +
             ") instead of being deleted."},
        {"several, not all compared", std::vector<std::string>{"a/x.txt", "b/X.TXT", "y.txt"}, false,
         " a/x.txt, b/X.TXT and y.txt in its folder are not the mod's own, so they go into Your files (" + folder +
             ") instead of being deleted." + no_record_remove},
        {"none listed, not all compared", std::vector<std::string>{}, false, no_record_remove},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        auto status = build().with([&](ModStatus& m) {
            m.your_files_remove = r.list;
            m.your_files_remove_whole = r.whole;
        });
        // The default card orders its buttons play, check, remove, so remove is expected at index
        // 2.
        card = mod_card(status.s);
        const Action& remove = card.actions[2];
        ASSERT_EQ(remove.id, "remove");
        ASSERT_TRUE(remove.confirm);
        EXPECT_EQ(remove.confirm->title, "Remove " + name + "?");
        EXPECT_EQ(remove.confirm->yes, "Yes, remove");
        EXPECT_EQ(remove.confirm->text, remove_text + r.addition);
        // A developer copy's question says nothing of the player's files.
        status.developer();
        EXPECT_EQ(mod_card(status.s).actions[1].confirm->text, remove_text);
    }
}

// Checks how the player's files in the mod folder change the note and the confirmation on the
// check action, then the same files under repair, update and a developer copy.
TEST(ModCard, ThePlayersFiles) {
    struct Row {
        std::string title;
        // Paths of the player's files; a path listed in changed too counts as sitting where the
        // mod has a file of its own.
        std::vector<std::string> mine;
        std::vector<std::string> changed;
        bool whole;
        // Empty means no sentence about the player's files is expected; note that the note names
        // base names only ("zone/b.ff" shows as "b.ff").
        std::string note_start;
        std::string question;  // of the check action, labelled "Check every file"
    } rows[] = {
        {"one loose file",
         {"notes.txt"},
         {},
         true,
         "1 file in its folder is yours, not the mod's own (notes.txt): the game loads it too, and Update, Repair, "
         "Check every file and Remove move it into Your files, never deleting it.",
         "notes.txt is in Embra's folder but not part of it, and the game loads everything there. Check every file "
         "moves it into Your files (" +
             folder + "), where it stays: nothing of yours is deleted."},
        {"loose and in the mod's places",
         {"a.txt", "zone/b.ff", "zone/c.ff"},
         {"zone/b.ff", "zone/c.ff"},
         true,
         "3 files in its folder are yours, not the mod's own (a.txt, b.ff and c.ff): the game loads them too, and "
         "Update, Repair, Check every file and Remove move them into Your files, never deleting them.",
         "a.txt is in Embra's folder but not part of it, and the game loads everything there. b.ff and c.ff are where "
         "the mod has files of its own, but not the mod's own copy (changed since the app put them there, or put there "
         "by you). Check every file moves them into Your files (" +
             folder +
             "), where they stay: nothing of yours is "
             "deleted."},
        {"one in the mod's place, not all compared",
         {"zone/b.ff"},
         {"zone/b.ff"},
         false,
         "1 file in its folder is yours, not the mod's own (b.ff): the game loads it too, and Update, Repair, Check "
         "every file and Remove move it into Your files, never deleting it.",
         "b.ff is where the mod has a file of its own, but not the mod's own copy (changed since the app put it there, "
         "or put there by you). Check every file moves it into Your files (" +
             folder +
             "), where it stays: nothing of "
             "yours is deleted. The app has no record of what it put in this folder, so Check every file checks every "
             "file "
             "first, and any of the mod's files that differs from the release goes into Your files (" +
             folder + ") too, never deleted."},
        {"none, not all compared",
         {},
         {},
         false,
         "",
         "The app has no record of what it put in this folder, so Check every file checks every file first, and any of "
         "the mod's files that differs from the release goes into Your files (" +
             folder + ") too, never deleted."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        // Signed out and started by the player, so the note ends with the setup sentence and the
        // check action, "Check every file", sits at index 1 after play.
        auto status = build().signed_in(false).starts(false).with([&](ModStatus& m) {
            m.your_files = r.mine;
            m.your_files_changed = r.changed;
            m.your_files_whole = r.whole;
        });
        auto card = mod_card(status.s);
        const std::string setup_note =
            "Open Plutonium the way you usually do (Steam, Lutris or Bottles) and sign in. The app sees it by itself.";
        // The player's-files sentence goes first, joined to the setup sentence by a single space.
        EXPECT_EQ(card.note, r.note_start.empty() ? setup_note : r.note_start + " " + setup_note);
        const Action& check = card.actions[1];
        ASSERT_EQ(check.id, "check");
        ASSERT_TRUE(check.confirm);
        EXPECT_EQ(check.confirm->title, "Your files in Embra's folder");
        EXPECT_EQ(check.confirm->yes, "Check every file");
        EXPECT_EQ(check.confirm->text, r.question);
        EXPECT_FALSE(card.actions[0].confirm) << "Play asks nothing";

        // An empty note leaves the sentence alone; the question takes the action's own label.
        status.signed_in(true).check({"mod.ff"});
        card = mod_card(status.s);
        EXPECT_EQ(card.note, r.note_start.empty()
                                 ? "Repair downloads only what's wrong, then checks every file."
                                 : r.note_start + " Repair downloads only what's wrong, then checks every file.");
        EXPECT_EQ(card.actions[1].confirm->yes, "Repair");
        // Clearing the check and making Plutonium fully ready leaves only the player's-files
        // sentence; rows without one are not asserted here.
        status.s.files_check.reset();
        status.signed_in(true).starts(true);
        if (!r.note_start.empty()) {
            EXPECT_EQ(mod_card(status.s).note, r.note_start);
        }

        // An update asks too, by its own label; a developer copy never does.
        status.newest("1.1.0");
        card = mod_card(status.s);
        ASSERT_EQ(card.actions[0].id, "update");
        ASSERT_TRUE(card.actions[0].confirm);
        EXPECT_EQ(card.actions[0].confirm->yes, "Update to 1.1.0");
        // As a developer copy only remove may ask, and the note must no longer mention the
        // player's files.
        status.developer();
        card = mod_card(status.s);
        for (const auto& a : card.actions) EXPECT_FALSE(a.confirm && a.id != "remove") << a.id;
        EXPECT_EQ(card.note.find("yours"), std::string::npos);
    }
}

// An unknown old copy that was not fully compared: install becomes "Replace the old copy" and must
// ask first.
TEST(ModCard, InstallAsksAboutAnOldCopysFiles) {
    auto status = build().not_installed().newest("1.1.0").with([](ModStatus& m) {
        m.unknown_copy = true;
        // An empty list with whole false names no files, so the question holds only the no-record
        // sentence, phrased with the action's label.
        m.your_files = std::vector<std::string>{};
        m.your_files_whole = false;
    });
    const ModCard card = mod_card(status.s);
    ASSERT_EQ(card.actions[0].id, "install");
    ASSERT_TRUE(card.actions[0].confirm);
    EXPECT_EQ(card.actions[0].confirm->yes, "Replace the old copy");
    // rfind with position 0 returns 0 only if the text starts with the phrase, so this checks the
    // question's opening.
    EXPECT_EQ(card.actions[0].confirm->text.rfind(
                  "The app has no record of what it put in this folder, so Replace the old copy checks", 0),
              0u);
    // Remove of an old copy the app can't tell apart.
    EXPECT_NE(card.actions[1].confirm->text.find("The app can't tell which files"), std::string::npos);
}

// Checks the wording files_phrase builds from one FilesCheck and the mod's name.
TEST(FilesPhrase, MissingAndChangedFiles) {
    // Five changed paths, to show that past three names the phrase lists the first three and "and
    // 2 more"; folders are dropped from the names.
    const std::vector<std::string> five = {"zone/a.ff", "zone/b.ff", "c.txt", "d/e.txt", "f.txt"};
    struct Row {
        FilesCheck check;
        std::string phrase;
    } rows[] = {
        {{"1.0.0", 0, {}, {}, "seen", 0, true}, "Putting " + name + "'s files in place didn't finish."},
        {{"1.0.0", 5, {"zone/a.ff"}, {}, "seen", 0, false}, "a.ff is missing from " + name + "'s folder."},
        {{"1.0.0", 5, {"zone/a.ff", "b.ff"}, {}, "seen", 0, false},
         "a.ff and b.ff are missing from " + name + "'s folder."},
        {{"1.0.0", 5, {}, five, "sizes", 0, false}, "a.ff, b.ff, c.txt and 2 more are not the size the release has."},
        {{"1.0.0", 5, {}, {"mod.ff"}, "sizes", 0, false}, "mod.ff is not the size the release has."},
        {{"1.0.0", 5, {}, {"mod.ff"}, "bytes", 0, false}, "mod.ff is not the release's own copy."},
        {{"1.0.0", 5, {}, {"mod.ff", "x.ff"}, "bytes", 0, false}, "mod.ff and x.ff are not the release's own copy."},
        {{"1.0.0", 5, {}, {"mod.ff", "x.ff"}, "seen", 0, false},
         "mod.ff and x.ff changed since the app put them there."},
        {{"1.0.0", 5, {"a", "b", "c"}, {"mod.ff"}, "seen", 0, false},
         "a, b and c are missing from " + name + "'s folder, and mod.ff changed since the app put it there."},
        {{"1.0.0", 5, {}, {}, "seen", 0, false}, name + "'s files need a check."},
    };
    // The rows expect these rules: by picks the wording ("seen" gives "changed since the app put
    // them there", "sizes" gives "not the size", "bytes" gives "not the release's own copy");
    // verbs follow the count; missing and changed are joined by ", and"; an unfinished check
    // overrides the lists; and a finished check with both lists empty gives "files need a check".
    for (const auto& r : rows) EXPECT_EQ(files_phrase(name, r.check), r.phrase);
}
