// The real dispatcher behind a shell that prints instead of showing. Reads one call per line,
// {"id": N, "cmd": "name", "args": {...}}, and writes one JSON line per event
// ({"event": ..., "payload": ...}) and per answer ({"id": N, "ok": true, "value": ...} or
// {"id": N, "ok": false, "error": ...}). At the end of input it waits for running jobs, then exits 0.
#include <iostream>
#include <mutex>
#include <string>

#include "platform/process.hpp"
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

}  // namespace

int main() {
    PrintingShell shell;
    Dispatcher dispatcher(std::make_unique<AppOperations>());
    auto handler = make_call_handler(dispatcher);
    std::string text;
    while (std::getline(std::cin, text)) {
        if (text.empty()) continue;
        Json call;
        try {
            call = Json::parse(text);
        } catch (const Json::exception& e) {
            shell.print(Json{{"bad_input", e.what()}});
            continue;
        }
        const CallId id = call.value("id", CallId{0});
        const Json args = call.contains("args") ? call["args"] : Json::object();
        handler(shell, id, call.value("cmd", std::string()), args);
    }
    dispatcher.wait_idle();
    zorvane::platform::end_process(0);
}
