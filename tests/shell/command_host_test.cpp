// The command host as the page tests use it: JSON lines in, JSON lines out, over the real
// dispatcher and the program's own operations.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/json.hpp"

namespace {

namespace fs = std::filesystem;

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

}  // namespace
