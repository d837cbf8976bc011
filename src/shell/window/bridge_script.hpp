#pragma once
#include <string_view>

namespace zorvane::window {

// The script that gives our page window.zorvane; runs at document start in our top frame only.
extern const std::string_view bridge_script;
// Name of the script message handler (with reply) that carries the page's calls.
inline constexpr const char* call_handler_name = "zorvane";
// The page-global function through which the shell hands events to the bridge.
inline constexpr std::string_view deliver_function = "__zorvaneDeliver";

}  // namespace zorvane::window
