/*
 * Builds a mod's card from its status: a state line, a note and the actions offered. mod_card
 * works out Facts once and passes it to exactly one of five builders, chosen in a fixed order:
 * Plutonium missing, Plutonium's folder unusable, developer copy, installed, not installed. It
 * then always runs common_tail, which adds the shared actions, fills in Play's texts, and lays the
 * wording about the player's files over the note and the confirmations. Every action starts out
 * pressable; set_why disables one with a reason, and each builder picks that reason by checking
 * the candidates in priority order.
 */
#include "ops/mod_card.hpp"

#include <algorithm>
#include <optional>

#include "common/file_utils.hpp"
#include "common/hosts.hpp"
#include "game/bo2_search.hpp"
#include "game/plutonium_state.hpp"
#include "modfiles/your_files.hpp"
#include "ops/mod_names.hpp"
#include "ops/play.hpp"

namespace zorvane {

namespace {

// Reasons shown on an action that can't be pressed now.
constexpr std::string_view why_running = "Black Ops II is already running.";
constexpr std::string_view why_lan = "Online Play is off.";
constexpr std::string_view why_close_game = "Close Black Ops II first.";
constexpr std::string_view why_repair = "Repair it first.";
constexpr std::string_view why_sign_in = "Sign in to Plutonium first.";
constexpr std::string_view why_game_folder = "Set your Black Ops II folder in Plutonium first.";
constexpr std::string_view why_update = "Update first.";
constexpr std::string_view why_finish_update = "Finish the update first.";
constexpr std::string_view why_developer_copy = "This is your developer copy, so the app leaves it alone.";
constexpr std::string_view why_no_plutonium_yet =
    "Plutonium isn't in the folder this app was told to use, so there's nothing to install into yet.";
constexpr std::string_view why_site_unreachable = "Zorvane couldn't be reached to download it.";
// The doing text of the Install actions.
constexpr std::string_view getting_ready = "Getting it ready";

// The words that change between one thing and several.
struct Forms {
    std::string_view one;
    std::string_view many;
    // Only exactly one takes the singular, so zero gives the plural, as in "are".
    std::string_view of(std::size_t n) const { return n == 1 ? one : many; }
};
constexpr Forms is_are{"is", "are"};
constexpr Forms it_them{"it", "them"};

// Every action starts pressable and without a reason; only set_why disables one.
Action action(std::string id, std::string label, bool primary = false) {
    Action a;
    a.id = std::move(id);
    a.label = std::move(label);
    a.can = true;
    a.primary = primary;
    return a;
}

// The first reason that holds makes the action one that can't be pressed now.
void set_why(Action& a, std::optional<std::string_view> why) {
    // An empty reason leaves the action as it is, so callers can pass the outcome of a chain of
    // checks directly.
    if (!why) return;
    a.why = std::string(*why);
    a.can = false;
}

// What the card reads of the status, worked out once.
struct Facts {
    // A reference to the status, so Facts must not outlive it.
    const ModStatus& s;
    bool running;
    bool lan;
    bool signed_in;
    bool folder_ok;
    bool waits;
    // Neither flag holds for a developer copy, whose files are never checked. files_bad also needs
    // an installed version and unfinished does not, so not_installed still sees an interrupted
    // first install. Either flag implies files_check is present.
    bool unfinished;
    bool files_bad;
    std::string name;
    std::string short_name;
    std::string inst;
    std::string latest;
    // Play when the app starts Plutonium itself; otherwise the wording for getting it ready.
    std::string label;
    std::string site;

    explicit Facts(const ModStatus& status)
        : s(status),
          running(status.game_running),
          lan(status.lan_mode),
          signed_in(status.plutonium.signed_in),
          folder_ok(status.plutonium.bo2_folder_ok),
          waits(status.install_waits_for_plutonium),
          unfinished(status.files_check && status.files_check->unfinished && !status.developer_copy),
          files_bad(status.files_check && status.installed && !status.developer_copy &&
                    (status.files_check->unfinished || !status.files_check->missing.empty() ||
                     !status.files_check->changed.empty())),
          name(status.mod_name),
          short_name(mod_short_name(status.mod_id, status.mod_name)),
          inst(status.installed.value_or("")),
          latest(status.latest.value_or("")),
          label(status.app_starts_plutonium ? "Play" : "Get ready to play"),
          site(hosts::client_site) {}

    // Falls back to the given words when the newest release's size isn't known.
    std::string size_or(std::string_view fallback) const {
        return s.latest_size ? human_size(*s.latest_size) : std::string(fallback);
    }
    // A folder found that Plutonium can't be given is not offered: the note says why at its end.
    bool offers_folder() const { return s.bo2_found && !s.bo2_found_unnamed; }
    // Both phrases start with " and" so they continue a clause directly. Without a folder to
    // offer, they fall back to asking the player to choose one.
    std::string paste_phrase() const {
        if (!offers_folder()) return " and choose the folder Black Ops II is installed in";
        return " and paste your game folder, " + *s.bo2_found + " (the button copies it for you)";
    }
    std::string give_phrase() const {
        if (!offers_folder()) return " and choose the folder Black Ops II is installed in";
        return " and give it your game folder, " + *s.bo2_found;
    }
    // Running, else LAN: the reasons Play can't start whatever else holds.
    std::optional<std::string_view> play_blocked() const {
        // Running is named ahead of LAN when both hold.
        if (running) return why_running;
        if (lan) return why_lan;
        return std::nullopt;
    }
    std::optional<std::string_view> close_game() const {
        return running ? std::optional<std::string_view>(why_close_game) : std::nullopt;
    }
};

// Three cases, checked in order: Plutonium was known at a folder and is gone; a download waits in
// the app folder; nothing is there yet.
void plutonium_missing(const Facts& f, ModCard& card) {
    const ModStatus& s = f.s;
    if (s.plutonium_was) {
        card.state_line = "Plutonium isn't where it was.";
        card.note = "It was in " + *s.plutonium_was +
                    ". If you moved it, choose its new folder on This app; if you removed it, get it again from " +
                    f.site + ".";
        card.actions.push_back(action("get_plutonium", "Get Plutonium", true));
        card.actions.push_back(action("choose_plutonium_folder", "Choose its new folder"));
        return;
    }
    if (s.downloaded) {
        card.state_line = f.name + " " + *s.downloaded + " is downloaded and checked. Plutonium isn't on this PC yet.";
        card.note = "Get Plutonium from " + f.site +
                    " and sign in, then press Install: it goes into Plutonium in a few seconds.";
        card.actions.push_back(action("get_plutonium", "Get Plutonium", true));
        Action install = action("install", "Install");
        // Install stays pressable only when it would wait for Plutonium.
        if (!f.waits) set_why(install, why_no_plutonium_yet);
        install.doing = std::string(getting_ready);
        install.stoppable = true;
        card.actions.push_back(std::move(install));
        Action remove = action("remove", "Delete the download");
        // Deleting the download touches only the app's folder, which the question says.
        remove.confirm = Confirm{"Delete the download?",
                                 "This deletes " + f.name + " " + *s.downloaded + " (" + f.size_or("the download") +
                                     ") from the app's own folder. Nothing in Plutonium changes; Install downloads it "
                                     "again.",
                                 "Yes, delete it"};
        card.actions.push_back(std::move(remove));
        return;
    }
    card.state_line = "Plutonium isn't on this PC yet.";
    card.note = "Install downloads " + f.short_name + " (" + f.size_or("the mod") + ") and opens " + f.site +
                ": set up Plutonium there and sign in; " + f.short_name + " moves in by itself.";
    // Install leads only when it can wait and the newest version is known. Otherwise Get Plutonium
    // is added as the leading action, so exactly one of the two leads.
    Action install = action("install", "Install", f.waits && s.latest);
    if (!f.waits) {
        set_why(install, why_no_plutonium_yet);
    } else if (!s.latest) {
        set_why(install, why_site_unreachable);
    }
    install.doing = std::string(getting_ready);
    install.stoppable = true;
    const bool install_primary = install.primary;
    card.actions.push_back(std::move(install));
    if (!install_primary) card.actions.push_back(action("get_plutonium", "Get Plutonium", true));
}

// Plutonium is there, but Wine can't start it from its folder: nothing else can be done with it
// until it is moved or its folder renamed.
void plutonium_unnamed(const Facts& f, ModCard& card) {
    card.state_line = "Plutonium can't run from its folder.";
    // Dereferences plutonium_unnamed; mod_card calls this builder only when it is set.
    card.note = unnameable_plutonium_folder_text(*f.s.plutonium_unnamed);
    card.actions.push_back(action("choose_plutonium_folder", "Choose its new folder", true));
}

void developer_copy(const Facts& f, ModCard& card) {
    const ModStatus& s = f.s;
    // f.inst is empty when nothing is installed, so the version label is added only when it is
    // set.
    card.state_line = s.installed ? "Your developer copy, labelled " + f.inst + "." : "Your developer copy.";
    card.note = "It has your dev menu, so the app never checks, updates or removes its files; it still plays.";
    // Play on a developer copy is blocked only by running, LAN or a missing sign-in; the game
    // folder isn't required.
    Action play = action("play", f.label, true);
    auto why = f.play_blocked();
    if (!why && !f.signed_in) why = why_sign_in;
    set_why(play, why);
    card.actions.push_back(std::move(play));
    // Update is listed but always disabled, with the reason shown.
    if (s.update_available) {
        Action update = action("update", "Update to " + f.latest);
        set_why(update, why_developer_copy);
        card.actions.push_back(std::move(update));
    }
}

// The steps of an installed mod's note, by sign-in, game folder and who starts Plutonium.
std::string setup_steps(const Facts& f) {
    const bool starts = f.s.app_starts_plutonium;
    // Empty when sign-in and game folder are both in place. Otherwise the four wordings differ by
    // what is missing and by whether the app or the player opens Plutonium.
    if (f.signed_in && f.folder_ok) return {};
    if (!f.signed_in && !f.folder_ok) {
        return starts ? "In Plutonium, sign in, then click Black Ops II Zombies" + f.paste_phrase() +
                            "; the app sees both when you come back."
                      : "Open Plutonium the way you usually do (Steam, Lutris or Bottles), sign in, click Black Ops II "
                        "Zombies" +
                            f.give_phrase() + ". The app sees it by itself.";
    }
    if (!f.signed_in) {
        return starts
                   ? "Open Plutonium and sign in with your Plutonium account, then come back and press " + f.label + "."
                   : "Open Plutonium the way you usually do (Steam, Lutris or Bottles) and sign in. The app sees it "
                     "by itself.";
    }
    return starts ? "Set your Black Ops II folder opens Plutonium: click Black Ops II Zombies" + f.paste_phrase() + "."
                  : "Open Plutonium the way you usually do, click Black Ops II Zombies" + f.give_phrase() +
                        ". The app sees it by itself.";
}

// The note of an installed mod with nothing to update.
std::string setup_note(const Facts& f) {
    std::string note = setup_steps(f);
    // A found folder that can't be offered is left out of the steps, so it is explained here
    // instead.
    if (!f.folder_ok && f.s.bo2_found && f.s.bo2_found_unnamed) note += " " + unnameable_folder_text(*f.s.bo2_found);
    return note;
}

void installed_mod(const Facts& f, ModCard& card) {
    const ModStatus& s = f.s;
    // Both files_bad and unfinished require files_check, so every dereference of check below has
    // one.
    const FilesCheck* check = s.files_check ? &*s.files_check : nullptr;
    // With an update out, Update leads and Play comes second. While the files are right, Play runs
    // the installed version anyway; otherwise it is blocked until the update.
    if (s.update_available) {
        Action update = action("update", "Update to " + f.latest, true);
        set_why(update, f.close_game());
        Action play = action("play", f.label);
        auto why = f.play_blocked();
        if (!f.files_bad) {
            card.state_line = "Version " + f.inst + " is installed; " + f.latest + " is out.";
            card.note = "Only the files that changed are downloaded. Everyone playing together needs the same version.";
            play.label = s.app_starts_plutonium ? "Play " + f.inst + " anyway" : "Keep " + f.inst + " and get it ready";
        } else if (f.unfinished) {
            // The check's version tells an interrupted update to the newest apart from an
            // interrupted install of another version.
            card.state_line = check->version == f.latest ? "Updating to " + f.latest + " didn't finish."
                                                         : "Putting " + f.name + "'s files in place didn't finish.";
            card.note = "Update to " + f.latest +
                        " picks up where it stopped: it checks every file and downloads only what's missing.";
            if (!why) why = why_finish_update;
        } else {
            card.state_line = files_phrase(f.name, *check);
            card.note = "Update to " + f.latest + " puts every file right: it downloads only what's new or wrong.";
            if (!why) why = why_update;
        }
        set_why(play, why);
        card.actions.push_back(std::move(update));
        card.actions.push_back(std::move(play));
        return;
    }

    if (!f.files_bad) {
        card.state_line =
            s.offline ? "Version " + f.inst + ". Couldn't check for updates." : "Version " + f.inst + ", the newest.";
    } else {
        card.state_line =
            f.unfinished ? "Putting " + f.name + "'s files in place didn't finish." : files_phrase(f.name, *check);
    }
    // The note goes to running first, then to bad files, then to setup. In LAN mode with good
    // files and the game closed, it stays empty.
    if (f.running) {
        card.note = "Close it to update, check or remove the mod. Have fun!";
    } else if (f.files_bad) {
        card.note = "Repair downloads only what's wrong, then checks every file.";
    } else if (!f.lan) {
        card.note = setup_note(f);
    }

    // ready means only setup could still stop Play. When setup is missing, Play doesn't lead and
    // an Open Plutonium step leads instead if the app starts Plutonium. For example, signed in, no
    // game folder, app starts Plutonium: Play is disabled with the game-folder reason, and "Set
    // your Black Ops II folder" is added as the leading action.
    const bool ready = !f.lan && !f.running && !f.files_bad;
    Action play = action("play", f.label, !f.files_bad && !(ready && (!f.signed_in || !f.folder_ok)));
    // Reasons are checked in order: running, LAN, bad files, sign-in, game folder. Only the first
    // that holds is shown.
    auto why = f.play_blocked();
    if (!why && f.files_bad) why = why_repair;
    if (!why && !f.signed_in) why = why_sign_in;
    if (!why && !f.folder_ok) why = why_game_folder;
    set_why(play, why);
    card.actions.push_back(std::move(play));
    if (ready && !f.signed_in && s.app_starts_plutonium) {
        card.actions.push_back(action("open_plutonium", "Open Plutonium", true));
    }
    if (ready && f.signed_in && !f.folder_ok && s.app_starts_plutonium) {
        card.actions.push_back(action("open_plutonium", "Set your Black Ops II folder", true));
    }
}

void not_installed(const Facts& f, ModCard& card) {
    const ModStatus& s = f.s;
    // The state line puts an interrupted install before an old copy. The note needs the newest
    // version known; offline without it gives the connection note, and otherwise the note stays
    // empty.
    if (f.unfinished) {
        card.state_line = "Putting " + f.name + " in place didn't finish.";
    } else if (s.unknown_copy) {
        card.state_line = "An old copy is in your mods folder.";
    } else {
        card.state_line = "Not installed.";
    }
    if (s.latest) {
        if (f.unfinished) {
            card.note = "Install picks up where it stopped: it checks every file and downloads only what's missing.";
        } else if (s.downloaded == s.latest) {
            card.note =
                "Already downloaded and checked: Install puts it in your Plutonium mods folder in a few seconds.";
        } else {
            card.note =
                "Downloads " + f.size_or("the mod") +
                " from Zorvane, checks every file, and puts it in your Plutonium mods folder. Nothing to set up.";
        }
    } else if (s.offline) {
        card.note = "Couldn't reach Zorvane. Check your internet connection, then check again.";
    }
    // "Replace the old copy" is used only for an old copy not left by an interrupted install.
    Action install = action("install", s.unknown_copy && !f.unfinished ? "Replace the old copy" : "Install", true);
    // A running game outranks an unknown newest version as the reason.
    if (f.running) {
        set_why(install, why_close_game);
    } else if (!s.latest) {
        set_why(install, why_site_unreachable);
    }
    card.actions.push_back(std::move(install));
}

// "{names} is/are ..." pieces of the question asked before an install, update or repair meets
// the player's files.
std::string your_files_question(const Facts& f, const std::string& label) {
    const ModStatus& s = f.s;
    // Dereferences your_files; common_tail calls this only when it is set.
    const auto& mine = *s.your_files;
    std::vector<std::string> loose;
    std::vector<std::string> in_place;
    // Paths also listed in your_files_changed sit where the mod has a file of its own; the rest
    // are extra files. For example, two files with one changed give one sentence of each kind,
    // both in the singular.
    for (const auto& path : mine) {
        const bool changed =
            std::find(s.your_files_changed.begin(), s.your_files_changed.end(), path) != s.your_files_changed.end();
        (changed ? in_place : loose).push_back(path);
    }
    std::string text;
    if (!loose.empty()) {
        text += kept_display_names(loose) + " " + std::string(is_are.of(loose.size())) + " in " + f.short_name +
                "'s folder but not part of it, and the game loads everything there. ";
    }
    if (!in_place.empty()) {
        const std::size_t n = in_place.size();
        text += kept_display_names(in_place) + " " + std::string(is_are.of(n)) + " where the mod has " +
                std::string(n == 1 ? "a file of its" : "files of its") +
                " own, but not the mod's own copy (changed since the app put " + std::string(it_them.of(n)) +
                " there, or put there by you). ";
    }
    if (!mine.empty()) {
        // label is the action's own label, so the sentence names the button pressed, as in "Repair
        // moves it".
        text += label + " moves " + std::string(it_them.of(mine.size())) + " into Your files (" + s.your_files_folder +
                "), where " + std::string(mine.size() == 1 ? "it stays" : "they stay") +
                ": nothing of yours is deleted.";
    }
    if (!s.your_files_whole) {
        if (!text.empty()) text += " ";
        text += "The app has no record of what it put in this folder, so " + label +
                " checks every file first, and any of the mod's files that differs from the release goes into Your "
                "files (" +
                s.your_files_folder + ") too, never deleted.";
    }
    return text;
}

// What Remove's question adds about the player's files.
std::string remove_question_addition(const ModStatus& s) {
    const std::string no_record =
        " The app has no record of what it put in this folder, so Remove checks every file first, and any of the "
        "mod's files that differs from the release goes into Your files (" +
        s.your_files_folder + ") too, never deleted.";
    // Without a list, the app can't tell the mod's files from the player's, so the text says
    // everything in the folder is moved.
    if (!s.your_files_remove) {
        return " The app can't tell which files in its folder are the mod's right now (it has no record of this folder "
               "and Zorvane couldn't be reached), so Remove moves everything in it into Your files (" +
               s.your_files_folder + ") instead of deleting anything.";
    }
    // Each piece starts with a space because it is appended to Remove's question.
    std::string text;
    const auto& list = *s.your_files_remove;
    if (!list.empty()) {
        text += " " + kept_display_names(list) + " in its folder " + std::string(is_are.of(list.size())) +
                " not the mod's own, so " + std::string(list.size() == 1 ? "it goes" : "they go") +
                " into Your files (" + s.your_files_folder + ") instead of being deleted.";
    }
    if (!s.your_files_remove_whole) text += no_record;
    return text;
}

void common_tail(const Facts& f, ModCard& card) {
    const ModStatus& s = f.s;
    if (s.installed && !s.update_available && !s.developer_copy) {
        // Offered only for an installed, non-developer mod with no update out. It becomes Repair,
        // and leads when the files are bad and the game isn't running.
        Action check = action("check", f.files_bad ? "Repair" : "Check every file", f.files_bad && !f.running);
        set_why(check, f.close_game());
        card.actions.push_back(std::move(check));
    }
    const bool remove_added = s.installed || s.unknown_copy;
    if (remove_added) {
        Action remove = action("remove", "Remove");
        if (s.developer_copy) {
            set_why(remove, why_developer_copy);
        } else {
            set_why(remove, f.close_game());
        }
        // The confirmation is set here, before the addition about the player's files is appended
        // to it further down.
        remove.confirm =
            Confirm{"Remove " + f.name + "?",
                    "This takes the mod out of your Plutonium mods folder. Your other mods and your normal "
                    "Black Ops II stay as they are. You can install it again any time.",
                    "Yes, remove"};
        card.actions.push_back(std::move(remove));
    }
    // Open its folder needs Plutonium present and some copy of the mod, finished or not.
    if (s.plutonium.installed && (s.installed || s.unknown_copy || s.developer_copy || f.unfinished)) {
        card.actions.push_back(action("open_folder", "Open its folder"));
    }
    const bool owns_card = s.installed || s.developer_copy;
    // Check again is offered when the card waits on something outside the app: Plutonium missing
    // or unusable, the game running, or an installed or developer copy not yet signed in or given
    // its folder. It leads only if nothing earlier does, and only then does its label name what it
    // waits for.
    if (!s.plutonium.installed || s.plutonium_unnamed || f.running || (owns_card && !(f.signed_in && f.folder_ok))) {
        const bool earlier_primary =
            std::any_of(card.actions.begin(), card.actions.end(), [](const Action& a) { return a.primary; });
        Action recheck = action("recheck", "Check again", !earlier_primary);
        if (!earlier_primary && s.plutonium.installed && !f.running && owns_card) {
            if (!f.signed_in) {
                recheck.label = "Waiting for your sign-in";
            } else if (!f.folder_ok) {
                recheck.label = "Waiting for your game folder";
            }
        }
        card.actions.push_back(std::move(recheck));
    }

    // Every Play action, from whichever builder, gets its explanation, doing text and stop option
    // here, based on who starts Plutonium.
    for (auto& a : card.actions) {
        if (a.id != "play") continue;
        a.starts = s.app_starts_plutonium
                       ? "Opens Plutonium's launcher, which starts " + f.name + " online."
                       : "Sets " + f.name +
                             " to load in Plutonium, online; then you start Plutonium yourself (Steam, Lutris or "
                             "Bottles) within " +
                             std::to_string(wait_minutes(play_longest_wait)) +
                             " minutes and choose Black Ops II Zombies.";
        a.doing = s.app_starts_plutonium ? "Starting Plutonium" : "Waiting for Plutonium";
        a.stoppable = true;
    }

    if (!s.developer_copy && s.your_files && !s.your_files->empty()) {
        const std::size_t n = s.your_files->size();
        const std::string them(it_them.of(n));
        std::string sentence = std::to_string(n) + " " + (n == 1 ? "file" : "files") + " in its folder " +
                               std::string(is_are.of(n)) + " yours, not the mod's own (" +
                               kept_display_names(*s.your_files) + "): the game loads " + them +
                               " too, and Update, Repair, Check every file and Remove move " + them +
                               " into Your files, never deleting " + them + ".";
        // The sentence goes in front of any note the builder wrote.
        card.note = card.note.empty() ? sentence : sentence + " " + card.note;
    }

    // Install, Update and Check ask first when the player has files there or the app has no record
    // of the folder. This replaces any confirmation those actions already had.
    if (!s.developer_copy && s.your_files && (!s.your_files->empty() || !s.your_files_whole)) {
        for (auto& a : card.actions) {
            if (a.id != "install" && a.id != "update" && a.id != "check") continue;
            a.confirm =
                Confirm{"Your files in " + f.short_name + "'s folder", your_files_question(f, a.label), a.label};
        }
    }

    if (remove_added && !s.developer_copy) {
        const std::string addition = remove_question_addition(s);
        for (auto& a : card.actions) {
            // Appended after the text of each remove question.
            if (a.id == "remove" && a.confirm) a.confirm->text += addition;
        }
    }

    // Offered whenever anything has been kept, whatever the builder chose.
    if (s.your_files_kept) card.actions.push_back(action("open_your_files", "Open Your files"));
}

}  // namespace

// Sums up a files check in one sentence. An unfinished check returns at once. Otherwise the
// wording for changed files follows how they were compared: "bytes", "seen", or anything else,
// which is worded as a size difference.
std::string files_phrase(std::string_view mod_name, const FilesCheck& check) {
    const std::string name(mod_name);
    if (check.unfinished) return "Putting " + name + "'s files in place didn't finish.";
    const std::size_t m = check.missing.size();
    const std::size_t c = check.changed.size();
    const std::string missing =
        name_list_text(check.missing) + " " + std::string(is_are.of(m)) + " missing from " + name + "'s folder";
    std::string changed = name_list_text(check.changed) + " ";
    if (check.by == "bytes") {
        changed += std::string(is_are.of(c)) + " not the release's own copy";
    } else if (check.by == "seen") {
        changed += "changed since the app put " + std::string(it_them.of(c)) + " there";
    } else {
        changed += std::string(is_are.of(c)) + " not the size the release has";
    }
    if (m > 0 && c > 0) return missing + ", and " + changed + ".";
    if (m > 0) return missing + ".";
    if (c > 0) return changed + ".";
    // With both lists empty, the sentence falls back to asking for a check.
    return name + "'s files need a check.";
}

ModCard mod_card(const ModStatus& status) {
    const Facts facts(status);
    ModCard card;
    // The builders are exclusive and checked in priority order. A missing Plutonium outranks
    // everything, so a developer copy with Plutonium gone still gets the missing-Plutonium card.
    if (!status.plutonium.installed) {
        plutonium_missing(facts, card);
    } else if (status.plutonium_unnamed) {
        plutonium_unnamed(facts, card);
    } else if (status.developer_copy) {
        developer_copy(facts, card);
    } else if (status.installed) {
        installed_mod(facts, card);
    } else {
        not_installed(facts, card);
    }
    common_tail(facts, card);
    return card;
}

}  // namespace zorvane
