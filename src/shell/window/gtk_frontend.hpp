#pragma once
// The window: GTK 3 and WebKitGTK. The page comes from the compiled-in assets through the "zorvane"
// scheme; the page's calls arrive through a script message handler and go to the command layer.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace zorvane::window {

inline constexpr std::string_view page_origin = "zorvane://app";
inline constexpr std::string_view start_address = "zorvane://app/index.html";

// Hooks for the window smoke test; the program leaves them empty, which changes nothing.
struct TestHooks {
    // Injected after the bridge into our page, at document start.
    std::string page_script;
    // Messages the page script posts to window.webkit.messageHandlers.zorvaneTest.
    std::function<void(const std::string& message)> on_report;
    // Told of every refusal: "navigation", "new-window", "download", "permission".
    std::function<void(std::string_view what, std::string_view detail)> on_refused;
    // Lets script open windows without a click, so that the test reaches the window's own refusal.
    bool script_can_open_windows = false;
    // Called on a thread that asked for an error box once the box waits for the main loop.
    std::function<void()> on_box_queued;
};

class GtkFrontend final : public shell::Frontend {
public:
    GtkFrontend();
    explicit GtkFrontend(TestHooks hooks);
    ~GtkFrontend() override;
    GtkFrontend(const GtkFrontend&) = delete;
    GtkFrontend& operator=(const GtkFrontend&) = delete;

    void make_config() override;
    std::expected<int, std::string> run(shell::CallHandler on_call) override;
    void fatal_message(const std::string& title, const std::string& text) override;
    void open_address(const std::string& address) override;

    // For the smoke test, main thread, while run() runs.
    void snapshot_png(const std::filesystem::path& file, std::function<void(bool written)> done);
    void quit(int code);
    // As the player closing the window.
    void close_window();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvane::window
