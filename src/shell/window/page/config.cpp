/*
 * Builds the window configuration that is only read after start. AssetTable indexes the embedded
 * assets by key, and page_background uses it to read the "--bg" colour out of "/style.css".
 * make_configuration copies the identity and policy constants and the script hashes, stores the
 * table, then derives the background from that stored table. The table keeps views of the keys and
 * pointers into the asset span rather than copies, so the assets must outlive every configuration
 * built from them.
 */
#include "config.hpp"

namespace zorvane::page {

// The index points at the span's own elements and key bytes; with a duplicate key, emplace keeps
// the first asset.
AssetTable::AssetTable(std::span<const Asset> assets) : assets_(assets) {
    index_.reserve(assets.size());
    for (const Asset& asset : assets) index_.emplace(asset.key, &asset);
}

const Asset* AssetTable::find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : it->second;
}

namespace {

std::string without_comments(std::string_view css) {
    std::string out;
    for (std::size_t i = 0; i < css.size();) {
        if (css.substr(i, 2) == "/*") {
            std::size_t end = css.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 2;
        } else {
            out.push_back(css[i++]);
        }
    }
    return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#rrggbb" or "#rgb" at the start of the value, followed by nothing more of a colour.
std::optional<Rgb> hex_colour(std::string_view value) {
    // digits counts the '#' plus the hex digits after it: "#1a2b3c;" gives 7, hex "1a2b3c", and
    // channels 0x1a, 0x2b, 0x3c.
    if (value.empty() || value.front() != '#') return std::nullopt;
    std::size_t digits = 1;
    while (digits < value.size() && hex_value(value[digits]) >= 0) ++digits;
    std::string_view hex = value.substr(1, digits - 1);
    std::size_t rest = digits;
    while (rest < value.size() && is_space(value[rest])) ++rest;
    // Anything after the digits and spaces other than ';' or '}' rejects the value, as in "#fff
    // url(x)" or "#12g"; the end of the block is accepted.
    if (rest < value.size() && value[rest] != ';' && value[rest] != '}') return std::nullopt;
    auto channel = [&](std::size_t i, std::size_t width) {
        int high = hex_value(hex[i * width]);
        // In the short form each digit is doubled: "#abc" gives 0xaa, 0xbb, 0xcc.
        int low = width == 2 ? hex_value(hex[i * width + 1]) : high;
        return static_cast<std::uint8_t>(high * 16 + low);
    };
    if (hex.size() == 6) return Rgb{channel(0, 2), channel(1, 2), channel(2, 2)};
    if (hex.size() == 3) return Rgb{channel(0, 1), channel(1, 1), channel(2, 1)};
    // Other digit counts, such as four or eight with alpha, give none.
    return std::nullopt;
}

}  // namespace

std::optional<Rgb> page_background(const AssetTable& assets) {
    const Asset* sheet = assets.find("/style.css");
    if (!sheet) return std::nullopt;
    const std::string css = without_comments({reinterpret_cast<const char*>(sheet->bytes.data()), sheet->bytes.size()});
    std::size_t root = css.find(":root");
    // Each ":root" occurrence is tried in turn; its block runs from the next '{' to the first '}'
    // after it, and a missing brace ends the search with none.
    while (root != std::string::npos) {
        std::size_t open = css.find('{', root);
        std::size_t close = open == std::string::npos ? std::string::npos : css.find('}', open);
        if (close == std::string::npos) return std::nullopt;
        std::string_view block = std::string_view(css).substr(open + 1, close - open - 1);
        for (std::size_t at = block.find("--bg"); at != std::string_view::npos; at = block.find("--bg", at + 4)) {
            // A declaration of exactly this token: not "--bg-1", not inside another name.
            bool starts = at == 0 || is_space(block[at - 1]) || block[at - 1] == ';';
            // After the token only spaces may come before ':', so "--bg-1: x" fails here because
            // '-' is not ':'.
            std::size_t colon = at + 4;
            while (colon < block.size() && is_space(block[colon])) ++colon;
            if (!starts || colon >= block.size() || block[colon] != ':') continue;
            std::size_t value = colon + 1;
            while (value < block.size() && is_space(block[value])) ++value;
            // The first matching declaration decides: a value that is not a hex colour gives none,
            // and later declarations are not consulted.
            return hex_colour(block.substr(value));
        }
        // The search resumes after this block's closing brace.
        root = css.find(":root", close);
    }
    return std::nullopt;
}

WindowConfiguration make_configuration(std::span<const Asset> assets, std::span<const std::string_view> hashes) {
    WindowConfiguration config;
    config.product_name = product_name;
    config.version = product_version;
    config.identifier = app_identifier;
    config.policy = page_policy;
    config.assets = AssetTable(assets);
    config.script_hashes.assign(hashes.begin(), hashes.end());
    // Reads from config.assets, so the table must be stored first.
    config.background = page_background(config.assets);
    return config;
}

}  // namespace zorvane::page
