// The start-up routine with a fake window, for the start-up tests. Steered by the environment:
//   ZORVANE_TEST_CONFIG_FAIL   set: building the configuration throws
//   ZORVANE_TEST_WINDOW_FAIL   set: the window can't be built; its value is the error text
// It prints what the window would do, one line each: "config", "run", "open <address>",
// "box <text>", and the operations it was asked for: "restore".
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/process.hpp"
#include "shell/app_main.hpp"
#include "shell/app_operations.hpp"
#include "shell/panic.hpp"

namespace {

using namespace zorvane::shell;
using zorvane::AppContext;

class FakeFrontend final : public Frontend {
public:
    void make_config() override {
        std::cout << "config" << std::endl;
        if (std::getenv("ZORVANE_TEST_CONFIG_FAIL")) panic("config refused");
    }
    std::expected<int, std::string> run(CallHandler) override {
        if (const char* failure = std::getenv("ZORVANE_TEST_WINDOW_FAIL")) return std::unexpected(std::string(failure));
        std::cout << "run" << std::endl;
        return 0;
    }
    void fatal_message(const std::string&, const std::string& text) override {
        std::cout << "box " << text << std::endl;
    }
};

// Reads the two fields the finish start compares straight from self-update.json.
std::optional<UpdateState> read_state(const AppContext& context) {
    std::ifstream in(context.app_home / "self-update.json");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    try {
        auto j = zorvane::Json::parse(text.str());
        return UpdateState{j.at("state").get<std::string>(), j.at("token").get<std::string>()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    FakeFrontend frontend;
    // The real operations, with the update state read straight from the file and the launch
    // line's restore reported instead of done.
    class HostOperations final : public AppOperations {
    public:
        std::optional<UpdateState> read_update_state(const AppContext& context) const override {
            return read_state(context);
        }
        zorvane::Result<bool> restore_launch_line(const AppContext&) const override {
            std::cout << "restore" << std::endl;
            return false;
        }
    };
    const int code = app_main_with(argc, argv, frontend, std::make_unique<HostOperations>());
    if (auto token = finish_token()) std::cout << "token " << *token << std::endl;
    zorvane::platform::end_process(code);
}
