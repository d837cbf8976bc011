/*
 * Tests the writers and readers for command results: mod status, the install, remove, play, stop
 * and save-logs outcomes, doctor reports and library entries. Golden compact texts pin key order
 * and which optional members are written as null and which are left out. Round trips write with
 * rec::to_value, read back through rec::from_text and rec::from_value from both the object and the
 * array form, and must write the identical text again. Further tests check that to_json_answer
 * turns text that isn't UTF-8 into a bare "json" error, and how entry_from_value reports bad
 * input.
 */
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/record_forms.hpp"

#include "common/json.hpp"
#include "common/records_result.hpp"

using namespace zorvane;
using zorvane::test::array_form;

namespace {

// Dereferences without checking, so callers pass only values that are already written.
std::string compact(const Json& value) { return *to_json_compact(value); }

// Keys come in the order the object yields them, which lets the tests compare key order as well as
// key sets.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Written, read back from the object form and from the array form (as text and as a value), and
// written again: the same text each time.
template <class R>
void expect_round_trip(const R& record) {
    // The first write sets the expected text. Every later write must match it, including keys left
    // out versus written as null.
    const auto written = rec::to_value(record);
    ASSERT_TRUE(written) << written.error();
    const std::string text = compact(*written);
    const std::string array = compact(array_form(record));
    // Both forms go through both entry points, so four reads must each reproduce the same text.
    for (const auto& input : {text, array}) {
        const auto from_text = rec::from_text<R>(input);
        ASSERT_TRUE(from_text) << from_text.error() << " in " << input;
        EXPECT_EQ(*rec::to_compact(*from_text), text) << input;
        // from_value gets an already parsed Json, which checks the value path separately from the
        // text path.
        const auto from_value = rec::from_value<R>(*parse_json_text(input));
        ASSERT_TRUE(from_value) << from_value.error() << " in " << input;
        EXPECT_EQ(*rec::to_compact(*from_value), text) << input;
    }
}

// The positional members are id, label, can, why, primary, confirm, starts, doing, stoppable and
// why_code. With every optional member nullopt and stoppable false, only id, label, can and
// primary are written.
Action play_action() {
    return Action{"play",       "Play",       true,         std::nullopt, true,
                  std::nullopt, std::nullopt, std::nullopt, false,        std::nullopt};
}

// Sets every optional member, so all ten keys appear in the written action.
Action full_action() {
    return Action{
        "remove",          "Remove",   false, "Close the game first.", false, Confirm{"Remove?", "Sure?", "Remove"},
        "Starts nothing.", "Removing", true,  "game_running"};
}

// Sets only members that are always written. Every member that may be left out keeps its default,
// which gives the 27 keys counted below.
ModStatus lean_status() {
    ModStatus s;
    // The six flags are written in this order: installed, config_found, signed_in, bo2_folder_set,
    // bo2_folder_ok, played_once.
    s.plutonium = {true, true, false, true, false, true};
    s.mod_folder = "/p/storage/t6/mods/vr_transit_morvil";
    s.releases_url = "https://zorvane.ai/releases";
    s.mod_id = "ruel";
    s.mod_name = "Embra of the Wakent";
    s.os = "windows";
    s.your_files_whole = true;
    s.your_files_remove_whole = true;
    s.your_files_folder = "/a/Your files/vr_transit_morvil";
    s.set_aside = 2;
    s.actions = {play_action()};
    s.state_line = "Ready";
    return s;
}

// Adds every member that may be left out, and sets latest_size to the largest u64 to check that no
// precision is lost.
ModStatus full_status() {
    ModStatus s = lean_status();
    s.installed = "1.0.0";
    s.unknown_copy = true;
    s.latest = "1.1.0";
    s.latest_summary = "Better";
    s.latest_changelog = Changelog{"c", {"a"}, {}, {}, {}};
    s.latest_size = 18446744073709551615ull;
    s.update_available = true;
    s.offline = "No network.";
    s.game_running = true;
    s.developer_copy = true;
    s.lan_mode = true;
    s.app_starts_plutonium = true;
    s.downloaded = "1.1.0";
    // The positional members are version, total, missing, changed, by, millis and unfinished.
    // Setting unfinished to true makes that key appear.
    s.files_check = FilesCheck{"1.0.0", 3, {"a.ff"}, {}, "seen", 12, true};
    s.files_wrong = "1 file is missing.";
    s.plutonium_was = "/old";
    s.bo2_found = "/bo2";
    s.install_waits_for_plutonium = true;
    s.your_files = std::vector<std::string>{"x.gsc", "y.gsc"};
    s.your_files_changed = {"y.gsc"};
    // Engaged but empty, so it is written as [], unlike an empty your_files_changed.
    s.your_files_remove = std::vector<std::string>{};
    s.your_files_kept = true;
    s.actions = {play_action(), full_action()};
    s.note = "n";
    return s;
}

DoctorReport checked_report() {
    DoctorReport r;
    r.mod_id = "ruel";
    r.findings = {Finding{"files", "problem", "Files", "", "repair"}};
    // Inserted as b, a, B but written as B, a, b, in byte order with uppercase first. The newline
    // in a value is escaped.
    r.exact = {{"b", "2"}, {"a", "1\n2"}, {"B", "0"}};
    r.problems = 1;
    r.latest = "1.1.0";
    r.summary = "1 problem";
    r.aside = {AsideItem{"plugin.dll", "/a/plugins-aside/1/plugin.dll", false, ""}};
    r.your_files_folder = "/a/Your files";
    r.checked = true;
    return r;
}

// installed, feed, extra and shelf stay unset, which the library tests rely on.
Entry built_in_entry() {
    Entry e;
    e.id = "ruel";
    e.name = "Embra of the Wakent";
    e.summary = "A mod.";
    e.kind = "release";
    e.owner = "core";
    e.game = "t6zm";
    e.slot = "vr_transit_morvil";
    e.modes = {"online"};
    e.releases_page = "https://zorvane.ai/r";
    return e;
}

}  // namespace

TEST(ResultRecords, GoldenTexts) {
    struct Case {
        const char* what;
        std::expected<Json, std::string> written;
        std::string golden;
    };
    // With nothing else set, previous is written as null, kept_in is left out, and fetch writes
    // its four zero counters.
    InstallOutcome install;
    install.version = "1.1.0";
    install.total_files = 3;
    InstallOutcome install_kept = install;
    install_kept.waiting_for_plutonium = true;
    install_kept.previous = "1.0.0";
    install_kept.kept = {"a.gsc"};
    install_kept.kept_in = "/a/Your files/x";
    install_kept.fetch = {1, 2, 3, 4};
    install_kept.settings = {"Set x."};
    install_kept.message = "Done.";
    // The positional members are removed, version, message, deleted_download_bytes, kept and
    // kept_in. A nullopt version is written as null, but a nullopt kept_in is left out.
    RemoveOutcome remove{true, std::nullopt, "Removed.", 0, {}, std::nullopt};
    RemoveOutcome remove_kept{false, "1.0.0", "m", 5, {"k"}, "/y"};
    // Nothing was checked, so the report keeps its default findings. The fix_confirm and the busy
    // refusal, which app_refusal marks as refused, both appear in the text.
    DoctorReport busy;
    busy.mod_id = "ruel";
    busy.summary = "Nothing was checked.";
    busy.fix_confirm = Confirm{"Fix?", "t", "Fix"};
    busy.busy = app_refusal("busy", "The app is busy checking your setup, so it can't start this now.",
                            "Wait for it to finish, then try again.");

    const std::vector<Case> cases = {
        {"lean status", status_result_to_json(lean_status()),
         R"({"plutonium":{"installed":true,"config_found":true,"signed_in":false,"bo2_folder_set":true,)"
         R"("bo2_folder_ok":false,"played_once":true},"installed":null,"unknown_copy":false,"latest":null,)"
         R"("latest_summary":null,"latest_changelog":null,"latest_size":null,"update_available":false,"offline":null,)"
         R"("game_running":false,"mod_folder":"/p/storage/t6/mods/vr_transit_morvil",)"
         R"("releases_url":"https://zorvane.ai/releases","mod_id":"ruel","mod_name":"Embra of the Wakent",)"
         R"("os":"windows","developer_copy":false,"lan_mode":false,"app_starts_plutonium":false,)"
         R"("install_waits_for_plutonium":false,"your_files_whole":true,"your_files_remove_whole":true,)"
         R"("your_files_folder":"/a/Your files/vr_transit_morvil","your_files_kept":false,"set_aside":2,)"
         R"("actions":[{"id":"play","label":"Play","can":true,"primary":true}],"state_line":"Ready","note":""})"},
        {"full status", status_result_to_json(full_status()),
         R"({"plutonium":{"installed":true,"config_found":true,"signed_in":false,"bo2_folder_set":true,)"
         R"("bo2_folder_ok":false,"played_once":true},"installed":"1.0.0","unknown_copy":true,"latest":"1.1.0",)"
         R"("latest_summary":"Better","latest_changelog":{"summary":"c","added":["a"],"changed":[],"fixed":[],)"
         R"("known_issues":[]},"latest_size":18446744073709551615,"update_available":true,"offline":"No network.",)"
         R"("game_running":true,"mod_folder":"/p/storage/t6/mods/vr_transit_morvil",)"
         R"("releases_url":"https://zorvane.ai/releases","mod_id":"ruel","mod_name":"Embra of the Wakent",)"
         R"("os":"windows","developer_copy":true,"lan_mode":true,"app_starts_plutonium":true,"downloaded":"1.1.0",)"
         R"("files_check":{"version":"1.0.0","total":3,"missing":["a.ff"],"changed":[],"by":"seen","millis":12,)"
         R"("unfinished":true},"files_wrong":"1 file is missing.","plutonium_was":"/old","bo2_found":"/bo2",)"
         R"("install_waits_for_plutonium":true,"your_files":["x.gsc","y.gsc"],"your_files_changed":["y.gsc"],)"
         R"("your_files_whole":true,"your_files_remove":[],"your_files_remove_whole":true,)"
         R"("your_files_folder":"/a/Your files/vr_transit_morvil","your_files_kept":true,"set_aside":2,)"
         R"("actions":[{"id":"play","label":"Play","can":true,"primary":true},)"
         R"({"id":"remove","label":"Remove","can":false,"why":"Close the game first.","primary":false,)"
         R"("confirm":{"title":"Remove?","text":"Sure?","yes":"Remove"},"starts":"Starts nothing.",)"
         R"("doing":"Removing","stoppable":true,"why_code":"game_running"}],"state_line":"Ready","note":"n"})"},
        {"install", install_result_to_json(install),
         R"({"waiting_for_plutonium":false,"version":"1.1.0","previous":null,"total_files":3,"kept_files":0,)"
         R"("removed_extras":0,"kept":[],"fetch":{"downloaded_files":0,"downloaded_bytes":0,"copied_files":0,)"
         R"("resumed_files":0},"settings":[],"message":""})"},
        {"install with kept files", install_result_to_json(install_kept),
         R"({"waiting_for_plutonium":true,"version":"1.1.0","previous":"1.0.0","total_files":3,"kept_files":0,)"
         R"("removed_extras":0,"kept":["a.gsc"],"kept_in":"/a/Your files/x","fetch":{"downloaded_files":1,)"
         R"("downloaded_bytes":2,"copied_files":3,"resumed_files":4},"settings":["Set x."],"message":"Done."})"},
        {"remove", remove_result_to_json(remove),
         R"({"removed":true,"version":null,"message":"Removed.","deleted_download_bytes":0,"kept":[]})"},
        {"remove with kept files", remove_result_to_json(remove_kept),
         R"({"removed":false,"version":"1.0.0","message":"m","deleted_download_bytes":5,"kept":["k"],"kept_in":"/y"})"},
        {"play", launch_result_to_json(PlayOutcome{true, {"a", "b"}, "Started.", false}),
         R"({"started":true,"settings":["a","b"],"message":"Started.","stopped":false})"},
        {"stop", stop_launch_result_to_json(StopOutcome{false, "Nothing is waiting."}),
         R"({"stopped":false,"message":"Nothing is waiting."})"},
        {"save logs", save_logs_result_to_json(SaveLogsOutcome{"/d/Ruel-log-x.zip", 10, {"log"}, true, "", "Saved."}),
         R"({"path":"/d/Ruel-log-x.zip","size":10,"included":["log"],"no_game_log":true,"tail":"","message":"Saved."})"},
        {"doctor checked", doctor_report_to_json(checked_report()),
         R"({"mod_id":"ruel","findings":[{"id":"files","state":"problem","title":"Files","detail":"","action":"repair"}],)"
         R"("exact":{"B":"0","a":"1\n2","b":"2"},"fixed":[],"problems":1,"installed":null,"latest":"1.1.0",)"
         R"("summary":"1 problem","set_aside":0,"aside":[{"file":"plugin.dll","kept":"/a/plugins-aside/1/plugin.dll",)"
         R"("taken":false,"why":""}],"your_files":[],"your_files_folder":"/a/Your files","your_files_kept":false,)"
         R"("checked":true})"},
        {"doctor refused by the busy guard", doctor_report_to_json(busy),
         R"({"mod_id":"ruel","findings":[],"exact":{},"fixed":[],"problems":0,"installed":null,"latest":null,)"
         R"("summary":"Nothing was checked.","set_aside":0,"aside":[],"your_files":[],"your_files_folder":"",)"
         R"("your_files_kept":false,"fix_confirm":{"title":"Fix?","text":"t","yes":"Fix"},"checked":false,)"
         R"("busy":{"code":"busy","message":"The app is busy checking your setup, so it can't start this now.",)"
         R"("fix":"Wait for it to finish, then try again.","refused":true}})"},
    };
    // A writer failure stops the test, with its message, before the empty result is dereferenced.
    for (const auto& c : cases) {
        ASSERT_TRUE(c.written) << c.what << ": " << c.written.error();
        EXPECT_EQ(compact(*c.written), c.golden) << c.what;
    }
}

TEST(ResultRecords, KeysLeftOutAndKept) {
    // 27 keys when all eight that can be left out are; the others keep their order.
    const auto lean = *status_result_to_json(lean_status());
    const auto full = *status_result_to_json(full_status());
    // 35 full keys minus the 8 that can be left out gives the 27 lean keys.
    EXPECT_EQ(lean.size(), 27u);
    EXPECT_EQ(full.size(), 35u);
    std::vector<std::string> full_keys = keys_of(full);
    // Removing the eight optional keys from the full list must leave exactly the lean keys, in the
    // same order.
    std::erase_if(full_keys, [](const std::string& k) {
        return k == "downloaded" || k == "files_check" || k == "files_wrong" || k == "plutonium_was" ||
               k == "bo2_found" || k == "your_files" || k == "your_files_changed" || k == "your_files_remove";
    });
    EXPECT_EQ(keys_of(lean), full_keys);

    // An empty "your_files" list is written; an empty "your_files_changed" list is not.
    ModStatus empty_lists = lean_status();
    // your_files is optional, so an engaged empty list is written. your_files_changed is a plain
    // list that is left out when empty.
    empty_lists.your_files = std::vector<std::string>{};
    const auto with_empty = *status_result_to_json(empty_lists);
    EXPECT_EQ(with_empty.at("your_files"), Json::array());
    EXPECT_FALSE(with_empty.contains("your_files_changed"));

    // An action's "stoppable" is never written false; a finished check has no "unfinished".
    EXPECT_EQ(keys_of(*rec::to_value(play_action())), (std::vector<std::string>{"id", "label", "can", "primary"}));
    EXPECT_FALSE(rec::to_value(FilesCheck{"1", 0, {}, {}, "bytes", 0, false})->contains("unfinished"));

    // The doctor's busy refusal is the last key, only when the checks didn't run.
    EXPECT_FALSE(doctor_report_to_json(checked_report())->contains("busy"));
    DoctorReport refused = checked_report();
    refused.checked = false;
    refused.busy = app_refusal("busy", "m", "f");
    EXPECT_EQ(keys_of(*doctor_report_to_json(refused)).back(), "busy");
}

// Each outcome is checked through the object and array forms, with optional members both set and
// unset.
TEST(ResultRecords, RoundTripBothForms) {
    expect_round_trip(lean_status());
    expect_round_trip(full_status());
    expect_round_trip(full_action());
    InstallOutcome install;
    install.kept_in = "/k";
    install.fetch = {1, 2, 3, 4};
    expect_round_trip(install);
    expect_round_trip(RemoveOutcome{true, "1", "m", 7, {"a"}, std::nullopt});
    expect_round_trip(PlayOutcome{false, {}, "m", true});
    expect_round_trip(StopOutcome{true, "Stopped waiting for Plutonium."});
    expect_round_trip(SaveLogsOutcome{"p", 1, {"a", "b"}, false, "tail\n", "m"});
    expect_round_trip(checked_report());
    DoctorReport busy = checked_report();
    busy.checked = false;
    busy.fix_confirm = Confirm{"t", "x", "y"};
    // details carries an object, so the refusal's extra payload must also survive both forms.
    AppError error = app_refusal("busy", "m", "f");
    error.details = Json{{"cause", "x"}};
    busy.busy = error;
    expect_round_trip(busy);
    Entry entry = built_in_entry();
    expect_round_trip(entry);
    entry.installed = "1.0.0";
    entry.feed = "https://files.zorvane.ai/feed/v1.json";
    // A whole number, a fraction and a null in one array must come back with identical text after
    // all four reads.
    entry.extra = Json{{"k", Json::array({1, 2.5, nullptr})}};
    entry.shelf = "Other";
    entry.lan_only = true;
    expect_round_trip(entry);
}

TEST(ResultRecords, AnswersAndTheJsonError) {
    // to_json_answer gives the same object as the outcome's own writer.
    const auto answer = to_json_answer(StopOutcome{true, "Stopped."});
    ASSERT_TRUE(answer);
    EXPECT_EQ(compact(*answer), R"({"stopped":true,"message":"Stopped."})");

    // A file name that isn't valid UTF-8 can't be written: the command answers "json", nothing more.
    ModStatus bad = lean_status();
    // Unlike changelog_to_json, which replaces bad bytes, an answer holding them fails as a whole.
    bad.your_files = std::vector<std::string>{"ok.gsc", "bad\xff.gsc"};
    const auto refused = to_json_answer(bad);
    ASSERT_FALSE(refused);
    // The error is bare: code "json", the shared json_text_not_utf8 message, no fix, not marked
    // refused, and null details.
    EXPECT_EQ(refused.error().code, "json");
    EXPECT_EQ(refused.error().message, json_text_not_utf8);
    EXPECT_EQ(refused.error().fix, "");
    EXPECT_FALSE(refused.error().refused);
    EXPECT_TRUE(refused.error().details.is_null());
    // A lone 0xC3 lead byte with no continuation byte is also rejected.
    EXPECT_FALSE(to_json_answer(SaveLogsOutcome{"/d/\xc3", 0, {}, false, "", ""}));
}

TEST(LibraryEntry, WrittenCompact) {
    // entry_to_json returns text. A nullopt shelf is left out, while lan_only, installed, feed and
    // extra are written even when false or null, which gives the 13 keys counted below.
    const auto one = entry_to_json(built_in_entry());
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, R"({"id":"ruel","name":"Embra of the Wakent","summary":"A mod.","kind":"release","owner":"core",)"
                    R"("game":"t6zm","slot":"vr_transit_morvil","modes":["online"],"lan_only":false,"installed":null,)"
                    R"("releases_page":"https://zorvane.ai/r","feed":null,"extra":null})");
    EXPECT_EQ(parse_json_text(*one)->size(), 13u);

    Entry shelved = built_in_entry();
    shelved.id = "x";
    shelved.shelf = "";
    // An engaged empty shelf is written as "", and an empty extra object is written as {}, not as
    // null.
    shelved.extra = Json::object();
    // An empty list is written as [].
    EXPECT_EQ(*entry_list_to_json({}), "[]");
    EXPECT_EQ(*entry_list_to_json({built_in_entry(), shelved}),
              "[" + *one + "," +
                  R"({"id":"x","name":"Embra of the Wakent","summary":"A mod.",)"
                  R"("kind":"release","owner":"core","game":"t6zm",)"
                  R"("slot":"vr_transit_morvil","modes":["online"],)"
                  R"("lan_only":false,"installed":null,)"
                  R"("releases_page":"https://zorvane.ai/r","feed":null,)"
                  R"("extra":{},"shelf":""}])");
    // One entry with a bad name makes the whole list fail with json_text_not_utf8.
    shelved.name = "\xfe";
    EXPECT_EQ(entry_list_to_json({built_in_entry(), shelved}).error(), json_text_not_utf8);
}

// entry_from_value reads a Json value, so its errors carry no line or column.
TEST(LibraryEntry, ReadFromValue) {
    // The first eight positions are id, name, summary, kind, owner, game, slot and modes. Modes
    // has no default, so seven elements fail.
    const Json eight = Json::array({"i", "n", "s", "k", "o", "g", "sl", Json::array({"online", "lan"})});
    struct Case {
        const char* what;
        Json input;
        std::string error;  // empty: reads
    };
    Json seven = eight;
    seven.erase(7);
    Json fifteen = eight;
    // lan_only at index 8 is false and the rest are null. Fifteen is one more than the 14
    // positions, so reading fails.
    for (int i = 8; i < 15; ++i) fifteen.push_back(nullptr);
    fifteen[8] = false;
    const Json object = Json{{"id", "i"},   {"name", "n"}, {"kind", "k"},           {"owner", "standin"},
                             {"game", "g"}, {"slot", "s"}, {"modes", Json::array()}};
    // Keys are case-sensitive. "ID" is skipped as unknown, so id counts as missing.
    Json upper_id = object;
    upper_id.erase("id");
    upper_id["ID"] = "i";
    // installed, shelf and extra accept null as absence, but lan_only is a plain boolean and
    // rejects null.
    Json null_texts = object;
    null_texts["installed"] = nullptr;
    null_texts["shelf"] = nullptr;
    null_texts["extra"] = nullptr;
    Json wrong_mode = object;
    wrong_mode["modes"] = Json::array({"a", 1});
    Json lan_null = object;
    lan_null["lan_only"] = nullptr;
    const std::vector<Case> cases = {
        {"object", object, ""},
        {"first eight elements", eight, ""},
        {"optional texts as null", null_texts, ""},
        {"two elements", Json::array({"i", "n"}), "invalid length 3, expected struct Entry with 14 elements"},
        {"seven elements", seven, "invalid length 7, expected struct Entry with 14 elements"},
        {"fifteen elements", fifteen, "invalid length 15, expected fewer elements in array"},
        {"no id", upper_id, "missing field `id`"},
        {"a number", Json(5), "invalid type: integer `5`, expected struct Entry"},
        {"a mode that is no text", wrong_mode, "invalid type: integer `1`, expected a string"},
        {"lan_only null", lan_null, "invalid type: null, expected a boolean"},
    };
    // Every case that reads must leave lan_only false and every optional member unset, since none
    // of the inputs gives them.
    for (const auto& c : cases) {
        const auto entry = entry_from_value(c.input);
        if (c.error.empty()) {
            ASSERT_TRUE(entry) << c.what << ": " << entry.error();
            EXPECT_FALSE(entry->lan_only) << c.what;
            EXPECT_TRUE(entry->extra.is_null()) << c.what;
            EXPECT_EQ(entry->installed, std::nullopt) << c.what;
            EXPECT_EQ(entry->releases_page, std::nullopt) << c.what;
            EXPECT_EQ(entry->feed, std::nullopt) << c.what;
            EXPECT_EQ(entry->shelf, std::nullopt) << c.what;
        } else {
            ASSERT_FALSE(entry) << c.what;
            EXPECT_EQ(entry.error(), c.error) << c.what;
        }
    }
    const auto eight_read = entry_from_value(eight);
    ASSERT_TRUE(eight_read);
    EXPECT_EQ(eight_read->summary, "s");
    EXPECT_EQ(eight_read->modes, (std::vector<std::string>{"online", "lan"}));
    // The object form gives no summary, so it defaults to "", while the array form reads "s" from
    // index 2.
    EXPECT_EQ(entry_from_value(object)->summary, "");
}
