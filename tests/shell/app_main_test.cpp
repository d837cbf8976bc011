// The start-up routine as a separate process: app_main_host runs it with a fake window, and the
// real executable shows what it does before any window exists.
#include <gtest/gtest.h>

#include "support/sanitizer_report.hpp"
#include "support/siblings.hpp"
#include "support/temp_dir.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;

fs::path tests_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

struct Ran {
    int code = -1;
    std::string out;
};

// Runs the host through the shell with the given environment assignments and arguments.
// A prefix command (such as flock) may wrap the host. Standard error is dropped unless `errors`
// sends it elsewhere.
Ran run_host(const std::string& env, const std::string& args, const std::string& prefix = "",
             const fs::path& program = tests_folder() / "app_main_host", const std::string& errors = "2>/dev/null") {
    const std::string command = prefix + " env -u ZORVANE_TEST_CONFIG_FAIL -u ZORVANE_TEST_WINDOW_FAIL " + env + " '" +
                                program.string() + "' " + args + " " + errors;
    Ran ran;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return ran;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) ran.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_EQ(zorvane::test::sanitizer_report(ran.out), "") << program;
    return ran;
}

class AppMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = scratch.path();
        env = "RUEL_APP_HOME='" + app.string() + "' RUEL_PLUTONIUM_ROOT='" + (app / "pluto").string() + "'";
    }

    void plan_update(const std::string& state, const std::string& token) {
        std::ofstream(app / "self-update.json") << "{\"state\":\"" << state << "\",\"token\":\"" << token << "\"}";
    }
    std::string log() {
        std::ifstream in(app / "log.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    zorvane::test::TempDir scratch;
    fs::path app;
    std::string env;
};

TEST_F(AppMainTest, PlainStartPutsTheLaunchLineBackAndRuns) {
    for (const std::string args : {"", "--Finish-Update tok", "other --finish-update"}) {
        auto ran = run_host(env, args);
        EXPECT_EQ(ran.code, 0) << args;
        EXPECT_EQ(ran.out, "restore\nconfig\nrun\n") << args;
    }
}

// A copy of the app killed in the middle of replacing one of its files (busy.json, the folder choice)
// left the sibling in the app folder: a plain start removes those no writer holds any more. One a
// copy of the app is still writing stays, and so does every name without the program's mark (the
// form earlier versions used among them).
TEST_F(AppMainTest, PlainStartRemovesSiblingsNoWriterHolds) {
    using zorvane::test::sibling_name;
    const std::vector<std::pair<std::string, bool>> names = {
        {sibling_name("busy.json"), false},
        {sibling_name("plutonium-folder.json", "00000000ffffffff"), false},
        {sibling_name("busy.json", "1111111111111111"), true},
        {"busy.json.tmp-4198625-0", true},
        {"notes.tmp-x", true},
    };
    for (const auto& [name, _] : names) std::ofstream(app / name) << "{";
    const zorvane::test::LiveSibling writing(app / sibling_name("busy.json", "1111111111111111"));
    ASSERT_TRUE(writing.held());
    EXPECT_EQ(run_host(env, "").out, "restore\nconfig\nrun\n");
    for (const auto& [name, stays] : names) EXPECT_EQ(fs::exists(app / name), stays) << name;
}

TEST_F(AppMainTest, RefusedFinishStartLogsOneLineAndEndsWithThree) {
    const std::vector<std::pair<std::string, std::string>> plans = {
        {"", ""}, {"starting", "other"}, {"swapping", "tok"}, {"done", "tok"}};
    for (const auto& [state, token] : plans) {
        fs::remove(app / "log.txt");
        fs::remove(app / "self-update.json");
        if (!state.empty()) plan_update(state, token);
        auto ran = run_host(env, "--finish-update tok");
        EXPECT_EQ(ran.code, 3) << state;
        EXPECT_EQ(ran.out, "") << state;  // no configuration, no window, no box
        EXPECT_TRUE(std::regex_match(
            log(), std::regex("[0-9]+ self-update: a start asked to finish an update no update planned; it closes\n")))
            << log();
    }
    // No token given matches only an empty planned token.
    plan_update("starting", "tok");
    EXPECT_EQ(run_host(env, "--finish-update").code, 3);
}

TEST_F(AppMainTest, AcceptedFinishStartKeepsTheTokenAndLeavesTheLaunchLine) {
    plan_update("starting", "tok");
    auto ran = run_host(env, "--finish-update tok extra");
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out, "config\nrun\ntoken tok\n");
    plan_update("starting", "");
    EXPECT_EQ(run_host(env, "--finish-update").out, "config\nrun\ntoken \n");
}

TEST_F(AppMainTest, LeftoverLaunchLineStaysWhileAnotherCopyIsBusy) {
    const std::string lock = (app / "busy.lock").string();
    EXPECT_EQ(run_host(env, "").out, "restore\nconfig\nrun\n");  // a free busy.lock is no obstacle
    // flock(1) holds busy.lock, as another copy of the program does while its Play waits.
    auto ran = run_host(env, "", "flock -n '" + lock + "'");
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out, "config\nrun\n");
}

TEST_F(AppMainTest, ConfigurationFailureEndsWithHundredAndOne) {
    auto ran = run_host(env + " ZORVANE_TEST_CONFIG_FAIL=1", "");
    EXPECT_EQ(ran.code, 101);
    EXPECT_TRUE(ran.out.starts_with("restore\nconfig\nbox Something went wrong and the app has to close: panicked at "))
        << ran.out;
    EXPECT_NE(ran.out.find(":\nconfig refused\n\nThe app's log is in " + (app / "log.txt").string() + ".\n"),
              std::string::npos);
    EXPECT_EQ(ran.out.find("run"), std::string::npos);
    EXPECT_NE(log().find("fatal: Something went wrong"), std::string::npos);
}

// What this build needs comes from the system's packages: the message names them and opens nothing.
TEST_F(AppMainTest, WindowThatCannotBeBuiltShowsWhatItNeeds) {
    auto ran = run_host(env + " ZORVANE_TEST_WINDOW_FAIL='no web view'", "");
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out,
              "restore\nconfig\n"
              "box The app's window couldn't open (no web view).\n\nIt needs a display (a desktop session) and "
              "WebKitGTK 4.1 with GTK 3. On Debian, install the package libwebkit2gtk-4.1-0, then open the app again "
              "from your desktop.\n");
}

// The program itself, built beside the tests' folder.
fs::path real_program() { return tests_folder().parent_path() / "zorvane"; }

TEST_F(AppMainTest, RealProgramRefusesAFinishStartBeforeAnyWindow) {
    ASSERT_TRUE(fs::exists(real_program())) << real_program();
    plan_update("starting", "other");
    // No display is needed: a refused finish start ends before the window is built.
    auto ran = run_host("DISPLAY= WAYLAND_DISPLAY= " + env, "--finish-update tok", "", real_program(), "2>&1");
    EXPECT_EQ(ran.code, 3);
    EXPECT_TRUE(std::regex_match(
        log(), std::regex("[0-9]+ self-update: a start asked to finish an update no update planned; it closes\n")))
        << log();
}

TEST_F(AppMainTest, RealProgramWithoutADisplayTellsWhatItNeeds) {
    ASSERT_TRUE(fs::exists(real_program())) << real_program();
    auto ran = run_host("DISPLAY= WAYLAND_DISPLAY= " + env, "", "", real_program(), "2>&1");
    EXPECT_EQ(ran.code, 0) << ran.out;
    EXPECT_NE(ran.out.find("Zorvane: The app's window couldn't open (no display could be opened).\n\nIt needs a "
                           "display (a desktop session) and WebKitGTK 4.1 with GTK 3. On Debian, install the package "
                           "libwebkit2gtk-4.1-0"),
              std::string::npos)
        << ran.out;
    EXPECT_EQ(ran.out.find("WebView2"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("Windows"), std::string::npos) << ran.out;
}

TEST(Markers, StayInTheExecutable) {
    for (const fs::path& program : {tests_folder() / "app_main_host", real_program()}) {
        std::ifstream in(program, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bytes.empty()) << program;
        EXPECT_NE(bytes.find(std::string("zorvane-edition:public:1") + '\0'), std::string::npos) << program;
        EXPECT_TRUE(std::regex_search(bytes, std::regex("[^0-9a-f][0-9a-f]{64}\\x00"))) << program;
    }
}

}  // namespace
