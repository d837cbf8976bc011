// The command host as the page tests use it: JSON lines in, JSON lines out, over the real
// dispatcher and the program's own operations.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/hosts.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "modfiles/installed.hpp"
#include "support/http_server.hpp"
#include "support/fake_folders.hpp"
#include "support/guard_folders.hpp"
#include "support/mod_folder.hpp"
#include "support/release_site.hpp"
#include "support/sanitizer_report.hpp"
#include "support/tls_server.hpp"

namespace {

namespace fs = std::filesystem;

struct HostRun {
    int exit_code = -1;
    std::string out;
    std::map<std::uint64_t, zorvane::Json> answers;  // by call id
};

// Runs the command host with the switches over the calls (one per line), its app and Plutonium
// folders in `dir`, and the search for Black Ops II kept inside `dir` too.
HostRun run_host(const fs::path& dir, const std::string& switches, const std::string& calls) {
    {
        std::ofstream in(dir / "calls.txt");
        in << calls;
    }
    const fs::path host = fs::read_symlink("/proc/self/exe").parent_path() / "command_host";
    const std::string command =
        "env -u ZORVANE_STANDIN -u ZORVANE_WINDOW_TOUR -u ZORVANE_TEST_ANY_GAME RUEL_APP_HOME='" +
        (dir / "app").string() + "' RUEL_PLUTONIUM_ROOT='" + (dir / "pluto").string() + "' LOCALAPPDATA='" +
        (dir / "local").string() + "' ZORVANE_BO2_SEARCH='" + (dir / "steam").string() + "' '" + host.string() + "' " +
        switches + " < '" + (dir / "calls.txt").string() + "' 2>&1";
    HostRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    EXPECT_EQ(zorvane::test::sanitizer_report(run.out), "") << run.out.substr(0, 4000);
    std::size_t start = 0;
    while (start < run.out.size()) {
        std::size_t end = run.out.find('\n', start);
        if (end == std::string::npos) end = run.out.size();
        auto line = zorvane::parse_json_text(std::string_view(run.out).substr(start, end - start));
        if (line && line->contains("id") && (*line)["id"].is_number_unsigned())
            run.answers[(*line)["id"].get<std::uint64_t>()] = *line;
        start = end + 1;
    }
    return run;
}

TEST(CommandHost, AnswersEachCallOnItsOwnLine) {
    const zorvane::test::TempDir scratch;
    const fs::path dir = scratch.path();
    {
        std::ofstream in(dir / "calls.txt");
        in << R"({"id": 1, "cmd": "Status", "args": {}})"
              "\n"
           << R"({"id": 2, "cmd": "status", "args": {"online": "yes"}})"
              "\n"
           << R"({"id": 3, "cmd": "library_list"})"
              "\n"
           << R"({"id": 4, "cmd": "window_tour", "args": {}})"
              "\n"
           << R"({"id": 5, "cmd": "releases", "args": {"modId": "nope"}})"
              "\n"
           << R"({"id": 6, "cmd": "app_started", "args": {}})"
              "\n";
    }
    const fs::path host = fs::read_symlink("/proc/self/exe").parent_path() / "command_host";
    const std::string command = "env -u ZORVANE_STANDIN -u ZORVANE_WINDOW_TOUR RUEL_APP_HOME='" +
                                (dir / "app").string() + "' RUEL_PLUTONIUM_ROOT='" + (dir / "pluto").string() + "' '" +
                                host.string() + "' < '" + (dir / "calls.txt").string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::map<std::uint64_t, zorvane::Json> answers;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        auto line = zorvane::parse_json_text(std::string_view(out).substr(start, end - start));
        ASSERT_TRUE(line.has_value()) << out;
        answers[(*line)["id"].get<std::uint64_t>()] = *line;
        start = end + 1;
    }
    ASSERT_EQ(answers.size(), 6u) << out;
    EXPECT_EQ(answers[1].dump(), R"({"id":1,"ok":false,"error":"Command Status not found"})");
    EXPECT_EQ(answers[2]["error"],
              "invalid args `online` for command `status`: invalid type: string \"yes\", expected a boolean");
    const auto& list = answers[3]["value"];
    ASSERT_TRUE(list.is_array()) << answers[3];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], "ruel");
    EXPECT_EQ(list[0]["modes"], zorvane::Json::array({"online"}));
    EXPECT_EQ(answers[4].dump(), R"({"id":4,"ok":true,"value":false})");
    EXPECT_EQ(answers[5]["error"]["code"], "no_such_mod");
    // A plain start with no update planned has nothing to report.
    EXPECT_EQ(answers[6].dump(), R"({"id":6,"ok":true,"value":{}})");
}

// A line the host can't take as a call is answered with an error line, and the host reads on: every
// later call is still answered and the host ends as usual. Arguments as deep as the program's reader
// takes still reach the command.
TEST(CommandHost, LinesThatAreNoCallAreAnsweredAndTheHostGoesOn) {
    const zorvane::test::TempDir scratch;
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::vector<std::pair<std::string, std::string>> cases = {
        // line, the host's line for it
        {R"({"id": "seven", "cmd": "window_tour", "args": {}})",
         R"({"id":"seven","ok":false,"error":"the call's \"id\" is not a whole number"})"},
        {R"({"id": -4, "cmd": "window_tour"})",
         R"({"id":-4,"ok":false,"error":"the call's \"id\" is not a whole number"})"},
        {R"({"id": 3, "cmd": ["window_tour"]})", R"({"id":3,"ok":false,"error":"the call's \"cmd\" is not a text"})"},
        {R"(["window_tour"])", R"({"bad_input":"a call is a JSON object"})"},
        {R"({"id": 5, "cmd": "window_tour", "args": )" + nested(100'000) + "}",
         R"({"bad_input":"recursion limit exceeded at line 1 column 167"})"},
        {R"({"id": 6, "cmd": "window_tour", "args": {}})", R"({"id":6,"ok":true,"value":false})"},
    };
    std::string calls;
    for (const auto& [line, out] : cases) calls += line + "\n";
    // The call object and "args" are two levels; the value of "online" takes the other 125.
    calls += R"({"id": 7, "cmd": "status", "args": {"online": )" + nested(125) + "}}\n";
    auto run = run_host(scratch.path(), "", calls);
    EXPECT_EQ(run.exit_code, 0) << run.out.substr(0, 2000);
    for (const auto& [line, out] : cases)
        EXPECT_NE(run.out.find(out + "\n"), std::string::npos) << out << "\n" << run.out.substr(0, 2000);
    EXPECT_EQ(run.answers[7]["ok"], false) << run.out.substr(0, 2000);
    EXPECT_TRUE(run.answers[7]["error"].get<std::string>().starts_with("invalid args `online` for command `status`"))
        << run.answers[7];
}

// The host reaches a maker's file host on this machine through its switches: remove reads the
// installed version's release record from there, so a release file the installed record doesn't list
// still counts as the mod's own and goes.
TEST(CommandHost, NetworkSwitchesReachALoopbackFileHost) {
    const zorvane::test::TempDir scratch;
    const fs::path dir = scratch.path();
    zorvane::test::HttpTestServer server(zorvane::test::fixed_hosts_certificate());
    const std::vector<zorvane::test::ReleaseFile> files = {
        {"mod.json", R"({"name":"Embra of the Wakent","version":"1.0.0"})"}, {"mod.ff", "fastfile"}};
    server.body("/t6/ruel-1.0.0/release.json", *zorvane::rec::to_compact(zorvane::test::release_record(files)));
    const fs::path mod = dir / "pluto/storage/t6/mods" / std::string(zorvane::test::test_slot);
    for (const auto& f : files) zorvane::test::write_text(mod / f.path, f.content);
    zorvane::test::write_text(dir / "pluto/bin/plutonium-launcher-win32.exe", "MZ");
    zorvane::test::write_text(dir / "ca.pem", zorvane::test::fixed_hosts_certificate().cert_pem);

    const std::string switches = "--connect " + std::string(zorvane::hosts::file_host) + "=" +
                                 std::to_string(server.port()) + " --trust '" + (dir / "ca.pem").string() + "'";
    auto run = run_host(dir, switches,
                        R"({"id": 1, "cmd": "remove", "args": {}})"
                        "\n");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    ASSERT_TRUE(run.answers.contains(1)) << run.out;
    const auto& answer = run.answers[1];
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["value"]["removed"], true);
    EXPECT_EQ(answer["value"]["version"], "1.0.0");
    EXPECT_EQ(answer["value"]["kept"], zorvane::Json::array()) << "mod.ff is the release's own";
    EXPECT_FALSE(fs::exists(mod));
    ASSERT_EQ(server.log().size(), 1u);
    EXPECT_EQ(server.log()[0].path, "/t6/ruel-1.0.0/release.json");

    // Stop waiting with nothing waiting answers at once.
    run = run_host(dir, switches,
                   R"({"id": 2, "cmd": "stop_launch", "args": {}})"
                   "\n");
    EXPECT_EQ(run.answers[2]["value"],
              zorvane::Json::parse(
                  R"({"stopped":false,"message":"Nothing is waiting to start: Plutonium starts as it always does."})"))
        << run.out;

    for (const std::string& bad :
         std::vector<std::string>{"--connect files.zorvane.ai", "--connect files.zorvane.ai=http", "--connect a/b=1",
                                  "--trust '" + (dir / "missing.pem").string() + "'", "--proxy x"}) {
        run = run_host(dir, bad, "");
        EXPECT_EQ(run.exit_code, 2) << bad;
        EXPECT_NE(run.out.find("usage: command_host"), std::string::npos) << run.out;
    }
}

// This app's commands answer through the program's own code: the information, the folder choice
// and showing a file.
TEST(CommandHost, AppInfoChoiceAndShowingAFile) {
    const zorvane::test::TempDir scratch;
    const fs::path dir = scratch.path();
    const fs::path chosen = dir / "games" / "Plutonium";
    zorvane::test::write_text(chosen / "bin/plutonium-launcher-win32.exe", "MZ");
    zorvane::test::write_text(dir / "logs.zip", "zip");
    const zorvane::Json choose = {{"id", 2}, {"cmd", "choose_plutonium"}, {"args", {{"path", chosen.string()}}}};
    const zorvane::Json show = {{"id", 3}, {"cmd", "show_file"}, {"args", {{"path", (dir / "logs.zip").string()}}}};
    const zorvane::Json show_folder = {{"id", 4}, {"cmd", "show_file"}, {"args", {{"path", dir.string()}}}};
    auto run = run_host(dir, "",
                        R"({"id": 1, "cmd": "app_info", "args": {}})"
                        "\n" +
                            choose.dump() + "\n" + show.dump() + "\n" + show_folder.dump() + "\n");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    const auto& info = run.answers[1]["value"];
    EXPECT_EQ(info["plutonium"]["using"], (dir / "pluto").string()) << run.out;
    EXPECT_EQ(info["plutonium"]["how"], "given");
    EXPECT_EQ(info["app_home"], (dir / "app").string());
    const auto& after = run.answers[2]["value"];
    EXPECT_EQ(after["plutonium"]["chosen"], chosen.string()) << run.out;
    EXPECT_EQ(after["plutonium"]["using"], (dir / "pluto").string()) << "the folder the environment names stays";
    EXPECT_EQ(run.answers[3]["value"], nullptr) << run.out;
    EXPECT_NE(run.out.find(zorvane::Json{{"show", (dir / "logs.zip").string()}}.dump()), std::string::npos) << run.out;
    EXPECT_EQ(run.answers[4]["error"], "That file isn't there any more.") << run.out;

    run = run_host(dir, "",
                   R"({"id": 5, "cmd": "choose_plutonium", "args": {"path": null}})"
                   "\n");
    EXPECT_EQ(run.answers[5]["value"]["plutonium"]["chosen"], nullptr) << run.out;
}

// status answers through the program's own operation: offline from the disk alone, online from the
// maker's site on this machine (the download page names the newest version, the file host its record).
TEST(CommandHost, StatusOfflineAndOnline) {
    const zorvane::test::TempDir scratch;
    const fs::path dir = scratch.path();
    zorvane::test::HttpTestServer server(zorvane::test::fixed_hosts_certificate());
    const std::vector<zorvane::test::ReleaseFile> files = {
        {"mod.json", R"({"name":"Embra of the Wakent","version":"1.0.0"})"}, {"mod.ff", "fastfile"}};
    const fs::path mod = dir / "pluto/storage/t6/mods" / std::string(zorvane::test::test_slot);
    for (const auto& f : files) zorvane::test::write_text(mod / f.path, f.content);
    zorvane::test::write_text(dir / "pluto/bin/plutonium-launcher-win32.exe", "MZ");
    zorvane::test::write_text(dir / "ca.pem", zorvane::test::fixed_hosts_certificate().cert_pem);
    server.redirect("/ruel/download", "/ruel/download/ruel-1.1.0.zip");
    zorvane::Record newest = zorvane::test::release_record(
        {{"mod.json", R"({"name":"Embra of the Wakent","version":"1.1.0"})"}, {"mod.ff", "fastfile 1.1"}}, "1.1.0");
    newest.changelog.summary = "A new map";
    server.body("/t6/ruel-1.1.0/release.json", *zorvane::rec::to_compact(newest));

    const std::string switches = "--connect " + std::string(zorvane::hosts::maker_site) + "=" +
                                 std::to_string(server.port()) + " --connect " +
                                 std::string(zorvane::hosts::file_host) + "=" + std::to_string(server.port()) +
                                 " --trust '" + (dir / "ca.pem").string() + "'";
    auto run = run_host(dir, switches,
                        R"({"id": 1, "cmd": "status", "args": {"online": false}})"
                        "\n"
                        R"({"id": 2, "cmd": "status", "args": {"online": true, "modId": null}})"
                        "\n");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    ASSERT_TRUE(run.answers.contains(1) && run.answers.contains(2)) << run.out;

    const auto& offline = run.answers[1];
    ASSERT_EQ(offline["ok"], true) << offline;
    const auto& card = offline["value"];
    EXPECT_EQ(card.begin().key(), "plutonium");
    EXPECT_EQ(card["installed"], "1.0.0");
    EXPECT_TRUE(card["latest"].is_null());
    EXPECT_EQ(card["update_available"], false);
    EXPECT_EQ(card["state_line"], "Version 1.0.0, the newest.");
    EXPECT_EQ(card["actions"][0]["id"], "play");
    EXPECT_FALSE(card.contains("files_check")) << "no installed record and no release to check against";

    const auto& online = run.answers[2];
    ASSERT_EQ(online["ok"], true) << online;
    const auto& fresh = online["value"];
    EXPECT_EQ(fresh["latest"], "1.1.0");
    EXPECT_EQ(fresh["latest_summary"], "A new map");
    EXPECT_EQ(fresh["update_available"], true);
    EXPECT_EQ(fresh["state_line"], "Version 1.0.0 is installed; 1.1.0 is out.");
    EXPECT_EQ(fresh["actions"][0]["id"], "update");
    EXPECT_EQ(fresh["actions"][0]["label"], "Update to 1.1.0");
    std::vector<std::string> keys;
    for (auto it = fresh.begin(); it != fresh.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys.back(), "note");
    // Without an installed record the old mod.ff, smaller than the new one, can't be told from a file of the player's.
    EXPECT_EQ(fresh["your_files"], zorvane::Json::array({"mod.ff"}));
    EXPECT_EQ(fresh["your_files_changed"], zorvane::Json::array({"mod.ff"}));
    EXPECT_EQ(fresh["your_files_whole"], false) << "mod.json was taken for the release's by its size";
    EXPECT_EQ(keys.size(), 29u) << "27 keys, your_files and your_files_changed";
    EXPECT_EQ(server.log().size(), 3u) << "the download page and two release records";
}

// The command host as a window uses it: calls sent one at a time while it runs, each answer and
// event read as it comes. The host's environment is only what is given, plus its folders in `dir`.
class HostSession {
public:
    HostSession(const fs::path& dir, std::vector<std::string> env, const std::vector<std::string>& switches) {
        const fs::path host = fs::read_symlink("/proc/self/exe").parent_path() / "command_host";
        env.push_back("RUEL_APP_HOME=" + (dir / "app").string());
        env.push_back("ZORVANE_BO2_SEARCH=" + (dir / "steam").string());
        std::vector<std::string> args = {"/usr/bin/env", "-i"};
        args.insert(args.end(), env.begin(), env.end());
        args.push_back(host.string());
        args.insert(args.end(), switches.begin(), switches.end());

        int to_host[2], from_host[2];
        if (::pipe(to_host) != 0 || ::pipe(from_host) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to_host[0], 0);
            ::dup2(from_host[1], 1);
            ::dup2(from_host[1], 2);
            ::close(to_host[1]);
            ::close(from_host[0]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(to_host[0]);
        ::close(from_host[1]);
        in_ = ::fdopen(to_host[1], "w");
        out_ = ::fdopen(from_host[0], "r");
    }
    // A session a failed check left running is ended rather than waited for.
    ~HostSession() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        finish();
    }

    void send(const zorvane::Json& call) {
        const std::string line = call.dump() + "\n";
        std::fputs(line.c_str(), in_);
        std::fflush(in_);
    }
    // Reads the host's lines until one matches; none when its output ends first.
    std::optional<zorvane::Json> read_until(const std::function<bool(const zorvane::Json&)>& match) {
        for (auto& seen : lines) {
            if (!seen.second && match(seen.first)) {
                seen.second = true;
                return seen.first;
            }
        }
        char* buffer = nullptr;
        std::size_t size = 0;
        std::optional<zorvane::Json> found;
        while (!found && ::getline(&buffer, &size, out_) > 0) {
            auto line = zorvane::parse_json_text(buffer);
            if (!line) line = zorvane::Json{{"text", std::string(buffer)}};
            const bool matched = match(*line);
            lines.emplace_back(*line, matched);
            if (matched) found = *line;
        }
        std::free(buffer);
        return found;
    }
    // The answer to call `id`.
    zorvane::Json answer(std::uint64_t id) {
        auto line = read_until([id](const zorvane::Json& l) { return l.contains("id") && l["id"] == id; });
        return line.value_or(zorvane::Json{{"missing", id}, {"output", transcript()}});
    }
    zorvane::Json call(std::uint64_t id, const std::string& cmd, zorvane::Json args = zorvane::Json::object()) {
        send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
        return answer(id);
    }
    std::string transcript() const {
        std::string text;
        for (const auto& l : lines) text += l.first.dump() + "\n";
        return text;
    }
    // Ends the input, lets the host finish its jobs and answers its exit code.
    int finish() {
        if (in_) std::fclose(std::exchange(in_, nullptr));
        if (out_) {
            read_until([](const zorvane::Json&) { return false; });
            std::fclose(std::exchange(out_, nullptr));
        }
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(std::exchange(pid_, -1), &status, 0);
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::string output;
            for (const auto& l : lines) output += l.first.contains("text") ? l.first["text"].get<std::string>() : "";
            EXPECT_EQ(zorvane::test::sanitizer_report(output), "");
        }
        return exit_code_;
    }

    std::vector<std::pair<zorvane::Json, bool>> lines;  // each line read, and whether a read took it

private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    int exit_code_ = -1;
};

// status answers whatever stands where Plutonium's files should be: a named pipe or a link to an
// endless device at config.json (which held it for ever, or made it "crashed" after a gigabyte), and
// a saved Plutonium folder holding a NUL (whose walk went round until the stack ran out).
TEST(CommandHost, StatusAnswersWhateverStandsAtPlutoniumsFiles) {
    const zorvane::test::TempDir scratch;
    const fs::path dir = scratch.path();
    zorvane::test::make_fake_plutonium(dir / "pluto", zorvane::test::FakeLauncher::script_with_mark,
                                       zorvane::test::FakeConfig::none);
    const zorvane::Json status = {{"id", 1}, {"cmd", "status"}, {"args", {{"online", false}}}};
    for (const char* what : {"named pipe", "link to /dev/zero"}) {
        fs::remove(dir / "pluto/config.json");
        if (std::string_view(what) == "named pipe") {
            ASSERT_EQ(::mkfifo((dir / "pluto/config.json").c_str(), 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", dir / "pluto/config.json");
        }
        auto run = run_host(dir, "", status.dump() + "\n");
        ASSERT_EQ(run.answers[1]["ok"], true) << what << ": " << run.out;
        EXPECT_EQ(run.answers[1]["value"]["plutonium"]["config_found"], false) << what;
        EXPECT_EQ(run.exit_code, 0) << what;
    }

    // No folder named by the environment: the saved choice decides, and one with a NUL is no choice.
    zorvane::test::write_text(dir / "app/plutonium-folder.json",
                              "{\"path\": \"" + (dir / "pluto").string() + "\\u0000/x\"}\n");
    HostSession host(dir, {"LOCALAPPDATA=" + (dir / "local").string()}, {});
    auto answer = host.call(1, "status", {{"online", false}});
    ASSERT_EQ(answer["ok"], true) << host.transcript();
    EXPECT_EQ(answer["value"]["plutonium"]["installed"], false) << "the default place, where nothing is";
    EXPECT_EQ(host.finish(), 0) << host.transcript();
}

std::vector<std::string> site_switches(const fs::path& dir, const zorvane::test::ReleaseSite& site) {
    zorvane::test::write_text(dir / "ca.pem", zorvane::test::fixed_hosts_certificate().cert_pem);
    const std::string port = std::to_string(site.port());
    return {"--connect", std::string(zorvane::hosts::maker_site) + "=" + port,
            "--connect", std::string(zorvane::hosts::file_host) + "=" + port,
            "--trust",   (dir / "ca.pem").string()};
}

const std::vector<zorvane::test::ReleaseFile> host_v100 = {
    {"mod.json", R"({"name":"Embra of the Wakent","version":"1.0.0"})"},
    {"mod.ff", "fastfile"},
    {"zone/a.txt", "aaa"},
    {"zone/old.txt", "only in 1.0.0"}};
const std::vector<zorvane::test::ReleaseFile> host_v110 = {
    {"mod.json", R"({"name":"Embra of the Wakent","version":"1.1.0"})"},
    {"mod.ff", "fastfile 1.1"},
    {"zone/a.txt", "aaa"},
    {"zone/new.txt", "new"}};

// The whole road through the commands against the maker's site on this machine: install, repair,
// update, Play without wine, remove keeping the player's file; and the refusals of a LAN-only
// release and of a running game.
TEST(CommandHost, InstallRepairUpdatePlayRemove) {
    const zorvane::test::TempDir scratch;
    const fs::path dir = scratch.path();
    zorvane::test::ReleaseSite site;
    site.publish(host_v100, "1.0.0");
    site.publish(host_v110, "1.1.0");
    std::vector<zorvane::test::ReleaseFile> lan = host_v100;
    lan[0].content = R"({"name":"Embra of the Wakent","version":"1.2.0","lan_only":true})";
    site.publish(lan, "1.2.0");
    site.newest("1.0.0");
    const fs::path pluto = dir / "pluto";
    zorvane::test::make_fake_game_folder(dir / "BO2");
    zorvane::test::make_fake_plutonium(pluto, zorvane::test::FakeLauncher::script_with_mark,
                                       zorvane::test::FakeConfig::signed_in, dir / "BO2");
    const std::string config = zorvane::test::read_text(pluto / "config.json");
    const fs::path mod = pluto / "storage/t6/mods" / std::string(zorvane::test::test_slot);
    fs::create_directories(dir / "bin");
    auto switches = site_switches(dir, site);
    switches.insert(switches.end(), {"--time-scale", "1000"});
    const std::vector<std::string> env = {"RUEL_PLUTONIUM_ROOT=" + pluto.string(), "PATH=" + (dir / "bin").string(),
                                          "LOCALAPPDATA=" + (dir / "local").string()};
    // A link at busy.json: the note of what runs replaces it, and the file it leads to stays as it was.
    zorvane::test::write_text(dir / "outside.txt", "the player's own file");
    fs::create_directories(dir / "app");
    fs::create_symlink(dir / "outside.txt", dir / "app/busy.json");

    HostSession host(dir, env, switches);
    auto first = host.call(1, "install");
    ASSERT_EQ(first["ok"], true) << host.transcript();
    EXPECT_EQ(zorvane::test::read_text(dir / "outside.txt"), "the player's own file");
    EXPECT_EQ(first["value"]["message"], "Installed Embra of the Wakent 1.0.0.");
    EXPECT_EQ(first["value"]["fetch"]["downloaded_files"], 4);
    const auto done = host.read_until([](const zorvane::Json& l) {
        return l.value("event", "") == "ruel-progress" && l["payload"]["stage"] == "done";
    });
    ASSERT_TRUE(done) << host.transcript();
    EXPECT_EQ((*done)["payload"]["text"], "Installed Embra of the Wakent 1.0.0.");

    fs::remove(mod / "mod.ff");
    auto repaired = host.call(2, "install", {{"version", "1.0.0"}});
    EXPECT_EQ(repaired["value"]["message"], "Repaired Embra of the Wakent 1.0.0 (1 file fixed).") << host.transcript();
    EXPECT_EQ(repaired["value"]["fetch"]["downloaded_files"], 1);

    site.newest("1.1.0");
    auto updated = host.call(3, "install", {{"version", nullptr}});
    EXPECT_EQ(updated["value"]["message"], "Updated Embra of the Wakent from 1.0.0 to 1.1.0.") << host.transcript();
    EXPECT_EQ(updated["value"]["removed_extras"], 1);
    EXPECT_EQ(zorvane::test::read_text(mod / "zone/new.txt"), "new");
    EXPECT_FALSE(fs::exists(mod / "zone/old.txt"));

    auto lan_only = host.call(4, "install", {{"version", "1.2.0"}});
    EXPECT_EQ(lan_only["error"]["code"], "lan_only_build") << host.transcript();
    EXPECT_EQ(lan_only["error"]["refused"], true);
    EXPECT_EQ(zorvane::test::read_text(mod / "mod.json"), host_v110[0].content) << "1.1.0 stays in place";

    // No wine here: the player starts Plutonium, and the wait of 180 s runs out (in 0.18 s).
    auto played = host.call(5, "launch");
    EXPECT_EQ(played["value"]["started"], false) << host.transcript();
    EXPECT_EQ(
        played["value"]["message"],
        "Plutonium wasn't started within 3 minutes, so Embra of the Wakent is set back to normal. Press Get ready "
        "to play again when you are about to start it.");
    EXPECT_EQ(zorvane::test::read_text(pluto / "config.json"), config) << "the launch line is back";

    zorvane::test::write_text(mod / "notes.txt", "mine");
    auto removed = host.call(6, "remove");
    ASSERT_EQ(removed["ok"], true) << host.transcript();
    EXPECT_EQ(removed["value"]["removed"], true);
    EXPECT_EQ(removed["value"]["kept"], zorvane::Json::array({"notes.txt"}));
    // The LAN-only build's download, kept in the app folder, goes with it.
    EXPECT_GT(removed["value"]["deleted_download_bytes"], 0);
    EXPECT_FALSE(fs::exists(dir / "app/downloads"));
    EXPECT_FALSE(fs::exists(mod));
    EXPECT_EQ(host.finish(), 0) << host.transcript();

    // Black Ops II running: the install is refused before anything is fetched.
    const zorvane::test::RunningGame game(dir / "game-bin");
    ASSERT_TRUE(game.started());
    site.server.clear_log();
    HostSession with_game(dir, {env[0], env[1], "ZORVANE_TEST_ANY_GAME=1"}, switches);
    auto refused = with_game.call(7, "install");
    EXPECT_EQ(refused["error"]["code"], "game_running") << with_game.transcript();
    EXPECT_EQ(refused["error"]["message"], "Black Ops II is running. Close it first, then try again.");
    EXPECT_TRUE(site.server.log().empty());
    EXPECT_FALSE(fs::exists(mod));
}

// Plutonium kept in a Wine prefix of its own, its settings naming the game folder the way Wine
// does ("Z:\..."): status finds the game folder, the guard looks in it and moves out what blocks
// online play, and Play starts wine in Plutonium's prefix.
TEST(CommandHost, PlutoniumInAWinePrefix) {
    const zorvane::test::TempDir scratch;
    const fs::path dir = scratch.path();
    const fs::path prefix = dir / "prefix";
    const fs::path pluto = zorvane::test::make_fake_wine_prefix(prefix);
    const fs::path game = dir / "Steam" / "Call of Duty Black Ops II";
    zorvane::test::make_fake_game_folder(game);
    zorvane::test::write_text(game / "Zorvane.ASI", "offline only");
    zorvane::test::make_fake_plutonium(pluto, zorvane::test::FakeLauncher::script_with_mark,
                                       zorvane::test::FakeConfig::none);
    zorvane::test::write_text(pluto / "config.json",
                              zorvane::Json{{"token", "t"}, {"t6Path", zorvane::test::z_drive_form(game)}}.dump());
    for (const auto& f : host_v100) {
        zorvane::test::write_text(pluto / "storage/t6/mods" / std::string(zorvane::test::test_slot) / f.path,
                                  f.content);
    }
    const fs::path record = dir / "wine-record.txt";
    zorvane::test::write_fake_wine(dir / "bin", record);
    const std::vector<std::string> env = {"RUEL_PLUTONIUM_ROOT=" + pluto.string(),
                                          "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin",
                                          "LOCALAPPDATA=" + (dir / "local").string()};

    HostSession host(dir, env, {"--time-scale", "1000"});
    auto status = host.call(1, "status", {{"online", false}});
    ASSERT_EQ(status["ok"], true) << host.transcript();
    EXPECT_EQ(status["value"]["plutonium"]["bo2_folder_ok"], true) << host.transcript();
    EXPECT_FALSE(status["value"].contains("bo2_found")) << "nothing to look for: Plutonium's own folder is right";

    auto scan = host.call(2, "guard_call", {{"verb", "scan"}});
    ASSERT_EQ(scan["ok"], true) << host.transcript();
    ASSERT_EQ(scan["value"]["ours"].size(), 1u) << host.transcript();
    EXPECT_EQ(scan["value"]["ours"][0]["path"], fs::canonical(game / "Zorvane.ASI").string());
    EXPECT_EQ(host.call(3, "launch")["error"]["code"], "nerk_in_online") << host.transcript();
    auto moved = host.call(4, "guard_call", {{"verb", "nerk-out"}});
    EXPECT_EQ(moved["value"]["moved"], 1) << host.transcript();
    EXPECT_FALSE(fs::exists(game / "Zorvane.ASI"));

    auto played = host.call(5, "launch");
    ASSERT_EQ(played["ok"], true) << host.transcript();
    EXPECT_EQ(played["value"]["started"], false) << "the fake wine starts no game";
    EXPECT_EQ(host.finish(), 0) << host.transcript();
    // The launcher was let go; its record appears once the fake wine has run.
    for (int i = 0; i < 3000 && !fs::exists(record); ++i) ::usleep(10'000);
    const std::string started = zorvane::test::read_text(record);
    EXPECT_NE(started.find("\nenv=WINEPREFIX=" + prefix.string() + "\n"), std::string::npos) << started;
    EXPECT_NE(started.find("\narg=" + (pluto / "bin/plutonium-launcher-win32.exe").string() +
                           "\narg=plutonium://play/t6zm\n"),
              std::string::npos)
        << started;
}

// The install that waits for Plutonium, stopped from another call while it waits.
TEST(CommandHost, StopWaitingForPlutonium) {
    const zorvane::test::TempDir scratch;
    const fs::path dir = scratch.path();
    zorvane::test::ReleaseSite site;
    site.publish(host_v100, "1.0.0");
    site.newest("1.0.0");
    auto switches = site_switches(dir, site);
    switches.insert(switches.end(), {"--time-scale", "20"});
    HostSession host(dir, {"LOCALAPPDATA=" + (dir / "local").string(), "PATH=" + (dir / "bin").string()}, switches);

    host.send({{"id", 1}, {"cmd", "install"}, {"args", zorvane::Json::object()}});
    const auto waiting = host.read_until([](const zorvane::Json& l) {
        return l.value("event", "") == "ruel-progress" && l["payload"]["stage"] == "wait";
    });
    ASSERT_TRUE(waiting) << host.transcript();
    EXPECT_EQ((*waiting)["payload"]["doing"], "Waiting for Plutonium");
    EXPECT_TRUE(fs::exists(dir / "app/install-waiting"));

    auto stopped = host.call(2, "stop_launch");
    EXPECT_EQ(stopped["value"], zorvane::Json::parse(R"({"stopped":true,"message":"Stopped waiting for Plutonium."})"))
        << host.transcript();
    auto install = host.answer(1);
    ASSERT_EQ(install["ok"], true) << host.transcript();
    EXPECT_EQ(install["value"]["waiting_for_plutonium"], true);
    EXPECT_EQ(install["value"]["message"],
              "Stopped waiting. Embra of the Wakent 1.0.0 stays downloaded and checked in the app's own folder: press "
              "Install once Plutonium is installed (it takes a few seconds then).");
    EXPECT_EQ(host.finish(), 0) << host.transcript();
    EXPECT_FALSE(fs::exists(dir / "app/install-waiting"));
    EXPECT_FALSE(fs::exists(dir / "app/install-stop"));
    EXPECT_EQ(zorvane::test::read_text(dir / "app/downloads/1.0.0/zone/a.txt"), "aaa");
    EXPECT_FALSE(fs::exists(dir / "app/busy.json"));
}

// Plutonium and the mod ready to play in `dir`, for a session whose `wine` (the shell lines `wine`)
// stands in on PATH. Answers the session's environment.
std::vector<std::string> ready_to_play(const fs::path& dir, const std::string& wine) {
    zorvane::test::make_fake_game_folder(dir / "BO2");
    zorvane::test::make_fake_plutonium(dir / "pluto", zorvane::test::FakeLauncher::script_with_mark,
                                       zorvane::test::FakeConfig::signed_in, dir / "BO2");
    const fs::path mod = dir / "pluto/storage/t6/mods" / std::string(zorvane::test::test_slot);
    for (const auto& f : host_v100) zorvane::test::write_text(mod / f.path, f.content);
    EXPECT_TRUE(zorvane::write_seen_record(dir / "app", "ruel", mod, zorvane::test::release_record(host_v100)));
    zorvane::test::write_fake_wine(dir / "bin", dir / "wine-record.txt", wine);
    // The host counts only the processes of this test run, so no other test's launcher is taken for ours.
    const char* run = std::getenv("ZORVANE_TEST_RUN");
    return {"RUEL_PLUTONIUM_ROOT=" + (dir / "pluto").string(), "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin",
            "LOCALAPPDATA=" + (dir / "local").string(), std::string("ZORVANE_TEST_RUN=") + (run ? run : "")};
}

// Opening Plutonium watches the started `wine` until it runs the launcher, which a cold Wine takes
// seconds to do: meanwhile the host answers the next call of the main thread.
TEST(CommandHost, OpenPlutoniumLeavesTheMainThreadFree) {
    const zorvane::test::TempDir scratch;
    const fs::path dir = scratch.path();
    const auto env = ready_to_play(dir, "while [ ! -e \"$0.go\" ] && [ -e \"$0\" ]; do sleep 0.01; done\n");
    HostSession host(dir, env, {});
    host.send({{"id", 1}, {"cmd", "open_plutonium"}, {"args", zorvane::Json::object()}});
    for (int i = 0; i < 3000 && !fs::exists(dir / "wine-record.txt"); ++i) ::usleep(10'000);
    ASSERT_TRUE(fs::exists(dir / "wine-record.txt")) << host.transcript();
    auto tour = host.call(2, "window_tour");
    EXPECT_EQ(tour["value"], false) << host.transcript();
    EXPECT_EQ(host.transcript().find(R"("id":1)"), std::string::npos)
        << "opening Plutonium answered first: " << host.transcript();
    zorvane::test::write_text(dir / "bin/wine.go", "");
    auto opened = host.answer(1);
    EXPECT_EQ(opened["ok"], true) << host.transcript();
    EXPECT_EQ(opened["value"], "") << host.transcript();
    EXPECT_EQ(host.finish(), 0) << host.transcript();
}

// A `wine` that fails 4 s after it started, as a cold one does: opening Plutonium answers Wine's
// words, and Play, which started the same `wine`, answers the launch error within its next look and
// puts the launch line back.
TEST(CommandHost, WineThatFailsAfterFourSeconds) {
    const zorvane::test::TempDir scratch;
    const fs::path dir = scratch.path();
    const auto env = ready_to_play(dir, "sleep 4\necho \"wine: '/x/pfx' is not owned by you\" >&2\nexit 1\n");
    const std::string config = zorvane::test::read_text(dir / "pluto/config.json");
    HostSession host(dir, env, {});
    host.send({{"id", 1}, {"cmd", "open_plutonium"}, {"args", zorvane::Json::object()}});
    host.send({{"id", 2}, {"cmd", "launch"}, {"args", zorvane::Json::object()}});
    const std::string words = "(Wine said: \"wine: '/x/pfx' is not owned by you\")";
    auto opened = host.answer(1);
    ASSERT_EQ(opened["ok"], false) << host.transcript();
    ASSERT_TRUE(opened["error"].is_string()) << host.transcript();
    EXPECT_NE(opened["error"].get<std::string>().find(words), std::string::npos) << host.transcript();
    auto played = host.answer(2);
    ASSERT_EQ(played["ok"], false) << host.transcript();
    EXPECT_EQ(played["error"]["code"], "launch") << host.transcript();
    EXPECT_NE(played["error"]["message"].get<std::string>().find(words), std::string::npos) << host.transcript();
    EXPECT_EQ(host.finish(), 0) << host.transcript();
    EXPECT_EQ(zorvane::test::read_text(dir / "pluto/config.json"), config) << "the launch line is back";
}

}  // namespace
