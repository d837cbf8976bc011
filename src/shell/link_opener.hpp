#pragma once
// Hands addresses and folders to the desktop's opener, and the open_link command's body.
#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace zorvane::shell {

class Operations;

// One way of asking the desktop to open a target: a program and the arguments before the target.
struct LaunchAttempt {
    std::string program;
    std::vector<std::string> args;
};

// xdg-open, then gio open.
const std::vector<LaunchAttempt>& system_launch_attempts();

// Tries each attempt in turn. One that starts gets at most `grace`: still running, or ended with
// code 0, is success; any other end is a failure naming it. An attempt that cannot start passes to
// the next one; when none starts, the last start error's text. A target that is not an address
// (no "://") is a folder and is made absolute first, so the opener never reads it as an option or
// relative to its own working folder.
std::expected<void, std::string> open_with_attempts(const std::string& target,
                                                    const std::vector<LaunchAttempt>& attempts,
                                                    std::chrono::milliseconds grace = std::chrono::milliseconds(250));
std::expected<void, std::string> system_open(const std::string& target);

inline constexpr const char* link_refused_text = "That link isn't one the app opens.";

// The open_link command: only addresses on the link allow-list go to the system opener.
std::expected<void, std::string> open_link(const Operations& ops, const std::string& url);

// The game client's web site, opened for an install that has to wait for Plutonium; every failure ignored.
void open_client_site(const Operations& ops);

}  // namespace zorvane::shell
