#pragma once
// The page as the build compiled it in: the files the page loads under their keys ("/index.html"), the CSP
// hash of every script, and the program's icon. Defined by the generated web_assets.cpp.
#include <cstdint>
#include <span>
#include <string_view>

namespace zorvane::page {

struct Asset {
    std::string_view key;  // path inside web/, with a leading "/"
    std::span<const std::uint8_t> bytes;
};

std::span<const Asset> embedded_assets();
// "'sha256-<base64>'" for every .js asset, in key order.
std::span<const std::string_view> embedded_script_hashes();
std::span<const std::uint8_t> embedded_icon_png();

}  // namespace zorvane::page
