// The dispatcher over a fake shell and a table of fake operations.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

#include <atomic>
#include <fstream>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "failing_allocations.hpp"
#include "fake_shell.hpp"
#include "scripted_ops.hpp"
#include "platform/system.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatcher.hpp"
#include "shell/panic.hpp"

namespace zorvane::shell {
namespace {

using testing::FakeShell;
using testing::ScriptedOperations;
namespace fs = std::filesystem;

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = scratch.path();
        // Both roots point into the scratch directory, so files the app writes, such as log.txt
        // under RUEL_APP_HOME, stay per-test and can be read back by log_text().
        env["RUEL_APP_HOME"] = (root / "app").string();
        env["RUEL_PLUTONIUM_ROOT"] = (root / "pluto").string();
        // The reader locks env_mutex because job threads can call it while the test thread runs.
        platform::set_env_reader([this](const std::string& name) -> std::optional<std::string> {
            std::lock_guard lock(env_mutex);
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        });
        // Link opener that only records the target and reports success, so tests can check which
        // sites an operation would open.
        ops.on_system_open = [this](const std::string& target) -> std::expected<void, std::string> {
            std::lock_guard lock(record_mutex);
            opened.push_back(target);
            return {};
        };
        // Resolver. A null, empty or "ruel" id gives the built-in target bound to the call's
        // context, and "stand" gives an Elsewhere target owned by "standin". Any other id gives a
        // refused no_such_mod error, so modId "nope" answers code no_such_mod.
        ops.on_resolve_mod = [this](const AppContext& c, const OptionalText& id) -> Result<ModTarget> {
            {
                std::lock_guard lock(record_mutex);
                resolved_ids.push_back(id);
            }
            if (!id || id->empty() || *id == "ruel") return ModTarget{BuiltIn{c}};
            if (*id == "stand") return ModTarget{Elsewhere{"standin", "stand"}};
            return std::unexpected(AppError{"no_such_mod", "There is no mod \"" + *id + "\" in the library.",
                                            "Use one of: ruel.", true, nullptr});
        };
    }
    // The dispatcher goes first, before the hooks it may reach are cleared. The clock hook must be
    // cleared because tests point it at a RecordingClock that lives on their own stack.
    void TearDown() override {
        dispatcher.reset();
        platform::set_env_reader(nullptr);
        platform::set_clock(nullptr);
    }

    // ops is copied into the dispatcher on the first call only, so later changes to ops are
    // ignored until dispatcher is reset.
    Dispatcher& d() {
        if (!dispatcher) dispatcher = std::make_unique<Dispatcher>(std::make_unique<ScriptedOperations>(ops));
        return *dispatcher;
    }
    // Goes through make_call_handler, the same entry a shell uses, and returns without waiting.
    // Ids count up from 1, so each answer can be awaited by its own id.
    CallId call(const std::string& name, Json args = Json::object()) {
        const CallId id = next_id++;
        make_call_handler(d())(shell, id, name, args);
        return id;
    }
    // Synchronous form of call(): issues the call and blocks until the fake shell holds its
    // answer.
    Reply run(const std::string& name, Json args = Json::object()) {
        return shell.wait_answer(call(name, std::move(args)));
    }

    // Reads the app log from RUEL_APP_HOME; a file that cannot be opened yields an empty string.
    std::string log_text() {
        std::ifstream in(root / "app" / "log.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    zorvane::test::TempDir scratch;
    fs::path root;
    std::mutex env_mutex;
    std::map<std::string, std::string> env;
    ScriptedOperations ops;
    FakeShell shell;
    std::unique_ptr<Dispatcher> dispatcher;
    // Next CallId handed out; tests that dispatch directly take ids from here too, so ids never
    // repeat.
    CallId next_id = 1;
    // Guards opened and resolved_ids, which the hooks fill from job threads.
    std::mutex record_mutex;
    std::vector<std::string> opened;
    std::vector<OptionalText> resolved_ids;
};

// Checks the reply succeeded (printing the raw text if not) and parses its JSON body.
Json value_of(const Reply& r) {
    EXPECT_TRUE(r.ok) << r.json;
    return Json::parse(r.json);
}

// Checks the reply failed and parses its body, which may be a record or a plain JSON string.
Json error_of(const Reply& r) {
    EXPECT_FALSE(r.ok);
    return Json::parse(r.json);
}

// A status record that tells which call made it.
ModStatus status_named(std::string mod_id) {
    ModStatus status;
    status.mod_id = std::move(mod_id);
    return status;
}

// Walks the static command table. It checks that each name is unique, that find_command returns
// that very entry, and that main-thread commands always crash as a plain sentence. The 27 commands
// split into 8 main-thread ones, 3 jobs that crash with a plain reason, and one job that crashes
// with a sentence.
TEST(CommandTable, HoldsEachCommandOnceWithWhereItRunsAndItsCrashForm) {
    std::set<std::string_view> names, quick, plain, sentence_jobs;
    for (const auto& command : command_table()) {
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        if (command.runs_on == RunsOn::main_thread) {
            quick.insert(command.name);
            EXPECT_EQ(command.crash, CrashForm::plain_sentence) << command.name;
        } else if (command.crash == CrashForm::plain_reason) {
            plain.insert(command.name);
        } else if (command.crash == CrashForm::plain_sentence) {
            sentence_jobs.insert(command.name);
        }
        // Pointer equality: lookup must return the table's own entry, not a copy.
        EXPECT_EQ(find_command(command.name), &command);
    }
    EXPECT_EQ(names.size(), 27u);
    EXPECT_EQ(quick, (std::set<std::string_view>{"open_link", "open_folder", "open_your_files", "show_app_folder",
                                                 "show_file", "window_note", "window_text", "window_tour"}));
    EXPECT_EQ(plain, (std::set<std::string_view>{"scripts_aside", "scripts_back", "library_list"}));
    // The one job that answers as the quick commands do: a text, or the failure's sentence.
    EXPECT_EQ(sentence_jobs, (std::set<std::string_view>{"open_plutonium"}));
}

// Case changes, a trailing space, the empty name and a prefix are all rejected. The args are valid
// for status, so only the name can fail, and the answer is the JSON string "Command <name> not
// found".
TEST_F(DispatcherTest, NamesMatchExactly) {
    for (std::string name : {"Status", "status ", "open_Link", "", "statu"}) {
        auto r = run(name, Json{{"online", true}});
        EXPECT_EQ(error_of(r), Json("Command " + name + " not found")) << name;
    }
}

// Argument errors name the command and the first failing key in the order the command reads its
// keys, not the order in the JSON. {"modId":5} alone still reports missing online, because online
// is read first, while {"online":true,"modId":5} reports modId. No operation or resolver call may
// happen for a bad call.
TEST_F(DispatcherTest, ArgumentErrorsNameCommandAndKeyInReadingOrder) {
    std::atomic<int> ran{0};
    // The comma expression counts the call, then returns a default status.
    ops.on_mod_status = [&](const AppContext&, bool) -> Result<ModStatus> { return ++ran, ModStatus{}; };
    ops.on_release_notes_answer = [&](const AppContext&, const OptionalText&, const std::string&) -> Result<Json> {
        return ++ran, Json::object();
    };
    struct Case {
        std::string cmd;
        Json args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"status", Json::object(),
         "invalid args `online` for command `status`: command status missing required key online"},
        {"status",
         {{"online", "true"}},
         "invalid args `online` for command `status`: invalid type: string \"true\", expected a boolean"},
        {"status",
         {{"online", nullptr}},
         "invalid args `online` for command `status`: invalid type: null, expected a boolean"},
        {"status",
         {{"online", true}, {"modId", 5}},
         "invalid args `modId` for command `status`: invalid type: integer `5`, expected a string"},
        {"status",
         {{"modId", 5}},
         "invalid args `online` for command `status`: command status missing required key online"},
        {"run_doctor",
         {{"fix", 1.5}},
         "invalid args `fix` for command `run_doctor`: invalid type: floating point `1.5`, expected a boolean"},
        {"install",
         {{"version", false}},
         "invalid args `version` for command `install`: invalid type: boolean `false`, expected a string"},
        {"release_notes",
         {{"modId", Json::array()}},
         "invalid args `modId` for command `release_notes`: invalid type: sequence, expected a string"},
        {"release_notes", Json::object(),
         "invalid args `version` for command `release_notes`: command release_notes missing required key version"},
        {"guard_call",
         {{"args", 1}},
         "invalid args `verb` for command `guard_call`: command guard_call missing required key verb"},
        {"choose_plutonium",
         {{"path", Json::object()}},
         "invalid args `path` for command `choose_plutonium`: invalid type: map, expected a string"},
        {"window_note",
         {{"what", "views"}, {"ids", "a"}},
         "invalid args `ids` for command `window_note`: invalid type: string \"a\", expected a sequence"},
        {"window_note",
         {{"what", "views"}, {"ids", {"a", 1}}},
         "invalid args `ids` for command `window_note`: invalid type: integer `1`, expected a string"},
        {"window_note",
         {{"ids", 3}},
         "invalid args `what` for command `window_note`: command window_note missing required key what"},
        {"window_text",
         {{"id", "a"}},
         "invalid args `text` for command `window_text`: command window_text missing required key text"},
        {"open_link",
         {{"url", nullptr}},
         "invalid args `url` for command `open_link`: invalid type: null, expected a string"},
        {"show_file", Json::object(),
         "invalid args `path` for command `show_file`: command show_file missing required key path"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(run(c.cmd, c.args)), Json(c.error)) << c.cmd << " " << c.args.dump();
    // Waits out any job that was wrongly started, so a stray run would show in the counter.
    d().wait_idle();
    EXPECT_EQ(ran.load(), 0);
    // The resolver was never reached either, so arguments are read before the mod is resolved.
    EXPECT_TRUE(resolved_ids.empty());
}

// Keys a command does not read are ignored. A null modId reaches the resolver as nullopt, while ""
// stays an empty string; the resolver then maps both to the built-in target.
TEST_F(DispatcherTest, ExtraKeysAreIgnoredAndNullModIdIsNone) {
    ops.on_app_info_report = [](const AppContext&) -> Result<Json> { return Json{{"version", "0.1.0"}}; };
    ops.on_mod_status = [](const AppContext&, bool online) -> Result<ModStatus> {
        return status_named(online ? "online" : "offline");
    };
    EXPECT_EQ(value_of(run("app_info", {{"modId", "x"}})), (Json{{"version", "0.1.0"}}));
    EXPECT_EQ(value_of(run("status", {{"online", false}, {"modId", nullptr}}))["mod_id"], "offline");
    EXPECT_EQ(value_of(run("status", {{"online", true}, {"modId", ""}}))["mod_id"], "online");
    // A missing modId key behaves like null and is recorded as nullopt.
    run("status", {{"online", true}});
    ASSERT_EQ(resolved_ids.size(), 3u);
    EXPECT_EQ(resolved_ids[0], std::nullopt);
    EXPECT_EQ(resolved_ids[1], std::optional<std::string>(""));
    EXPECT_EQ(resolved_ids[2], std::nullopt);
}

// Mod commands add fixed values of their own. launch waits 180 seconds. install waits 2700 seconds
// with no extra paths and keeps a null version ("none") apart from an empty one ("''"). save_logs
// gets no folder.
TEST_F(DispatcherTest, ModCommandsHandTheirOperationsTheFixedParameters) {
    std::vector<std::string> seen;
    std::mutex m;
    auto note = [&](std::string s) {
        std::lock_guard lock(m);
        seen.push_back(std::move(s));
    };
    ops.on_play_mod = [&](const AppContext&, std::chrono::seconds wait, const ProgressFn&) -> Result<PlayOutcome> {
        note("play " + std::to_string(wait.count()));
        return PlayOutcome{};
    };
    ops.on_install_or_wait = [&](const AppContext&, const OptionalText& v, const std::vector<fs::path>& extra,
                                 std::chrono::seconds wait, const OpenSiteFn& open_site,
                                 const ProgressFn&) -> Result<InstallOutcome> {
        note("install " + (v ? "'" + *v + "'" : std::string("none")) + " " + std::to_string(extra.size()) + " " +
             std::to_string(wait.count()));
        // Calls the dispatcher's open-site callback, which goes through the fixture's link opener.
        open_site();
        return InstallOutcome{};
    };
    ops.on_save_logs_zip = [&](const AppContext&, const std::optional<fs::path>& folder,
                               const ProgressFn&) -> Result<SaveLogsOutcome> {
        note(std::string("logs ") + (folder ? "folder" : "none"));
        return SaveLogsOutcome{};
    };
    run("launch");
    run("install", {{"version", nullptr}});
    run("install", {{"version", ""}});
    run("save_logs", {{"modId", "ruel"}});
    // The order matches the call order because each run waits for its answer.
    EXPECT_EQ(seen, (std::vector<std::string>{"play 180", "install none 0 2700", "install '' 0 2700", "logs none"}));
    // The install's open-site callback goes to the game client's site through the link opener.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://plutonium.pw/", "https://plutonium.pw/"}));
}

// Commands whose mod resolves to an Elsewhere target go to on_answer_for_owner as owner, verb, id
// and args, and the built-in doctor never runs. Verbs can differ from command names: launch
// becomes play, stop_launch becomes stop-waiting, run_doctor becomes doctor and save_logs becomes
// logs. Commands without arguments pass null, and install always passes a version key, null when
// absent.
TEST_F(DispatcherTest, EntriesOutsideTheCatalogAnswerThroughTheirOwner) {
    std::vector<std::string> calls;
    ops.on_answer_for_owner = [&](const std::string& owner, const std::string& verb, const std::string& id,
                                  Json args) -> Result<Json> {
        calls.push_back(owner + " " + verb + " " + id + " " + args.dump());
        // remove fails here, to show that an owner's error comes back unchanged as the answer.
        if (verb == "remove") return std::unexpected(AppError{"not_supported", "none", "", true, nullptr});
        return Json{{"from", verb}};
    };
    ops.on_run_doctor_report = [](const AppContext&, bool, const ProgressFn&) -> Result<DoctorReport> {
        ADD_FAILURE() << "the doctor ran for a stand-in entry";
        return DoctorReport{};
    };
    struct Case {
        std::string cmd;
        Json args;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"status", {{"online", true}}, "standin status stand {\"online\":true}"},
        {"run_doctor", {{"fix", false}}, "standin doctor stand {\"fix\":false}"},
        {"launch", Json::object(), "standin play stand null"},
        {"stop_launch", Json::object(), "standin stop-waiting stand null"},
        {"install", Json::object(), "standin install stand {\"version\":null}"},
        {"install", {{"version", "0.2"}}, "standin install stand {\"version\":\"0.2\"}"},
        {"save_logs", Json::object(), "standin logs stand null"},
    };
    for (const auto& c : cases) {
        Json args = c.args;
        // modId is used up by resolution: the forwarded args in each expected string no longer
        // hold it.
        args["modId"] = "stand";
        calls.clear();
        auto r = run(c.cmd, args);
        EXPECT_TRUE(r.ok) << c.cmd;
        ASSERT_EQ(calls.size(), 1u) << c.cmd;
        EXPECT_EQ(calls[0], c.call);
    }
    auto removed = run("remove", {{"modId", "stand"}});
    // An empty fix and null details are left out of the record, unlike the full record in the next
    // test.
    EXPECT_EQ(error_of(removed), (Json{{"code", "not_supported"}, {"message", "none"}, {"refused", true}}));
    EXPECT_TRUE(shell.order().size() == cases.size() + 1);  // answers only: no progress for stand-in entries

    // An unknown id fails at resolution and answers the resolver's error record.
    auto unknown = run("run_doctor", {{"fix", true}, {"modId", "nope"}});
    EXPECT_EQ(error_of(unknown)["code"], "no_such_mod");
}

// When every field is set, the error record carries all five, with details nested as given.
TEST_F(DispatcherTest, ErrorRecordsKeepEveryField) {
    ops.on_remove_mod = [](const AppContext&) -> Result<RemoveOutcome> {
        return std::unexpected(AppError{"busy", "Busy.", "Wait.", true, Json{{"cause", "x"}}});
    };
    EXPECT_EQ(error_of(run("remove")), (Json{{"code", "busy"},
                                             {"message", "Busy."},
                                             {"fix", "Wait."},
                                             {"refused", true},
                                             {"details", {{"cause", "x"}}}}));
}

// A fresh ScriptedOperations drops every hook, the fixture's resolver and link opener included,
// and this happens before d() copies it. Record-form commands answer code not_available with a
// sentence naming the feature. The plain-text commands answer only a JSON string.
TEST_F(DispatcherTest, FailedOperationsAnswerRecordsOrPlainText) {
    ops = ScriptedOperations();
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{{"status", {{"online", false}}},
                                                                             {"releases", Json::object()},
                                                                             {"app_update", Json::object()},
                                                                             {"guard_call", {{"verb", "scan"}}},
                                                                             {"choose_plutonium", Json::object()}}) {
        auto e = error_of(run(cmd, args));
        EXPECT_EQ(e["code"], "not_available") << cmd;
        EXPECT_TRUE(e["message"].get<std::string>().ends_with(" isn't available yet in this version of the app.")) << e;
    }
    // The plain-text commands answer the message alone.
    EXPECT_TRUE(error_of(run("scripts_aside")).is_string());
    EXPECT_TRUE(error_of(run("library_list")).is_string());
    EXPECT_TRUE(error_of(run("open_plutonium")).is_string());
}

// library_list answers the array itself. scripts_aside's failure answers its message alone as a
// string. scripts_back's count of 2^64−1 must appear digit for digit, so the full 64-bit range is
// written as an exact integer.
TEST_F(DispatcherTest, PlainAnswersOfScriptsAndLibrary) {
    ops.on_library_entries = [](const AppContext&) -> Result<std::vector<Entry>> {
        Entry entry;
        entry.id = "ruel";
        return std::vector<Entry>{entry};
    };
    ops.on_set_scripts_aside = [](const AppContext&) -> Result<std::uint64_t> {
        return std::unexpected(
            AppError{"game_running", "Close Black Ops II first, then try again.", "", false, nullptr});
    };
    ops.on_put_scripts_back = [](const AppContext&) -> Result<std::uint64_t> { return 18446744073709551615ull; };

    auto list = run("library_list");
    EXPECT_TRUE(list.ok);
    const Json array = value_of(list);  // the array itself, not a string holding it
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0]["id"], "ruel");
    EXPECT_EQ(error_of(run("scripts_aside")), Json("Close Black Ops II first, then try again."));
    auto back = run("scripts_back");
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.json, "18446744073709551615");
}

// guard_call forwards to the "guard" area with its verb. A missing args key and a null one both
// arrive as null; any other value, an object or a number, passes through unchanged.
TEST_F(DispatcherTest, GuardCallHandsArgsOnAndNoneAsNull) {
    std::vector<std::string> calls;
    ops.on_area_call = [&](const std::string& area, const std::string& verb, Json args) -> Result<Json> {
        calls.push_back(area + " " + verb + " " + args.dump());
        return Json(true);
    };
    run("guard_call", {{"verb", "scan"}});
    run("guard_call", {{"verb", "scan"}, {"args", nullptr}});
    run("guard_call", {{"verb", "scan"}, {"args", Json::object()}});
    run("guard_call", {{"verb", "nerk-out"}, {"args", 7}});
    EXPECT_EQ(calls,
              (std::vector<std::string>{"guard scan null", "guard scan null", "guard scan {}", "guard nerk-out 7"}));
}

// The first status call panics, and later calls succeed. The crashed answer is a two-key record
// whose message wraps the task's panic text. The shell gets exactly one fatal notice giving the
// panic location in this file, the message and the log path. The log file also records the fatal
// line, and the dispatcher keeps serving calls.
TEST_F(DispatcherTest, PanickingJobAnswersCrashedAndTheNextCallWorks) {
    std::atomic<int> calls{0};
    ops.on_mod_status = [&](const AppContext&, bool) -> Result<ModStatus> {
        if (calls++ == 0) panic("boom");
        return status_named("fine");
    };
    auto crashed = error_of(run("status", {{"online", false}}));
    // Exactly code and message: a crash record has no fix, refused or details.
    ASSERT_EQ(crashed.size(), 2u) << crashed;
    EXPECT_EQ(crashed["code"], "crashed");
    const std::string message = crashed["message"];
    EXPECT_TRUE(message.starts_with("That stopped unexpectedly (task ")) << message;
    EXPECT_TRUE(message.ends_with(" panicked with message \"boom\").")) << message;

    auto fatals = shell.fatals();
    ASSERT_EQ(fatals.size(), 1u);
    EXPECT_TRUE(fatals[0].starts_with("Zorvane|Something went wrong and the app has to close: panicked at "))
        << fatals[0];
    EXPECT_NE(fatals[0].find("dispatcher_test.cpp:"), std::string::npos);
    // The notice ends by pointing at log.txt under the RUEL_APP_HOME set in SetUp.
    EXPECT_TRUE(fatals[0].ends_with(":\nboom\n\nThe app's log is in " + (root / "app" / "log.txt").string() + "."));
    EXPECT_NE(log_text().find("fatal: Something went wrong"), std::string::npos);

    EXPECT_EQ(value_of(run("status", {{"online", false}}))["mod_id"], "fine");
}

// Reading a job command's arguments copies them, which can fail (a huge text and no memory left):
// the call is answered as a panicked job, and the next call works.
TEST_F(DispatcherTest, ArgumentReadThatThrowsIsAnsweredAsACrash) {
    ops.on_release_notes_answer = [](const AppContext&, const OptionalText&,
                                     const std::string& version) -> Result<Json> { return Json(version); };
    // 1 MiB of text. no_memory is scoped around call() only, so the copy made while reading
    // arguments throws, while the later wait and the follow-up run allocate normally.
    constexpr std::size_t huge = 1 << 20;
    Json args = {{"version", std::string(huge, 'x')}};
    CallId id = 0;
    {
        test::FailingLargeAllocations no_memory(huge);
        id = call("release_notes", std::move(args));
    }
    // The answer still arrives asynchronously, through the same path as a panicking job.
    auto crashed = error_of(shell.wait_answer(id));
    EXPECT_EQ(crashed["code"], "crashed");
    const std::string message = crashed["message"];
    EXPECT_TRUE(message.starts_with("That stopped unexpectedly (task ")) << message;
    // The caught exception's what() becomes the panic message.
    EXPECT_TRUE(message.ends_with(" panicked with message \"std::bad_alloc\").")) << message;
    EXPECT_EQ(shell.fatals().size(), 1u);
    EXPECT_EQ(value_of(run("release_notes", {{"version", "1.0.0"}})), "1.0.0");
}

// Commands with the plain_reason crash form answer only the bare "task … panicked with message …"
// string, without the sentence wrapper, and any quotes in the reason are escaped. A thrown value
// that is not an exception, here the int 42, leaves no message, so the text ends in " panicked".
TEST_F(DispatcherTest, PanicsOfThePlainTextCommandsAnswerTheReasonAlone) {
    ops.on_put_scripts_back = [](const AppContext&) -> Result<std::uint64_t> { throw std::runtime_error("bad \"x\""); };
    ops.on_library_entries = [](const AppContext&) -> Result<std::vector<Entry>> { throw 42; };
    auto back = error_of(run("scripts_back"));
    ASSERT_TRUE(back.is_string());
    EXPECT_TRUE(back.get<std::string>().starts_with("task ")) << back;
    EXPECT_TRUE(back.get<std::string>().ends_with(" panicked with message \"bad \\\"x\\\"\"")) << back;
    auto list = error_of(run("library_list"));
    ASSERT_TRUE(list.is_string());
    EXPECT_TRUE(list.get<std::string>().ends_with(" panicked")) << list;
}

// A quick command runs inside dispatch on the calling thread. Its panic is answered before
// dispatch returns, as the sentence "That stopped unexpectedly (panicked at
// <location>:\n<message>).", and it raises one fatal notice.
TEST_F(DispatcherTest, PanickingQuickCommandIsAnsweredOnTheMainThread) {
    ops.on_show_in_explorer = [](const std::string&, const ShowFileFn&) -> Result<void> { panic("no file"); };
    const CallId id = next_id++;
    ASSERT_TRUE(d().dispatch(shell, id, "show_file", Json{{"path", "/x"}}));
    // Checked right after dispatch returns: the answer is already recorded and nothing else is.
    EXPECT_EQ(shell.order(), std::vector<std::string>{"answer " + std::to_string(id)}) << "before dispatch returned";
    auto e = error_of(shell.wait_answer(id));
    ASSERT_TRUE(e.is_string());
    EXPECT_TRUE(e.get<std::string>().starts_with("That stopped unexpectedly (panicked at ")) << e;
    EXPECT_TRUE(e.get<std::string>().ends_with(":\nno file).")) << e;
    EXPECT_EQ(shell.fatals().size(), 1u);

    // Opening Plutonium answers like a quick command, from its job.
    ops.on_open_plutonium = [](const AppContext&, const ClipboardFn&) -> Result<OptionalText> { panic("no game"); };
    // Resetting makes the next d() build a dispatcher from ops with the new open_plutonium hook.
    dispatcher.reset();
    e = error_of(run("open_plutonium"));
    ASSERT_TRUE(e.is_string());
    EXPECT_TRUE(e.get<std::string>().starts_with("That stopped unexpectedly (panicked at ")) << e;
    EXPECT_TRUE(e.get<std::string>().ends_with(":\nno game).")) << e;
}

// Opening Plutonium watches Wine until it runs the launcher, which may take seconds: the main thread
// goes on with the next call meanwhile, and the clipboard is still reached from the job.
TEST_F(DispatcherTest, OpenPlutoniumLeavesTheMainThreadFree) {
    std::atomic<bool> go = false;
    ops.on_open_plutonium = [&](const AppContext&, const ClipboardFn& copy) -> Result<OptionalText> {
        // The clipboard callback is called from the job's thread and must still reach the shell.
        copy("/games/bo2");
        // Bounded, so the test ends (and fails) even where the main thread waits for this.
        for (int i = 0; i < 1000 && !go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return OptionalText("Copied.");
    };
    // open_plutonium starts as a job and blocks in its loop, and window_tour is a quick command
    // sent right after it.
    const CallId open = call("open_plutonium");
    const CallId tour = call("window_tour");
    // The tour answer arrives while the job is still held, since go is set only afterwards.
    shell.wait_answer(tour);
    go = true;
    EXPECT_EQ(value_of(shell.wait_answer(open)), "Copied.");
    const auto order = shell.order();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "answer " + std::to_string(tour)) << "the main thread answered on while Plutonium started";
    EXPECT_EQ(shell.clipboard(), std::vector<std::string>{"/games/bo2"});
}

TEST_F(DispatcherTest, AnswerThatCannotBeWrittenIsTheJsonError) {
    // The byte 0xff cannot occur in valid UTF-8, so writing this status as JSON fails.
    ops.on_mod_status = [](const AppContext&, bool) -> Result<ModStatus> { return status_named("a\xff"); };
    auto e = error_of(run("status", {{"online", false}}));
    // A failed write becomes an error record with code json and a non-empty message, not a crash.
    EXPECT_EQ(e["code"], "json");
    EXPECT_FALSE(e["message"].get<std::string>().empty());
}

// A latch of 2 needs both jobs inside on_mod_status at once. If jobs ran one after another, the
// first would never pass arrive_and_wait.
TEST_F(DispatcherTest, TwoJobsRunAtOnce) {
    std::latch both(2);
    ops.on_mod_status = [&](const AppContext&, bool online) -> Result<ModStatus> {
        both.arrive_and_wait();  // only returns once the other job runs too
        return status_named(online ? "online" : "offline");
    };
    const CallId a = call("status", {{"online", true}});
    const CallId b = call("status", {{"online", false}});
    EXPECT_EQ(value_of(shell.wait_answer(a))["mod_id"], "online");
    EXPECT_EQ(value_of(shell.wait_answer(b))["mod_id"], "offline");
}

// Each progress report becomes a "ruel-progress" event with stage, text, done and total; "doing"
// is added only when set. Both events come before the job's answer.
TEST_F(DispatcherTest, ProgressArrivesBeforeItsJobsAnswer) {
    ops.on_run_doctor_report = [](const AppContext&, bool, const ProgressFn& progress) -> Result<DoctorReport> {
        progress(Progress{"check", "one", 1, 2, std::nullopt});
        progress(Progress{"check", "two", 2, 2, std::string("x")});
        return DoctorReport{};
    };
    const CallId id = call("run_doctor", {{"fix", true}});
    shell.wait_answer(id);
    EXPECT_EQ(shell.order(), (std::vector<std::string>{
                                 R"(ruel-progress {"stage":"check","text":"one","done":1,"total":2})",
                                 R"(ruel-progress {"stage":"check","text":"two","done":2,"total":2,"doing":"x"})",
                                 "answer " + std::to_string(id)}));
}

// Gives real time for now and steady_now, but sleep_for only records the length and returns at
// once, so the update's delay is checked without waiting. The mutex is there because sleeps come
// from job threads.
class RecordingClock final : public platform::Clock {
public:
    std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point steady_now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds d) override {
        std::lock_guard lock(mutex);
        slept.push_back(d);
    }
    std::vector<std::chrono::milliseconds> sleeps() {
        std::lock_guard lock(mutex);
        return slept;
    }
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> slept;
};

// Failed updates neither sleep nor end the app. A successful one answers its result, then makes
// one recorded 2500 ms sleep and exits with code 0.
TEST_F(DispatcherTest, SuccessfulUpdateEndsTheAppAfterTwoAndAHalfSeconds) {
    RecordingClock clock;
    platform::set_clock(&clock);
    // Atomic because the update job reads it on another thread.
    std::atomic<bool> fail{true};
    ops.on_run_app_update = [&](const AppContext&, const ProgressFn& progress) -> Result<Json> {
        progress(Progress{"download", "d", 0, 0, std::nullopt});
        if (fail) return std::unexpected(AppError{"newest", "Nothing newer.", "", true, nullptr});
        return Json{{"to", "0.2.0"}};
    };
    EXPECT_EQ(error_of(run("app_update"))["code"], "newest");
    EXPECT_EQ(error_of(run("app_update"))["code"], "newest");
    // Lets every started job finish before checking that nothing slept or exited.
    d().wait_idle();
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_TRUE(shell.exits().empty());

    fail = false;
    EXPECT_EQ(value_of(run("app_update")), (Json{{"to", "0.2.0"}}));
    EXPECT_EQ(shell.wait_exit(), 0);
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2500)}));
}

// choose_plutonium passes the path on without checking it. A missing key and null both arrive as
// nullopt. "" arrives as an empty string, and the operation, not the dispatcher, rejects it with
// not_full_path.
TEST_F(DispatcherTest, ChoosePlutoniumHandsThePathOnAsGiven) {
    std::vector<OptionalText> given;
    ops.on_choose_plutonium_core = [&](const AppContext&, const OptionalText& folder) -> Result<Json> {
        given.push_back(folder);
        if (folder && folder->empty())
            return std::unexpected(AppError{"not_full_path", "Not a full path.", "Fix.", true, nullptr});
        return Json{{"app_home", "x"}};
    };
    EXPECT_TRUE(run("choose_plutonium").ok);
    EXPECT_TRUE(run("choose_plutonium", {{"path", nullptr}}).ok);
    EXPECT_EQ(error_of(run("choose_plutonium", {{"path", ""}}))["code"], "not_full_path");
    EXPECT_EQ(given, (std::vector<OptionalText>{std::nullopt, std::nullopt, std::string()}));
}

}  // namespace
}  // namespace zorvane::shell
