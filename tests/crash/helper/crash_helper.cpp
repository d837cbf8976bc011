// The program's command layer as the command host runs it (one JSON call per input line, one JSON line
// per answer), made to stop dead at a chosen step of an operation: through the file seam of the
// platform layer it watches every rename, copy, remove, open and write, and before the chosen one it
//   exit: ends the process at once (no destructor, no flush of anything but its own line), or
//   kill: holds every thread at its next file step and waits to be killed by the test.
// Either way it first prints "at step <pid> <op> <path> [<path>]".
//
//   crash_helper [--connect HOST=PORT]... [--trust FILE] [--stop OP:PART:N:HOW] [--trace FILE]
//
// --stop: stop before the N-th step of kind OP (rename, copy, remove, open, write) one of whose paths
// contains PART. A run that never reaches it ends normally, with exit code 3.
// --trace: appends every file step to FILE ("op<TAB>path<TAB>path"), for writing new --stop rules.
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "net/http_agent.hpp"
#include "shell/host/network_switches.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "shell/app_operations.hpp"
#include "shell/dispatcher.hpp"

namespace {

using zorvane::Json;
using zorvane::platform::FsOp;
using zorvane::platform::Path;
using namespace zorvane::shell;

std::mutex out_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::cout << line << '\n' << std::flush;
}

class PrintingShell final : public Shell {
public:
    void answer(CallId id, Reply reply) override {
        Json line = Json::object();
        line["id"] = id;
        line["ok"] = reply.ok;
        line[reply.ok ? "value" : "error"] = Json::parse(reply.json);
        print_line(line.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    void emit(const std::string&, const std::string&) override {}
    void request_exit(int code) override { zorvane::platform::end_process(code); }
    void fatal_message(const std::string& title, const std::string& text) override {
        print_line(Json{{"fatal", title}, {"text", text}}.dump());
    }
    bool set_clipboard(const std::string&) override { return true; }
    std::expected<void, std::string> show_in_file_manager(const std::filesystem::path&) override { return {}; }
};

const char* op_name(FsOp op) {
    switch (op) {
    case FsOp::rename: return "rename";
    case FsOp::copy: return "copy";
    case FsOp::remove: return "remove";
    case FsOp::open: return "open";
    case FsOp::write: return "write";
    case FsOp::link: return "link";
    }
    return "?";
}

struct StopRule {
    std::string op;
    std::string part;
    int nth = 1;
    bool kill = false;  // else exit
};

std::optional<StopRule> parse_rule(const std::string& text) {
    // OP:PART:N:HOW, where PART may itself hold ':' (it is everything between the first and the last two).
    const auto first = text.find(':');
    const auto last = text.rfind(':');
    const auto middle = last == std::string::npos || last == 0 ? std::string::npos : text.rfind(':', last - 1);
    if (first == std::string::npos || middle == std::string::npos || middle <= first) return std::nullopt;
    StopRule rule;
    rule.op = text.substr(0, first);
    rule.part = text.substr(first + 1, middle - first - 1);
    const std::string n = text.substr(middle + 1, last - middle - 1);
    const std::string how = text.substr(last + 1);
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), rule.nth);
    if (ec != std::errc{} || end != n.data() + n.size() || rule.nth < 1) return std::nullopt;
    if (how != "exit" && how != "kill") return std::nullopt;
    rule.kill = how == "kill";
    return rule;
}

std::optional<StopRule> stop_rule;
std::optional<std::string> trace_file;
std::mutex step_mutex;
int matched = 0;
bool stopped = false;
std::condition_variable never;

void on_step(FsOp op, const Path& a, const Path& b) {
    std::unique_lock lock(step_mutex);
    // Once stopped, every thread waits at its next step until the test ends the process.
    while (stopped) never.wait(lock);
    if (trace_file) {
        std::ofstream trace(*trace_file, std::ios::app);
        trace << op_name(op) << '\t' << a.string() << '\t' << b.string() << '\n';
    }
    if (!stop_rule || stop_rule->op != op_name(op)) return;
    const bool hit = a.string().find(stop_rule->part) != std::string::npos ||
                     (!b.empty() && b.string().find(stop_rule->part) != std::string::npos);
    if (!hit || ++matched != stop_rule->nth) return;
    print_line("at step " + std::to_string(::getpid()) + " " + op_name(op) + " " + a.string() +
               (b.empty() ? "" : " " + b.string()));
    if (!stop_rule->kill) std::_Exit(86);
    stopped = true;
    while (stopped) never.wait(lock);
}

std::optional<std::string> read_switches(int argc, char** argv) {
    zorvane::HttpSettings settings;
    bool network = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) return "missing value after " + std::string(name);
        const std::string value = argv[++i];
        auto taken = zorvane::test::take_network_switch(name, value, settings);
        if (!taken) return taken.error();
        if (*taken) {
            network = true;
        } else if (name == "--stop") {
            stop_rule = parse_rule(value);
            if (!stop_rule) return "--stop takes OP:PART:N:exit|kill, not " + value;
        } else if (name == "--trace") {
            trace_file = value;
        } else {
            return "unknown switch " + std::string(name);
        }
    }
    if (network) zorvane::set_http_settings_for_tests(std::move(settings));
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto error = read_switches(argc, argv)) {
        std::cerr << "crash_helper: " << *error
                  << "\nusage: crash_helper [--connect HOST=PORT]... [--trust FILE] [--stop OP:PART:N:exit|kill] "
                     "[--trace FILE]\n";
        return 2;
    }
    if (stop_rule || trace_file) zorvane::platform::set_fs_hook(on_step);
    PrintingShell shell;
    Dispatcher dispatcher(std::make_unique<AppOperations>());
    auto handler = make_call_handler(dispatcher);
    std::string text;
    CallId last = 0;
    while (std::getline(std::cin, text)) {
        if (text.empty()) continue;
        const Json call = Json::parse(text, nullptr, false);
        if (call.is_discarded()) continue;
        last = call.value("id", CallId{0});
        handler(shell, last, call.value("cmd", std::string()), call.contains("args") ? call["args"] : Json::object());
        // One call at a time, so a stop rule always meets the steps of one operation.
        dispatcher.wait_idle();
    }
    zorvane::platform::end_process(stop_rule ? 3 : 0);
}
