#pragma once
// The window configuration: identity, page policy and the page's assets. Made once at start and
// only read afterwards.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets.hpp"

namespace zorvane::page {

inline constexpr std::string_view product_name = "Zorvane";
inline constexpr std::string_view product_version = "0.1.0";
inline constexpr std::string_view app_identifier = "ai.zorvane.app";

// Commands reach the shell through a script message handler, not a network origin, so
// default-src needs no IPC source here.
inline constexpr std::string_view page_policy =
    "default-src 'self'; frame-src 'none'; img-src 'self' data:; style-src 'self' 'unsafe-inline'";

class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::span<const Asset> assets);
    const Asset* find(std::string_view key) const;
    std::span<const Asset> all() const { return assets_; }

private:
    std::span<const Asset> assets_;
    std::unordered_map<std::string_view, const Asset*> index_;
};

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The page's background colour as its style sheet declares it: the "--bg" token of the root rule in
// "/style.css", written "#rrggbb" or "#rgb". None when the sheet or the token is missing or written
// otherwise. The window paints it before the page has drawn, so the page does not open on a light
// empty view.
std::optional<Rgb> page_background(const AssetTable& assets);

struct WindowConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string policy;
    AssetTable assets;
    std::vector<std::string> script_hashes;
    std::optional<Rgb> background;
};

WindowConfiguration make_configuration(std::span<const Asset> assets, std::span<const std::string_view> hashes);
// The configuration of this build, from the compiled-in page.
WindowConfiguration build_window_configuration();

}  // namespace zorvane::page
