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
// The new version starts its swap only once the running copy has noted its process id, as the
// app's window takes longer to open than that.
//
// For the power-cut table, each process counts its file steps that change something (rename, link,
// copy, remove, write; the log and these answer files aside; a step repeated on the same paths, as a
// download's writes, counts once). Its role is its command: update, finish or started.
//   ZORVANE_TEST_STEPS=FILE   appends each counted step to FILE: "role<TAB>n<TAB>op<TAB>path<TAB>path"
//   ZORVANE_TEST_CUT=ROLE:N   the process of that role cuts the power right before its N-th step:
//                             every process whose environment holds the same ZORVANE_TEST_RUN entry
//                             is killed at once, this one last
// ZORVANE_TEST_NO_LINK=PATH refuses every hard link of the file at PATH (EPERM), as a file system
// without hard links or the kernel's protected hard links do.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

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

// ---- file steps: tracing and power cuts ----

std::string role;
std::optional<std::string> steps_file;
std::optional<int> cut_at;
int counted = 0;
std::tuple<platform::FsOp, platform::Path, platform::Path> last_step;

const char* op_name(platform::FsOp op) {
    switch (op) {
    case platform::FsOp::rename: return "rename";
    case platform::FsOp::copy: return "copy";
    case platform::FsOp::remove: return "remove";
    case platform::FsOp::open: return "open";
    case platform::FsOp::write: return "write";
    case platform::FsOp::link: return "link";
    }
    return "?";
}

bool counts(platform::FsOp op, const platform::Path& path) {
    if (op == platform::FsOp::open) return false;
    const std::string name = path.filename().string();
    return !name.starts_with("log.") && !name.starts_with("answer-");
}

// Kills every process of this run at once, as a power cut would end them.
[[noreturn]] void cut_the_power() {
    const std::string mark = "ZORVANE_TEST_RUN=" + env_or("ZORVANE_TEST_RUN", "");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        int pid = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{} || pid == ::getpid())
            continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        std::string item;
        while (std::getline(in, item, '\0')) {
            if (item == mark) {
                ::kill(pid, SIGKILL);
                break;
            }
        }
    }
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

void on_step(platform::FsOp op, const platform::Path& a, const platform::Path& b) {
    if (!counts(op, a) || std::tie(op, a, b) == last_step) return;
    last_step = {op, a, b};
    ++counted;
    if (steps_file) {
        std::ofstream out(*steps_file, std::ios::app);
        out << role << '\t' << counted << '\t' << op_name(op) << '\t' << a.string() << '\t' << b.string() << '\n';
    }
    if (cut_at && counted == *cut_at) cut_the_power();
}

void watch_steps() {
    const std::string cut = env_or("ZORVANE_TEST_CUT", "");
    if (cut.starts_with(role + ":")) {
        int n = 0;
        const std::string count = cut.substr(role.size() + 1);
        if (std::from_chars(count.data(), count.data() + count.size(), n).ec == std::errc{}) cut_at = n;
    }
    if (const char* file = std::getenv("ZORVANE_TEST_STEPS")) steps_file = file;
    if (cut_at || steps_file) platform::set_fs_hook(on_step);
    if (const char* no_link = std::getenv("ZORVANE_TEST_NO_LINK"))
        platform::inject_fault(platform::FsOp::link, no_link, EPERM);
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
    for (int i = 0; i < 500; ++i) {
        auto now = read_update_state(ctx.app_home);
        if (!now || now->token != token || now->new_pid != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
    role = command == "--finish-update" ? "finish" : command;
    watch_steps();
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
