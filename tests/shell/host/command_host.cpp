// The real dispatcher behind a shell that prints instead of showing. Reads one call per line,
// {"id": N, "cmd": "name", "args": {...}}, and writes one JSON line per event
// ({"event": ..., "payload": ...}) and per answer ({"id": N, "ok": true, "value": ...} or
// {"id": N, "ok": false, "error": ...}). A line that is no call (not JSON, nested deeper than the
// program's reader takes, not an object) gets {"bad_input": why}, a call whose "id" is no whole number
// is answered with that id and an error, and the host reads on. At the end of input it waits for
// running jobs, then exits 0.
//
// So that the whole road can be driven against a maker site on this machine, it takes the network
// settings that tests give the HTTP agent:
//   --connect HOST=PORT   requests to HOST (port 443) go to 127.0.0.1:PORT instead
//   --trust FILE          the PEM certificate(s) in FILE are the ones trusted
// and, so that the program's long waits (for Plutonium, for the game) end within a test,
//   --time-scale N        every sleep takes 1/N of its time, and the clock moves on by the rest
// The program itself has no such switches.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "net/http_agent.hpp"
#include "network_switches.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "shell/app_operations.hpp"
#include "shell/dispatcher.hpp"

namespace {

using zorvane::Json;
using namespace zorvane::shell;

class PrintingShell final : public Shell {
public:
    void answer(CallId id, Reply reply) override {
        Json line = Json::object();
        line["id"] = id;
        line["ok"] = reply.ok;
        line[reply.ok ? "value" : "error"] = Json::parse(reply.json);
        print(line);
    }
    void emit(const std::string& event, const std::string& payload_json) override {
        Json line = Json::object();
        line["event"] = event;
        line["payload"] = Json::parse(payload_json);
        print(line);
    }
    void request_exit(int code) override {
        print(Json{{"exit", code}});
        zorvane::platform::end_process(code);
    }
    void fatal_message(const std::string& title, const std::string& text) override {
        print(Json{{"fatal", title}, {"text", text}});
    }
    bool set_clipboard(const std::string& text) override {
        print(Json{{"clipboard", text}});
        return true;
    }
    std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file) override {
        print(Json{{"show", file.string()}});
        return {};
    }

    void print(const Json& line) {
        std::lock_guard lock(mutex_);
        std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
    }

private:
    std::mutex mutex_;
};

// The real clock, with every sleep shortened to 1/scale of its length and the time it skipped
// added to what the clock tells: waits end by the clock as they would, only sooner, while work
// that takes real time (a download, a time-out of the network) is measured in full.
class QuickWaitClock final : public zorvane::platform::Clock {
public:
    QuickWaitClock(zorvane::platform::Clock& real, int scale) : real_(real), scale_(scale) {}
    std::chrono::system_clock::time_point now() override { return real_.now() + skipped(); }
    std::chrono::steady_clock::time_point steady_now() override { return real_.steady_now() + skipped(); }
    void sleep_for(std::chrono::milliseconds duration) override {
        // At least a millisecond, so that a polling loop never spins.
        const auto shortened = std::min(duration, std::max(duration / scale_, std::chrono::milliseconds(1)));
        skipped_ms_ += (duration - shortened).count();
        real_.sleep_for(shortened);
    }

private:
    std::chrono::milliseconds skipped() const { return std::chrono::milliseconds(skipped_ms_.load()); }
    zorvane::platform::Clock& real_;
    int scale_;
    std::atomic<long long> skipped_ms_{0};
};

// Puts in place the agent settings and the clock the command line asks for (none: the program's
// own); answers an error text for a switch it doesn't take.
std::optional<std::string> read_switches(int argc, char** argv) {
    zorvane::HttpSettings settings;
    bool any = false;
    std::optional<int> time_scale;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) return "missing value after " + std::string(name);
        const std::string value = argv[++i];
        auto network = zorvane::test::take_network_switch(name, value, settings);
        if (!network) return network.error();
        if (*network) {
            any = true;
        } else if (name == "--time-scale") {
            int scale = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), scale);
            if (ec != std::errc{} || end != value.data() + value.size() || scale < 1 || scale > 100'000)
                return "--time-scale takes a number from 1 to 100000, not " + value;
            time_scale = scale;
        } else {
            return "unknown switch " + std::string(name);
        }
    }
    if (any) zorvane::set_http_settings_for_tests(std::move(settings));
    if (time_scale) {
        static QuickWaitClock clock(zorvane::platform::clock(), *time_scale);
        zorvane::platform::set_clock(&clock);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto error = read_switches(argc, argv)) {
        std::cerr << "command_host: " << *error
                  << "\nusage: command_host [--connect HOST=PORT]... [--trust FILE] [--time-scale N]\n";
        return 2;
    }
    // Test programs run side by side and some start processes named like the game: the host counts
    // only those of the test run that started it.
    if (const char* run = std::getenv("ZORVANE_TEST_RUN"))
        zorvane::platform::set_process_list_mark(std::string("ZORVANE_TEST_RUN=") + run);
    PrintingShell shell;
    Dispatcher dispatcher(std::make_unique<AppOperations>());
    auto handler = make_call_handler(dispatcher);
    std::string text;
    while (std::getline(std::cin, text)) {
        if (text.empty()) continue;
        // Read as the window reads the page's calls: strictly and at most 127 levels deep, so no
        // line can take the host down.
        auto call = zorvane::parse_json_text(text);
        if (!call || !call->is_object()) {
            shell.print(Json{{"bad_input", call ? std::string("a call is a JSON object") : call.error()}});
            continue;
        }
        CallId id = 0;
        if (call->contains("id")) {
            const Json& given = (*call)["id"];
            if (!given.is_number_unsigned()) {
                shell.print(Json{{"id", given}, {"ok", false}, {"error", "the call's \"id\" is not a whole number"}});
                continue;
            }
            id = given.get<CallId>();
        }
        std::string name;
        if (call->contains("cmd")) {
            const Json& given = (*call)["cmd"];
            if (!given.is_string()) {
                shell.answer(id, Reply::error_text("the call's \"cmd\" is not a text"));
                continue;
            }
            name = given.get<std::string>();
        }
        const Json args = call->contains("args") ? (*call)["args"] : Json::object();
        try {
            handler(shell, id, name, args);
        } catch (const std::exception& e) {
            shell.answer(id, Reply::error_text(e.what()));
        } catch (...) {
            shell.answer(id, Reply::error_text("The command failed."));
        }
    }
    dispatcher.wait_idle();
    zorvane::platform::end_process(0);
}
