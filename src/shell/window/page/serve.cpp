/*
 * Answers a request path from the asset table. serve trims and percent-decodes the path, tries a
 * fixed series of keys that ends at the start page, and fills a Response whose body is a view into
 * the embedded bytes. content_type_for sniffs leading bytes before falling back on the key's
 * extension. For HTML answers, merge_policy rebuilds the configured policy with "'self'" and every
 * script hash in script-src.
 */
#include "serve.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "common/text.hpp"

namespace zorvane::page {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
    // The length check comes first so a short file is never read past its end; at lets the WebP
    // test look at offset 8.
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        // Runs of whitespace produce no empty words.
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

}  // namespace

std::string decode_percent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must exist: "%41" (size 3) decodes to 'A', while a trailing "%4" or "%"
        // is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%2F" yields '/' and "%00" a NUL byte; i skips the two digits consumed.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes) {
    // Content the web view must not guess at is recognised by its first bytes.
    if (starts_with_bytes(bytes, 0, "RIFF") && starts_with_bytes(bytes, 8, "WEBP")) return "image/webp";
    if (starts_with_bytes(bytes, 0, "wOF2") || starts_with_bytes(bytes, 0, "wOFF")) return "application/font-woff";
    if (starts_with_bytes(bytes, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts_with_bytes(bytes, 0, "\xff\xd8\xff")) return "image/jpeg";
    if (starts_with_bytes(bytes, 0, "GIF8")) return "image/gif";

    // Reached only when no signature matched; the first suffix that matches wins.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> by_extension{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".txt", "text/plain"},
        {".svg", "image/svg+xml"},
    }};
    for (const auto& [extension, type] : by_extension)
        if (key.ends_with(extension)) return std::string(type);
    return "application/octet-stream";
}

std::string merge_policy(std::string_view policy, std::span<const std::string> hashes) {
    struct Directive {
        std::string name;
        std::vector<std::string> sources;
    };
    std::vector<Directive> directives;
    std::size_t start = 0;
    // Using <= with end + 1 handles the last segment; empty segments from ";;" or a trailing ';'
    // give no words and are dropped.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::vector<std::string> words = split_words(policy.substr(start, end - start));
        if (!words.empty()) {
            // The first word is the directive name, kept in its own case; the rest are its
            // sources.
            Directive directive{std::move(words.front()), {}};
            directive.sources.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
            directives.push_back(std::move(directive));
        }
        start = end + 1;
    }

    // Directive names are case-insensitive.
    auto script = std::find_if(directives.begin(), directives.end(), [](const Directive& d) {
        return text::ascii_equal_ignoring_case(d.name, "script-src");
    });
    if (script == directives.end()) {
        directives.push_back(Directive{"script-src", {}});
        // Taken after push_back because the append may reallocate and invalidate earlier
        // iterators; a missing script-src thus comes last.
        script = directives.end() - 1;
    }
    auto add = [&](const std::string& source) {
        // Exact comparison, so an existing 'self' or hash is not repeated.
        if (std::find(script->sources.begin(), script->sources.end(), source) == script->sources.end())
            script->sources.push_back(source);
    };
    add("'self'");
    for (const std::string& hash : hashes) add(hash);

    // Rebuilt with "; " between directives and single spaces, e.g. page_policy becomes
    // "default-src 'self'; frame-src 'none'; img-src 'self' data:; style-src 'self'
    // 'unsafe-inline'; script-src 'self' ..." followed by the hashes.
    std::string out;
    for (const Directive& directive : directives) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const std::string& source : directive.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

Response serve(const WindowConfiguration& config, std::string_view path) {
    std::string_view trimmed = path;
    // Only one trailing slash goes, and "/" becomes empty and then "index.html".
    if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    std::string name = decode_percent(trimmed);
    // One leading slash is removed so each candidate below starts with exactly one.
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    if (name.empty()) name = "index.html";

    // A path that names no asset gets the start page, never an error page.
    const Asset* asset = nullptr;
    // "/settings" tries "/settings", "/settings.html", "/settings/index.html", then "/index.html".
    for (std::string candidate :
         {"/" + name, "/" + name + ".html", "/" + name + "/index.html", std::string("/index.html")}) {
        asset = config.assets.find(candidate);
        if (asset) break;
    }

    Response response;
    // found stays false only when "/index.html" itself is absent.
    if (!asset) return response;
    response.found = true;
    response.key = std::string(asset->key);
    // A span over the embedded bytes, so the asset table's storage must outlive the response.
    response.body = asset->bytes;
    response.content_type = content_type_for(asset->key, asset->bytes);
    // The start page given as a fallback also gets the policy, since its key is "/index.html".
    if (asset->key.ends_with(".html")) response.policy = merge_policy(config.policy, config.script_hashes);
    return response;
}

}  // namespace zorvane::page
