// The whole update between two real processes: a helper program built as 0.1.0 updates itself from
// a signed loopback feed to the same program built as 0.2.0, which swaps the files at its first
// start and then stays up, ends, fails or refuses; a later start finishes the update. A power cut
// between any two of the update's file steps leaves a program at the app's path that starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/process.hpp"
#include "platform/system.hpp"
#include "selfupdate/update_state.hpp"
#include "support/minisign_signer.hpp"
#include "selfupdate_fixture.hpp"

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;

fs::path tests_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

class EndToEnd : public SelfUpdateTest {
protected:
    HttpTestServer server;
    TestSigningKey key;
    std::string old_program = read_text(tests_folder() / "update_helper_old");
    std::string new_program = read_text(tests_folder() / "update_helper_new");
    const Path app = bin / "App";

    EndToEnd() {
        const std::string file_url = server.base() + "/app/App-0.2.0";
        const Json files = Json::object({{platform::system_name(), app_file(file_url, new_program)}});
        const std::string feed = compact(app_feed("0.2.0", files));
        server.body("/app/v1.json", feed);
        server.body("/app/v1.json.sig", key.sign(feed));
        server.body("/app/App-0.2.0", new_program);
        write_text(app, old_program);
        fs::permissions(app, fs::perms::owner_all, fs::perm_options::add);
    }

    // Starts the program at `app` with the command; `steps` are the power-cut table's variables.
    std::optional<platform::ProcessId> start(const std::string& command, const std::string& mode,
                                             const std::vector<std::pair<std::string, std::string>>& steps = {}) {
        platform::SpawnOptions options;
        options.program = app.native();
        options.args = {command};
        options.env_changes = {{"RUEL_APP_HOME", ctx.app_home.native()},
                               {"RUEL_PLUTONIUM_ROOT", (temp / "Plutonium").native()},
                               {"ZORVANE_TEST_FEED", server.base() + "/app/v1.json"},
                               {"ZORVANE_TEST_KEY", key.public_key_text()},
                               {"ZORVANE_TEST_NEW_MODE", mode},
                               {"APPIMAGE", std::nullopt},
                               {"FLATPAK_ID", std::nullopt},
                               {"SNAP", std::nullopt},
                               {"ZORVANE_TEST_STEPS", std::nullopt},
                               {"ZORVANE_TEST_CUT", std::nullopt},
                               {"ZORVANE_TEST_NO_LINK", std::nullopt},
                               {"ZORVANE_TEST_RUN", std::nullopt}};
        for (const auto& [name, value] : steps) options.env_changes.emplace_back(name, value);
        auto pid = platform::spawn_process(options);
        EXPECT_TRUE(pid);
        if (!pid) return std::nullopt;
        return *pid;
    }

    // Runs the program at `app` with the command and waits for it (a bounded wait for a real process).
    Json run(const std::string& command, const std::string& mode = "stay",
             const std::vector<std::pair<std::string, std::string>>& vars = {}) {
        auto pid = start(command, mode, vars);
        if (!pid) return nullptr;
        auto status = platform::wait_process_for(*pid, std::chrono::seconds(60));
        EXPECT_TRUE(status && status->exited && status->code == 0);
        return answer(command == "update" ? "answer-update.json" : "answer-started.json");
    }
    Json answer(const std::string& name) const {
        auto value = parse_json_text(read_text(ctx.app_home / name));
        return value ? *value : Json(nullptr);
    }
    std::string files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(bin)) {
            const std::string bytes = read_text(e.path());
            const std::string what = bytes == old_program ? "0.1.0" : bytes == new_program ? "0.2.0" : "other";
            names.push_back(e.path().filename().string() + "=" + what);
        }
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& n : names) out += n + ";";
        return out;
    }
    // Ends a new version left running and waits until it is gone.
    void stop_new_version() {
        write_text(ctx.app_home / "helper-stop", "");
        auto state = read_update_state(ctx.app_home);
        if (!state || state->new_pid == 0) return;
        for (int i = 0; i < 500 && platform::process_is_running(state->new_pid); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(platform::process_is_running(state->new_pid));
    }
    ~EndToEnd() override { stop_new_version(); }
};

TEST_F(EndToEnd, NewVersionTakesThePlaceStaysUpAndALaterStartFinishes) {
    ASSERT_NE(old_program, new_program);
    fs::permissions(app, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const Json updated = run("update");
    EXPECT_EQ(compact(updated),
              compact(Json::object({{"swapped", true}, {"from", "0.1.0"}, {"to", "0.2.0"}, {"app", app.string()}})));
    EXPECT_EQ(compact(answer("answer-new.json")), R"({"updated":{"from":"0.1.0","to":"0.2.0"}})");
    EXPECT_EQ(files(), "App.old=0.1.0;App=0.2.0;");
    // The new version runs with the permission bits the old one had.
    EXPECT_EQ(fs::status(app).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(read_update_state(ctx.app_home)->state, "swapped");
    EXPECT_NE(log_text().find("self-update: 0.2.0 stayed up"), std::string::npos) << log_text();
    stop_new_version();

    EXPECT_EQ(compact(run("started")), R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":true})");
    EXPECT_EQ(files(), "App=0.2.0;");
    EXPECT_EQ(read_update_state(ctx.app_home)->state, "done");
    // Now the newest: nothing more to do.
    EXPECT_EQ(run("update")["error"]["code"], "newest");
}

TEST_F(EndToEnd, NewVersionClosedNormallyAfterItsSwapStands) {
    const Json updated = run("update", "exit0");
    EXPECT_EQ(updated["closed"], true);
    EXPECT_EQ(files(), "App.old=0.1.0;App=0.2.0;");
}

// Where the program's file gets no second name (no hard links on its file system, or the kernel's
// protected hard links), the old version is kept as a copy and the update goes through all the same.
TEST_F(EndToEnd, WithoutHardLinksTheOldVersionIsKeptAsACopy) {
    const auto inode = platform::metadata(app)->inode;
    const Json updated = run("update", "stay", {{"ZORVANE_TEST_NO_LINK", app.string()}});
    EXPECT_EQ(updated["to"], "0.2.0") << compact(updated);
    EXPECT_EQ(files(), "App.old=0.1.0;App=0.2.0;");
    EXPECT_NE(platform::metadata(bin / "App.old")->inode, inode);
    EXPECT_EQ(read_update_state(ctx.app_home)->state, "swapped");
    stop_new_version();
    EXPECT_EQ(compact(run("started")), R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":true})");
    EXPECT_EQ(files(), "App=0.2.0;");
}

TEST_F(EndToEnd, FailingNewVersionIsRolledBack) {
    struct Case {
        std::string mode;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"fail",
         "The new version closed right after it started (exit code: 1), so the app put 0.1.0 back. Try again later, "
         "or get 0.2.0 from the releases page."},
        {"early",
         "The new version closed as it started (exit code: 3), so the app kept 0.1.0 as it was. Try again later, or "
         "get 0.2.0 from the releases page."},
        {"edition",
         "The new version is the beta edition, not the public one the update was for, so the app kept 0.1.0 as it "
         "was. Try again later, or get 0.2.0 from the releases page."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const Json got = run("update", c.mode);
        EXPECT_EQ(got["error"]["code"], "new_didnt_start") << compact(got);
        EXPECT_EQ(got["error"]["message"], c.outcome);
        EXPECT_EQ(files(), "App=0.1.0;");
        auto state = read_update_state(ctx.app_home);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->state, "failed");
        EXPECT_FALSE(platform::process_is_running(state->new_pid));
    }
}

// One counted file step of a helper process, as its trace names it.
struct FileStep {
    std::string role;  // update, finish or started
    std::string n;
    std::string what;
};

std::vector<FileStep> traced_steps(const fs::path& trace) {
    std::vector<FileStep> steps;
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        const auto second = line.find('\t', tab + 1);
        if (tab == std::string::npos || second == std::string::npos) continue;
        steps.push_back({line.substr(0, tab), line.substr(tab + 1, second - tab - 1), line});
    }
    return steps;
}

// Bounded waits for real processes.
template <class Done>
bool wait_until(Done done) {
    for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// The update's file steps are traced once, whole; then for each step a fresh update loses its power
// right before it (every process of the update dies at once). The app's path must hold a whole
// program that runs, and the next start must leave it so, with no update left halfway. Both ends:
// the new version stays (then a later start removes the old copy) or fails (the old one is put back).
TEST_F(EndToEnd, PowerCutBetweenAnyTwoFileStepsLeavesAProgramThatStarts) {
    const std::string run_mark = "cut-" + std::to_string(::getpid());
    const fs::path trace = temp / "steps.txt";
    auto fresh = [&] {
        fs::remove_all(bin);
        fs::remove_all(ctx.app_home);
        make_folders(bin);
        make_folders(ctx.app_home);
        write_text(app, old_program);
        fs::permissions(app, fs::perms::owner_all, fs::perm_options::add);
    };
    // Runs the command until it ends or cuts the power, then until no process of the run is left.
    auto run_through = [&](const std::string& command, const std::string& mode,
                           std::vector<std::pair<std::string, std::string>> vars) {
        vars.emplace_back("ZORVANE_TEST_RUN", run_mark);
        if (auto pid = start(command, mode, vars)) (void)platform::wait_process_for(*pid, std::chrono::seconds(60));
        platform::set_process_list_mark("ZORVANE_TEST_RUN=" + run_mark);
        EXPECT_TRUE(wait_until([] { return platform::running_process_names().empty(); }));
        platform::set_process_list_mark(std::nullopt);
    };
    auto at_path = [&] {
        if (!fs::is_regular_file(app)) return std::string("nothing");
        const std::string bytes = read_text(app);
        std::string what = bytes == old_program ? "0.1.0" : bytes == new_program ? "0.2.0" : "a broken file";
        if ((fs::status(app).permissions() & fs::perms::owner_exec) == fs::perms::none) what += " that can't run";
        return what;
    };

    // The old version is kept under its second name by a hard link, or by a copy where links are refused.
    for (const auto& [mode, keep] :
         {std::pair{"exit0", "link"}, {"fail", "link"}, {"exit0", "copy"}, {"fail", "copy"}}) {
        using Vars = std::vector<std::pair<std::string, std::string>>;
        auto with = [&, keep = std::string(keep)](Vars vars) {
            if (keep == "copy") vars.emplace_back("ZORVANE_TEST_NO_LINK", app.string());
            return vars;
        };
        fresh();
        fs::remove(trace);
        run_through("update", mode, with({{"ZORVANE_TEST_STEPS", trace.string()}}));
        if (std::string(mode) == "exit0") run_through("started", mode, with({{"ZORVANE_TEST_STEPS", trace.string()}}));
        const auto steps = traced_steps(trace);
        ASSERT_GT(steps.size(), 10u) << read_text(trace);
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(mode) + ", " + keep + ", power cut before: " + step.what);
            fresh();
            const bool later_start = step.role == "started";
            if (later_start) run_through("update", mode, with({}));
            run_through(later_start ? "started" : "update", mode,
                        with({{"ZORVANE_TEST_CUT", step.role + ":" + step.n}}));
            EXPECT_FALSE(fs::exists(ctx.app_home / (later_start ? "answer-started.json" : "answer-update.json")))
                << "the power was never cut";
            const std::string cut = at_path();
            EXPECT_TRUE(cut == "0.1.0" || cut == "0.2.0") << "after the cut the app's path holds " << cut;

            EXPECT_TRUE(run("started").is_object()) << "the next start";
            const std::string next = at_path();
            EXPECT_TRUE(next == "0.1.0" || next == "0.2.0") << "after the next start the app's path holds " << next;
            auto state = read_update_state(ctx.app_home);
            EXPECT_TRUE(!state || (state->state != "starting" && state->state != "swapping")) << state->state;
        }
    }
}

}  // namespace
}  // namespace zorvane::test
