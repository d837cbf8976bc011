#pragma once
// Answers the web view's requests for the page's origin from the asset table. No GTK here, so the
// lookup rules and the policy can be tested on their own.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config.hpp"

namespace zorvane::page {

struct Response {
    bool found = false;  // false only when the table has no start page at all
    std::string key;     // the asset answered, e.g. "/index.html"
    std::string content_type;
    std::span<const std::uint8_t> body;
    std::optional<std::string> policy;  // the Content-Security-Policy header, HTML answers only
};

Response serve(const WindowConfiguration& config, std::string_view path);

// The policy with "'self'" and the hashes added to script-src (created when missing).
std::string merge_policy(std::string_view policy, std::span<const std::string> hashes);
std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes);
// Invalid escapes are kept as they are.
std::string decode_percent(std::string_view text);

}  // namespace zorvane::page
