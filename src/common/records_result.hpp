/*
 * Declares the records the mod commands answer the page with, plus the library entry. Each record
 * lists its JSON keys in fields(), so one tuple sets both the key names and their order. Each key
 * is marked required, defaulted or optional_defaulted. An Omit rule, where one is given, says when
 * the key is left out on writing. ModStatus, InstallOutcome, RemoveOutcome, PlayOutcome,
 * StopOutcome, DoctorReport and SaveLogsOutcome are the answers, and smaller records such as
 * Action, FilesCheck, Finding and Confirm nest inside them. The writers live in
 * records_result.cpp, while record_answer is a template here so it works for any record.
 */
#pragma once
// What the mod commands answer the page, and the library entry. Keys stand in field order; the
// Omit rule of a field says when its key is left out, and every other absent value is written as
// null. The writers fail only for a text that is not valid UTF-8 (a file name, say), which the
// command then answers as the "json" error.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/app_error.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "common/records_release.hpp"

namespace zorvane {

// Plutonium's state on the mod card.
struct PlutoniumState {
    // Each of the six flags is a required key with no Omit rule, so the nested object always
    // carries all six, each true or false.
    bool installed = false;
    bool config_found = false;
    bool signed_in = false;
    bool bo2_folder_set = false;
    bool bo2_folder_ok = false;
    bool played_once = false;

    static constexpr std::string_view record_name = "PlutoniumState";
    // This tuple sets the key order of the nested "plutonium" object. A flag added as a member but
    // not listed here is not written.
    static constexpr auto fields() {
        return std::tuple{
            rec::required("installed", &PlutoniumState::installed),
            rec::required("config_found", &PlutoniumState::config_found),
            rec::required("signed_in", &PlutoniumState::signed_in),
            rec::required("bo2_folder_set", &PlutoniumState::bo2_folder_set),
            rec::required("bo2_folder_ok", &PlutoniumState::bo2_folder_ok),
            rec::required("played_once", &PlutoniumState::played_once),
        };
    }
};

// The check of the mod folder's files that status made.
struct FilesCheck {
    // Every key but "unfinished" is required with no Omit rule, so an empty missing or changed
    // list still goes out under its key.
    std::string version;
    std::uint64_t total = 0;
    std::vector<std::string> missing;
    std::vector<std::string> changed;
    std::string by;
    std::uint64_t millis = 0;
    // Omit::when_false leaves "unfinished" out unless it is true, so a finished check has one key
    // fewer than an unfinished one.
    bool unfinished = false;

    static constexpr std::string_view record_name = "FilesCheck";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("version", &FilesCheck::version),
            rec::required("total", &FilesCheck::total),
            rec::required("missing", &FilesCheck::missing),
            rec::required("changed", &FilesCheck::changed),
            rec::required("by", &FilesCheck::by),
            rec::required("millis", &FilesCheck::millis),
            rec::defaulted("unfinished", &FilesCheck::unfinished, rec::Omit::when_false),
        };
    }
};

// A question asked before acting.
struct Confirm {
    // All three texts are required and always written; an empty yes label still goes out under its
    // key.
    std::string title;
    std::string text;
    std::string yes;

    static constexpr std::string_view record_name = "Confirm";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("title", &Confirm::title),
            rec::required("text", &Confirm::text),
            rec::required("yes", &Confirm::yes),
        };
    }
};

// One button of the mod card.
struct Action {
    std::string id;
    std::string label;
    // can and primary are always written. The optional texts below are left out of the button's
    // object when absent, rather than being written as null.
    bool can = false;
    // why and why_code are separate keys, each left out on its own when absent, so a button can
    // carry either one, both or neither.
    std::optional<std::string> why;
    bool primary = false;
    // A button with no confirm has no "confirm" key at all. One with a Confirm carries the nested
    // object with title, text and yes.
    std::optional<Confirm> confirm;
    std::optional<std::string> starts;
    std::optional<std::string> doing;
    // Written only when true, so a button that can't be stopped has no "stoppable" key.
    bool stoppable = false;
    std::optional<std::string> why_code;

    static constexpr std::string_view record_name = "Action";
    static constexpr auto fields() {
        // This order is the key order of every button object: id, label and can first, then why
        // only when it is set, and so on down to why_code.
        return std::tuple{
            rec::required("id", &Action::id),
            rec::required("label", &Action::label),
            rec::required("can", &Action::can),
            rec::optional_defaulted("why", &Action::why, rec::Omit::when_absent),
            rec::required("primary", &Action::primary),
            rec::optional_defaulted("confirm", &Action::confirm, rec::Omit::when_absent),
            rec::optional_defaulted("starts", &Action::starts, rec::Omit::when_absent),
            rec::optional_defaulted("doing", &Action::doing, rec::Omit::when_absent),
            rec::defaulted("stoppable", &Action::stoppable, rec::Omit::when_false),
            rec::optional_defaulted("why_code", &Action::why_code, rec::Omit::when_absent),
        };
    }
};

// The answer of status: the mod card.
struct ModStatus {
    PlutoniumState plutonium;
    // optional_defaulted with no Omit rule means an absent installed version is written as null,
    // so the key is always present. The same holds for latest, latest_summary, latest_changelog,
    // latest_size and offline.
    std::optional<std::string> installed;
    bool unknown_copy = false;
    std::optional<std::string> latest;
    std::optional<std::string> latest_summary;
    // Reuses the release notes record. When present it goes out as a nested object holding the
    // notes' five keys; when absent, as null.
    std::optional<Changelog> latest_changelog;
    // Null when absent, which the page can tell apart from a size of 0.
    std::optional<std::uint64_t> latest_size;
    bool update_available = false;
    std::optional<std::string> offline;
    bool game_running = false;
    // mod_folder, releases_url, mod_id, mod_name and os are required strings, written under their
    // keys even when empty.
    std::string mod_folder;
    std::string releases_url;
    std::string mod_id;
    std::string mod_name;
    std::string os;
    bool developer_copy = false;
    bool lan_mode = false;
    bool app_starts_plutonium = false;
    // From here on, Omit rules apply. downloaded, files_check, plutonium_was, bo2_found and
    // plutonium_unnamed leave their keys out when absent, rather than writing null as the fields
    // above do.
    std::optional<std::string> downloaded;
    std::optional<FilesCheck> files_check;
    // A plain string left out when empty, so an empty files_wrong never reaches the answer as "".
    std::string files_wrong;
    std::optional<std::string> plutonium_was;
    std::optional<std::string> bo2_found;
    bool bo2_found_unnamed = false;  // no Windows name reaches bo2_found, so Plutonium can't be given it
    // The Plutonium folder, when no Windows name reaches it, so Wine can't start Plutonium there.
    std::optional<std::string> plutonium_unnamed;
    // Required with no Omit rule, so this flag is always written, true or false.
    bool install_waits_for_plutonium = false;
    // This has three cases. Absent leaves the key out, an empty list writes the key with no items,
    // and a list of names writes them. your_files_remove below works the same way.
    std::optional<std::vector<std::string>> your_files;
    // A plain list, so there are only two cases: when empty the key is left out, otherwise the
    // names are written.
    std::vector<std::string> your_files_changed;
    // your_files_whole and your_files_remove_whole are always written, unlike the lists they go
    // with, which may be left out.
    bool your_files_whole = false;
    std::optional<std::vector<std::string>> your_files_remove;
    bool your_files_remove_whole = false;
    // Required, so the folder text is written even when empty.
    std::string your_files_folder;
    bool your_files_kept = false;
    // Required and written as a number, 0 included.
    std::uint64_t set_aside = 0;
    // Always written, so a card with no buttons still carries an "actions" key with an empty list.
    std::vector<Action> actions;
    std::string state_line;
    std::string note;

    static constexpr std::string_view record_name = "ModStatus";
    static constexpr auto fields() {
        // The order of this list is the key order of the status answer. Each member appears once,
        // in member order, from plutonium down to note.
        return std::tuple{
            rec::required("plutonium", &ModStatus::plutonium),
            rec::optional_defaulted("installed", &ModStatus::installed),
            rec::required("unknown_copy", &ModStatus::unknown_copy),
            rec::optional_defaulted("latest", &ModStatus::latest),
            rec::optional_defaulted("latest_summary", &ModStatus::latest_summary),
            rec::optional_defaulted("latest_changelog", &ModStatus::latest_changelog),
            rec::optional_defaulted("latest_size", &ModStatus::latest_size),
            rec::required("update_available", &ModStatus::update_available),
            rec::optional_defaulted("offline", &ModStatus::offline),
            rec::required("game_running", &ModStatus::game_running),
            rec::required("mod_folder", &ModStatus::mod_folder),
            rec::required("releases_url", &ModStatus::releases_url),
            rec::required("mod_id", &ModStatus::mod_id),
            rec::required("mod_name", &ModStatus::mod_name),
            rec::required("os", &ModStatus::os),
            rec::required("developer_copy", &ModStatus::developer_copy),
            rec::required("lan_mode", &ModStatus::lan_mode),
            rec::required("app_starts_plutonium", &ModStatus::app_starts_plutonium),
            rec::optional_defaulted("downloaded", &ModStatus::downloaded, rec::Omit::when_absent),
            rec::optional_defaulted("files_check", &ModStatus::files_check, rec::Omit::when_absent),
            rec::defaulted("files_wrong", &ModStatus::files_wrong, rec::Omit::when_empty),
            rec::optional_defaulted("plutonium_was", &ModStatus::plutonium_was, rec::Omit::when_absent),
            rec::optional_defaulted("bo2_found", &ModStatus::bo2_found, rec::Omit::when_absent),
            rec::defaulted("bo2_found_unnamed", &ModStatus::bo2_found_unnamed, rec::Omit::when_false),
            rec::optional_defaulted("plutonium_unnamed", &ModStatus::plutonium_unnamed, rec::Omit::when_absent),
            rec::required("install_waits_for_plutonium", &ModStatus::install_waits_for_plutonium),
            rec::optional_defaulted("your_files", &ModStatus::your_files, rec::Omit::when_absent),
            rec::defaulted("your_files_changed", &ModStatus::your_files_changed, rec::Omit::when_empty),
            rec::required("your_files_whole", &ModStatus::your_files_whole),
            rec::optional_defaulted("your_files_remove", &ModStatus::your_files_remove, rec::Omit::when_absent),
            rec::required("your_files_remove_whole", &ModStatus::your_files_remove_whole),
            rec::required("your_files_folder", &ModStatus::your_files_folder),
            rec::required("your_files_kept", &ModStatus::your_files_kept),
            rec::required("set_aside", &ModStatus::set_aside),
            rec::required("actions", &ModStatus::actions),
            rec::required("state_line", &ModStatus::state_line),
            rec::required("note", &ModStatus::note),
        };
    }
};

// How an install's files were fetched.
struct FetchStats {
    // All four counts are required and always written, inside the object under InstallOutcome's
    // "fetch" key.
    std::uint64_t downloaded_files = 0;
    std::uint64_t downloaded_bytes = 0;
    std::uint64_t copied_files = 0;
    std::uint64_t resumed_files = 0;

    static constexpr std::string_view record_name = "FetchStats";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("downloaded_files", &FetchStats::downloaded_files),
            rec::required("downloaded_bytes", &FetchStats::downloaded_bytes),
            rec::required("copied_files", &FetchStats::copied_files),
            rec::required("resumed_files", &FetchStats::resumed_files),
        };
    }
};

// The answer of install.
struct InstallOutcome {
    // Required and always written, true or false, like the other plain keys of this answer.
    bool waiting_for_plutonium = false;
    std::string version;
    // previous is written as null when there was none and is never left out. kept_in below is left
    // out when absent instead.
    std::optional<std::string> previous;
    std::uint64_t total_files = 0;
    std::uint64_t kept_files = 0;
    std::uint64_t removed_extras = 0;
    // kept is always written, empty or not, while kept_in beside it is left out when absent.
    std::vector<std::string> kept;
    std::optional<std::string> kept_in;
    // Nested as the "fetch" object, with its four counts in FetchStats order.
    FetchStats fetch;
    std::vector<std::string> settings;
    std::string message;

    static constexpr std::string_view record_name = "InstallOutcome";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("waiting_for_plutonium", &InstallOutcome::waiting_for_plutonium),
            rec::required("version", &InstallOutcome::version),
            rec::optional_defaulted("previous", &InstallOutcome::previous),
            rec::required("total_files", &InstallOutcome::total_files),
            rec::required("kept_files", &InstallOutcome::kept_files),
            rec::required("removed_extras", &InstallOutcome::removed_extras),
            rec::required("kept", &InstallOutcome::kept),
            rec::optional_defaulted("kept_in", &InstallOutcome::kept_in, rec::Omit::when_absent),
            rec::required("fetch", &InstallOutcome::fetch),
            rec::required("settings", &InstallOutcome::settings),
            rec::required("message", &InstallOutcome::message),
        };
    }
};

// The answer of remove.
struct RemoveOutcome {
    bool removed = false;
    // version goes out as null when absent. kept_in at the end is the only key of this answer that
    // can be left out.
    std::optional<std::string> version;
    std::string message;
    // Required, so a remove that deleted no download still answers 0.
    std::uint64_t deleted_download_bytes = 0;
    std::vector<std::string> kept;
    std::optional<std::string> kept_in;

    static constexpr std::string_view record_name = "RemoveOutcome";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("removed", &RemoveOutcome::removed),
            rec::optional_defaulted("version", &RemoveOutcome::version),
            rec::required("message", &RemoveOutcome::message),
            rec::required("deleted_download_bytes", &RemoveOutcome::deleted_download_bytes),
            rec::required("kept", &RemoveOutcome::kept),
            rec::optional_defaulted("kept_in", &RemoveOutcome::kept_in, rec::Omit::when_absent),
        };
    }
};

// The answer of launch (Play).
struct PlayOutcome {
    // Every key is required with no Omit rule, so started and stopped both go out in each answer,
    // with settings and message between them.
    bool started = false;
    std::vector<std::string> settings;
    std::string message;
    bool stopped = false;

    static constexpr std::string_view record_name = "PlayOutcome";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("started", &PlayOutcome::started),
            rec::required("settings", &PlayOutcome::settings),
            rec::required("message", &PlayOutcome::message),
            rec::required("stopped", &PlayOutcome::stopped),
        };
    }
};

// The answer of stop_launch.
struct StopOutcome {
    // Both keys are required and always written.
    bool stopped = false;
    std::string message;

    static constexpr std::string_view record_name = "StopOutcome";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("stopped", &StopOutcome::stopped),
            rec::required("message", &StopOutcome::message),
        };
    }
};

// One finding of the doctor.
struct Finding {
    // Five required strings with no Omit rule, so an empty detail or action still keeps its key in
    // each finding.
    std::string id;
    std::string state;
    std::string title;
    std::string detail;
    std::string action;

    static constexpr std::string_view record_name = "Finding";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("id", &Finding::id),         rec::required("state", &Finding::state),
            rec::required("title", &Finding::title),   rec::required("detail", &Finding::detail),
            rec::required("action", &Finding::action),
        };
    }
};

// One file the app has set aside.
struct AsideItem {
    // All four keys are required and written in this order; taken is always true or false.
    std::string file;
    std::string kept;
    bool taken = false;
    std::string why;

    static constexpr std::string_view record_name = "AsideItem";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("file", &AsideItem::file),
            rec::required("kept", &AsideItem::kept),
            rec::required("taken", &AsideItem::taken),
            rec::required("why", &AsideItem::why),
        };
    }
};

// The answer of run_doctor.
struct DoctorReport {
    std::string mod_id;
    std::vector<Finding> findings;
    // A required key, written even when the map holds nothing.
    std::map<std::string, std::string> exact;
    std::vector<std::string> fixed;
    std::uint64_t problems = 0;
    // installed and latest go out as null when absent. fix_confirm and busy further down are left
    // out instead.
    std::optional<std::string> installed;
    std::optional<std::string> latest;
    std::string summary;
    std::uint64_t set_aside = 0;
    std::vector<AsideItem> aside;
    std::vector<std::string> your_files;
    std::string your_files_folder;
    bool your_files_kept = false;
    // When set, this is a nested Confirm with title, text and yes; when absent, the key is not
    // written.
    std::optional<Confirm> fix_confirm;
    bool checked = false;
    // When set, an AppError is nested in the report; the "busy" key is present only then.
    std::optional<AppError> busy;

    static constexpr std::string_view record_name = "DoctorReport";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("mod_id", &DoctorReport::mod_id),
            rec::required("findings", &DoctorReport::findings),
            rec::required("exact", &DoctorReport::exact),
            rec::required("fixed", &DoctorReport::fixed),
            rec::required("problems", &DoctorReport::problems),
            rec::optional_defaulted("installed", &DoctorReport::installed),
            rec::optional_defaulted("latest", &DoctorReport::latest),
            rec::required("summary", &DoctorReport::summary),
            rec::required("set_aside", &DoctorReport::set_aside),
            rec::required("aside", &DoctorReport::aside),
            rec::required("your_files", &DoctorReport::your_files),
            rec::required("your_files_folder", &DoctorReport::your_files_folder),
            rec::required("your_files_kept", &DoctorReport::your_files_kept),
            rec::optional_defaulted("fix_confirm", &DoctorReport::fix_confirm, rec::Omit::when_absent),
            rec::required("checked", &DoctorReport::checked),
            rec::optional_defaulted("busy", &DoctorReport::busy, rec::Omit::when_absent),
        };
    }
};

// The answer of save_logs.
struct SaveLogsOutcome {
    // All six keys are required with no Omit rule, so every answer carries them, even an empty
    // tail.
    std::string path;
    std::uint64_t size = 0;
    std::vector<std::string> included;
    bool no_game_log = false;
    std::string tail;
    std::string message;

    static constexpr std::string_view record_name = "SaveLogsOutcome";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("path", &SaveLogsOutcome::path),
            rec::required("size", &SaveLogsOutcome::size),
            rec::required("included", &SaveLogsOutcome::included),
            rec::required("no_game_log", &SaveLogsOutcome::no_game_log),
            rec::required("tail", &SaveLogsOutcome::tail),
            rec::required("message", &SaveLogsOutcome::message),
        };
    }
};

// One library entry (the stand-in file's "entry" is read into one).
struct Entry {
    // id, name, kind, owner, game, slot and modes are required keys. summary, lan_only and extra
    // are defaulted, so a read entry may lack them.
    std::string id;
    std::string name;
    std::string summary;
    std::string kind;
    std::string owner;
    std::string game;
    std::string slot;
    std::vector<std::string> modes;
    bool lan_only = false;
    // installed, releases_page and feed have no Omit rule, so each is written as null when absent.
    std::optional<std::string> installed;
    std::optional<std::string> releases_page;
    std::optional<std::string> feed;
    // Starts as JSON null, so an Entry built in code without extra writes "extra": null.
    Json extra = nullptr;
    // shelf is the only key of an entry left out when absent.
    std::optional<std::string> shelf;

    static constexpr std::string_view record_name = "Entry";
    static constexpr auto fields() {
        // The key order of each entry's compact text follows this list.
        return std::tuple{
            rec::required("id", &Entry::id),
            rec::required("name", &Entry::name),
            rec::defaulted("summary", &Entry::summary),
            rec::required("kind", &Entry::kind),
            rec::required("owner", &Entry::owner),
            rec::required("game", &Entry::game),
            rec::required("slot", &Entry::slot),
            rec::required("modes", &Entry::modes),
            rec::defaulted("lan_only", &Entry::lan_only),
            rec::optional_defaulted("installed", &Entry::installed),
            rec::optional_defaulted("releases_page", &Entry::releases_page),
            rec::optional_defaulted("feed", &Entry::feed),
            rec::defaulted("extra", &Entry::extra),
            rec::optional_defaulted("shelf", &Entry::shelf, rec::Omit::when_absent),
        };
    }
};

// The writers of the command answers, each a JSON object in the record's key order.
std::expected<Json, std::string> status_result_to_json(const ModStatus& status);
// These return the writer's error as plain text. to_json_answer below wraps the same error as an
// AppError instead.
std::expected<Json, std::string> install_result_to_json(const InstallOutcome& outcome);
std::expected<Json, std::string> remove_result_to_json(const RemoveOutcome& outcome);
std::expected<Json, std::string> launch_result_to_json(const PlayOutcome& outcome);
std::expected<Json, std::string> stop_launch_result_to_json(const StopOutcome& outcome);
std::expected<Json, std::string> doctor_report_to_json(const DoctorReport& report);
std::expected<Json, std::string> save_logs_result_to_json(const SaveLogsOutcome& outcome);

// Any record as a command's answer: its JSON value, or the "json" error carrying the writer's text.
template <class R>
std::expected<Json, AppError> record_answer(const R& record) {
    // Works for any type that has record_name and fields(), including the answer records above.
    auto written = rec::to_value(record);
    // Only the failure path builds an AppError: app_error gets "json" and the writer's text, moved
    // rather than copied.
    if (!written) return std::unexpected(app_error("json", std::move(written.error())));
    // Moves the written value out of the expected rather than copying it.
    return std::move(*written);
}

// A command's result record as its answer, as record_answer writes it.
std::expected<Json, AppError> to_json_answer(ModStatus record);
// There is one overload per answer record, each taking it by value. A record without an overload
// here can still be passed to record_answer directly.
std::expected<Json, AppError> to_json_answer(InstallOutcome record);
std::expected<Json, AppError> to_json_answer(RemoveOutcome record);
std::expected<Json, AppError> to_json_answer(PlayOutcome record);
std::expected<Json, AppError> to_json_answer(StopOutcome record);
std::expected<Json, AppError> to_json_answer(DoctorReport record);
std::expected<Json, AppError> to_json_answer(SaveLogsOutcome record);

// One entry as compact JSON text, and the library list as one compact array text ("[]" when empty).
std::expected<std::string, std::string> entry_to_json(const Entry& entry);
// The first entry that cannot be written ends the call with that entry's error, and no partial
// list comes back.
std::expected<std::string, std::string> entry_list_to_json(const std::vector<Entry>& entries);
// An entry from an already parsed JSON value (object or array form); errors carry no position.
std::expected<Entry, std::string> entry_from_value(const Json& value);

}  // namespace zorvane
