// The command host as the page tests use it: JSON lines in, JSON lines out, over the real
// dispatcher and the program's own operations.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/hosts.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "support/http_server.hpp"
#include "support/mod_folder.hpp"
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
    const std::string command = "env -u ZORVANE_STANDIN -u ZORVANE_WINDOW_TOUR -u ZORVANE_TEST_ANY_GAME RUEL_APP_HOME='" +
                                (dir / "app").string() + "' RUEL_PLUTONIUM_ROOT='" + (dir / "pluto").string() +
                                "' LOCALAPPDATA='" + (dir / "local").string() + "' ZORVANE_BO2_SEARCH='" + (dir / "steam").string() +
                                "' '" + host.string() + "' " +
                                switches + " < '" + (dir / "calls.txt").string() + "' 2>&1";
    HostRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    std::size_t start = 0;
    while (start < run.out.size()) {
        std::size_t end = run.out.find('\n', start);
        if (end == std::string::npos) end = run.out.size();
        auto line = zorvane::parse_json_text(std::string_view(run.out).substr(start, end - start));
        if (line && line->contains("id")) run.answers[(*line)["id"].get<std::uint64_t>()] = *line;
        start = end + 1;
    }
    return run;
}

TEST(CommandHost, AnswersEachCallOnItsOwnLine) {
    const zorvane::test::TempDir scratch;
    const fs::path dir = scratch.path();
    {
        std::ofstream in(dir / "calls.txt");
        in << R"({"id": 1, "cmd": "Status", "args": {}})" "\n"
           << R"({"id": 2, "cmd": "status", "args": {"online": "yes"}})" "\n"
           << R"({"id": 3, "cmd": "library_list"})" "\n"
           << R"({"id": 4, "cmd": "window_tour", "args": {}})" "\n"
           << R"({"id": 5, "cmd": "releases", "args": {"modId": "nope"}})" "\n"
           << R"({"id": 6, "cmd": "app_started", "args": {}})" "\n";
    }
    const fs::path host = fs::read_symlink("/proc/self/exe").parent_path() / "command_host";
    const std::string command = "env -u ZORVANE_STANDIN -u ZORVANE_WINDOW_TOUR RUEL_APP_HOME='" + (dir / "app").string() +
                                "' RUEL_PLUTONIUM_ROOT='" + (dir / "pluto").string() + "' '" + host.string() + "' < '" +
                                (dir / "calls.txt").string() + "'";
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
    run = run_host(dir, switches, R"({"id": 2, "cmd": "stop_launch", "args": {}})" "\n");
    EXPECT_EQ(run.answers[2]["value"],
              zorvane::Json::parse(R"({"stopped":false,"message":"Nothing is waiting to start: Plutonium starts as it always does."})"))
        << run.out;

    for (const std::string& bad : std::vector<std::string>{"--connect files.zorvane.ai", "--connect files.zorvane.ai=http", "--connect a/b=1",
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
                        R"({"id": 1, "cmd": "app_info", "args": {}})" "\n" + choose.dump() + "\n" + show.dump() + "\n" +
                            show_folder.dump() + "\n");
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

    run = run_host(dir, "", R"({"id": 5, "cmd": "choose_plutonium", "args": {"path": null}})" "\n");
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
                                 std::to_string(server.port()) + " --connect " + std::string(zorvane::hosts::file_host) +
                                 "=" + std::to_string(server.port()) + " --trust '" + (dir / "ca.pem").string() + "'";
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

}  // namespace
