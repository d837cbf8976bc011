// A stand-in for the app in the self-update end-to-end tests, built twice: as 0.1.0 (the running
// copy) and as 0.2.0 (the new version it downloads). It runs the real update code on the app folder
// RUEL_APP_HOME names and writes each answer into that folder:
//   update_helper update                    app_update from the feed ZORVANE_TEST_FEED, checked with
//                                           the key ZORVANE_TEST_KEY      -> answer-update.json
//   update_helper started                   app_started on a plain start  -> answer-started.json
//   update_helper --finish-update TOKEN     the new version's first start  -> answer-new.json, then
//                                           as ZORVANE_TEST_NEW_MODE says:
//     stay (or unset)  stays up until helper-stop appears in the app folder
//     exit0 / fail     ends with 0 / 1 after its start report
//     early            ends with 3 before its start report
//     edition          reports as another edition (so it refuses), then stays up
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "selfupdate/apply.hpp"
#include "selfupdate/finish.hpp"
#include "selfupdate/update_state.hpp"

namespace {

using namespace zorvane;

constexpr const char* version = ZORVANE_HELPER_VERSION;

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

void write_answer(const AppContext& ctx, const std::string& name, const Json& answer) {
    (void)platform::write_file(ctx.app_home / name, *to_json_compact(answer));
}

int update(const AppContext& ctx) {
    const RunningCopy copy = running_app_copy();
    const std::string key = env_or("ZORVANE_TEST_KEY", "");
    const UpdateRun run{
        copy,
        env_or("ZORVANE_TEST_FEED", ""),
        platform::system_name(),
        UpdateBuild{version, "public", key.empty() ? std::nullopt : std::optional<std::string>(key)},
        check_own_update_start_for,
        WatchTimings{std::chrono::milliseconds(20), std::chrono::milliseconds(300), std::chrono::seconds(20)}};
    auto answer = apply_update(ctx, run, {});
    write_answer(ctx, "answer-update.json",
                 answer ? *answer : Json::object({{"error", app_error_to_json(answer.error())}}));
    return 0;
}

int first_start(const AppContext& ctx, const std::string& token) {
    // As the start-up routine does: only the planned update's token is accepted.
    auto state = read_update_state(ctx.app_home);
    if (!state || state->state != "starting" || state->token != token) return 3;
    const std::string mode = env_or("ZORVANE_TEST_NEW_MODE", "stay");
    if (mode == "early") return 3;
    const std::string edition = mode == "edition" ? "beta" : "public";
    const RunningCopy copy = running_app_copy();
    write_answer(
        ctx, "answer-new.json",
        finish_update_on_start(ctx, FinishInputs{copy.exe, token, version, edition, platform::current_process_id()}));
    if (mode == "exit0") return 0;
    if (mode == "fail") return 1;
    // Stays up (a real wait: this process plays the app's window), never longer than half a minute.
    for (int i = 0; i < 1500 && !platform::entry_exists(ctx.app_home / "helper-stop"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const AppContext ctx = default_context();
    const std::string command = argc > 1 ? argv[1] : "";
    int code = 2;
    if (command == "update") {
        code = update(ctx);
    } else if (command == "started") {
        const RunningCopy copy = running_app_copy();
        write_answer(ctx, "answer-started.json",
                     finish_update_on_start(
                         ctx, FinishInputs{copy.exe, std::nullopt, version, "public", platform::current_process_id()}));
        code = 0;
    } else if (command == "--finish-update") {
        code = first_start(ctx, argc > 2 ? argv[2] : "");
    }
    platform::end_process(code);
}
