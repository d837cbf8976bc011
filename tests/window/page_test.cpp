// Serving the page without GTK: lookups and fallbacks, content types, the policy merge, and the
// script hashes of the compiled-in page.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "page/assets.hpp"
#include "page/config.hpp"
#include "page/serve.hpp"

namespace zorvane::page {
namespace {

// A view of the text's own bytes, nothing copied; callers pass string literals, whose storage
// outlives every table built from them.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The lengths are given because the bytes hold NULs, and a length taken up to the first NUL would
// cut them short.
constexpr std::string_view webp_bytes{"RIFF\x10\0\0\0WEBPVP8 ", 16};
constexpr std::string_view woff2_bytes{"wOF2\0\1\0\0", 8};

// Keys begin with "/". The table has a start page, a folder index, a page reachable without its
// .html, and a key holding a space.
const Asset fixture_assets[] = {
    {"/index.html", bytes_of("<!doctype html><title>start</title>")},
    {"/about.html", bytes_of("<p>about</p>")},
    {"/docs/index.html", bytes_of("<p>docs</p>")},
    {"/app.js", bytes_of("export const a = 1;")},
    {"/views/library.js", bytes_of("export const view = {};")},
    {"/style.css", bytes_of("body{}")},
    {"/edition.json", bytes_of("{}")},
    {"/fonts/OFL.txt", bytes_of("licence")},
    {"/fonts/plex-mono-400.woff2", bytes_of(woff2_bytes)},
    {"/art/hero.webp", bytes_of(webp_bytes)},
    // Leading bytes win over the name.
    {"/art/odd.png", bytes_of(webp_bytes)},
    {"/a b.js", bytes_of("//")},
};

// Kept as strings at namespace scope, so the string_views fixture_config passes to
// make_configuration stay valid.
const std::vector<std::string> fixture_hashes{"'sha256-AAAA'", "'sha256-BBBB'"};

WindowConfiguration fixture_config() {
    std::vector<std::string_view> hashes(fixture_hashes.begin(), fixture_hashes.end());
    return make_configuration(fixture_assets, hashes);
}

// One request: the path asked for, the key expected to be served, and the expected Content-Type.
struct ServeCase {
    std::string_view path;
    std::string_view key;
    std::string_view type;
};

TEST(Serve, LooksUpPathsAndFallsBackToTheStartPage) {
    const WindowConfiguration config = fixture_config();
    // Every case expects an asset: misses land on /index.html, and the type follows the served
    // key, not the path asked for, as /missing/deep/picture.png shows.
    const ServeCase cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/views/library.js", "/views/library.js", "text/javascript"},
        {"/app.js/", "/app.js", "text/javascript"},  // one trailing slash is dropped
        {"/app%2Ejs", "/app.js", "text/javascript"},
        {"/a%20b.js", "/a b.js", "text/javascript"},
        {"/about", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/views", "/index.html", "text/html"},  // none of the three keys tried exists
        {"/missing/deep/picture.png", "/index.html", "text/html"},
        {"/../app.js", "/index.html", "text/html"},
        {"/style.css", "/style.css", "text/css"},
        {"/edition.json", "/edition.json", "application/json"},
        {"/fonts/OFL.txt", "/fonts/OFL.txt", "text/plain"},
        {"/fonts/plex-mono-400.woff2", "/fonts/plex-mono-400.woff2", "application/font-woff"},
        {"/art/hero.webp", "/art/hero.webp", "image/webp"},
        {"/art/odd.png", "/art/odd.png", "image/webp"},
    };
    for (const ServeCase& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        Response r = serve(config, c.path);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.key, c.key);
        EXPECT_EQ(r.content_type, c.type);
        const Asset* asset = config.assets.find(c.key);
        ASSERT_NE(asset, nullptr);
        // The same data pointer shows the body is a view of the table's bytes, not a copy.
        EXPECT_EQ(r.body.data(), asset->bytes.data());
        EXPECT_EQ(r.body.size(), asset->bytes.size());
        // Only HTML answers carry the policy.
        EXPECT_EQ(r.policy.has_value(), c.type == "text/html");
    }
}

TEST(Serve, StartPageCarriesTheConfiguredPolicyWithScriptHashes) {
    // The expected policy is the configured one, with 'self' and the two fixture hashes merged
    // into script-src at the end.
    Response r = serve(fixture_config(), "/");
    ASSERT_TRUE(r.policy);
    EXPECT_EQ(*r.policy,
              "default-src 'self'; frame-src 'none'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
              "script-src 'self' 'sha256-AAAA' 'sha256-BBBB'");
}

// The fallback needs /index.html, so without it a miss finds nothing while an exact key is still
// served.
TEST(Serve, TableWithoutStartPageFindsNothing) {
    const Asset only[] = {{"/app.js", bytes_of("x")}};
    WindowConfiguration config = make_configuration(only, {});
    EXPECT_TRUE(serve(config, "/app.js").found);
    EXPECT_FALSE(serve(config, "/other").found);
}

// merge_policy appends 'self' and each hash that script-src lacks, in that order, after the
// sources already there.
TEST(Policy, MergesHashesIntoScriptSrc) {
    struct Case {
        std::string_view policy;
        std::string_view merged;
    };
    const std::vector<std::string> hashes{"'sha256-X'", "'sha256-Y'"};
    const Case cases[] = {
        // No script-src yet: one is added after the others.
        {"default-src 'self'; style-src 'self' 'unsafe-inline'",
         "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-X' 'sha256-Y'"},
        // An existing one keeps its place and its sources; 'self' is not repeated.
        {"script-src 'self' https://a.example; img-src data:",
         "script-src 'self' https://a.example 'sha256-X' 'sha256-Y'; img-src data:"},
        {"script-src https://a.example", "script-src https://a.example 'self' 'sha256-X' 'sha256-Y'"},
        // Directive names match without regard to case; a hash already there is not added twice.
        {"Script-Src 'sha256-Y'", "Script-Src 'sha256-Y' 'self' 'sha256-X'"},
        // Stray separators and white space are tidied.
        {"  default-src   'self' ;; frame-src 'none';",
         "default-src 'self'; frame-src 'none'; script-src 'self' 'sha256-X' 'sha256-Y'"},
        {"", "script-src 'self' 'sha256-X' 'sha256-Y'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.policy));
        EXPECT_EQ(merge_policy(c.policy, hashes), c.merged);
    }
}

TEST(Policy, PercentDecoding) {
    EXPECT_EQ(decode_percent("%41%62c"), "Abc");
    // An escape without two hex digits after the % is kept as it stands.
    EXPECT_EQ(decode_percent("%zz%4"), "%zz%4");
    // The first % is followed by "%4", not two hex digits, so it stays; the next "%41" decodes,
    // giving "%A".
    EXPECT_EQ(decode_percent("%%41"), "%A");
    // A % at the very end is kept.
    EXPECT_EQ(decode_percent("100%"), "100%");
}

TEST(PageBackground, ReadFromTheRootRuleOfTheStyleSheet) {
    struct Case {
        std::string_view css;
        std::optional<Rgb> background;
    };
    // Only --bg inside a :root rule counts, matched by its whole name, and hex is read in either
    // case. Three digits double each one, so #f0a gives ff, 00, aa. Four or eight digits, other
    // colour forms, a rule inside a comment or a rule left open give no colour.
    const Case cases[] = {
        {":root {\n  color-scheme: dark;\n  --bg: #0c0807;\n  --bg-1: #140e0b;\n}", Rgb{0x0c, 0x08, 0x07}},
        {":root{--bg-1:#111111;--bg:#ABCDEF}", Rgb{0xab, 0xcd, 0xef}},
        {"body { --bg: #222222; }\n:root { --bg : #f0a ; }", Rgb{0xff, 0x00, 0xaa}},
        {"/* :root { --bg: #ffffff; } */ :root { --bg: #010203; }", Rgb{1, 2, 3}},
        {":root { --bg-1: #111111; --char: var(--bg); }", std::nullopt},
        {":root { --bg: rgb(1, 2, 3); }", std::nullopt},
        {":root { --bg: #0c08; }", std::nullopt},
        {":root { --bg: #0c0807ff; }", std::nullopt},
        {"body { --bg: #0c0807; }", std::nullopt},
        {":root { --bg: #0c0807;", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.css));
        const Asset sheet[] = {{"/style.css", bytes_of(c.css)}};
        EXPECT_EQ(page_background(AssetTable(sheet)), c.background);
    }
    // The fixture sheet is body{} with no :root rule, and an empty table has no sheet at all.
    EXPECT_EQ(page_background(AssetTable(fixture_assets)), std::nullopt);
    EXPECT_EQ(page_background(AssetTable()), std::nullopt);
    // The window takes the colour of this build's page.
    EXPECT_TRUE(build_window_configuration().background.has_value());
}

// SHA-256 gives 32 bytes, which base64 turns into 44 characters plus a NUL, within the 64-byte
// buffer; n leaves out the NUL.
std::string sha256_base64(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    unsigned char out[64] = {};
    int n = EVP_EncodeBlock(out, digest, static_cast<int>(size));
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

// Hashes each .js asset as served and wraps it as a CSP hash source, the form script_hashes holds.
TEST(EmbeddedPage, EveryScriptHashMatchesTheServedScript) {
    const WindowConfiguration config = build_window_configuration();
    std::set<std::string> expected;
    for (const Asset& asset : config.assets.all()) {
        if (!asset.key.ends_with(".js")) continue;
        Response r = serve(config, asset.key);
        ASSERT_EQ(r.key, asset.key);
        expected.insert("'sha256-" + sha256_base64(r.body) + "'");
    }
    std::set<std::string> hashes(config.script_hashes.begin(), config.script_hashes.end());
    EXPECT_EQ(hashes, expected);
    // The size check catches a hash listed twice, which the set comparison above would hide.
    EXPECT_EQ(config.script_hashes.size(), expected.size());

    Response start = serve(config, "/");
    ASSERT_TRUE(start.policy);
    // Each hash must also appear in the start page's merged policy.
    for (const std::string& hash : expected) EXPECT_NE(start.policy->find(hash), std::string::npos) << hash;
}

TEST(EmbeddedPage, HoldsWhatThePageLoadsAndTheFontLicenceOnly) {
    const WindowConfiguration config = build_window_configuration();
    std::set<std::string> kinds;
    for (const Asset& asset : config.assets.all()) {
        std::string key(asset.key);
        // The extension is everything from the last dot; the font licence and edition.json are the
        // two files outside the page's own kinds.
        if (key != "/fonts/OFL.txt" && key != "/edition.json") kinds.insert(key.substr(key.rfind('.')));
    }
    EXPECT_EQ(kinds, (std::set<std::string>{".css", ".html", ".js", ".webp", ".woff2"}));
    for (const char* key : {"/index.html", "/app.js", "/style.css", "/views/registry.js", "/views/common.js",
                            "/fonts/plex-sans-var.woff2", "/fonts/OFL.txt", "/art/embra-hero.webp"}) {
        EXPECT_NE(config.assets.find(key), nullptr) << key;
    }
    // The pictures' sources and the notes beside the files stay out.
    for (const char* key : {"/art/render.sh", "/art/embra-hero.svg", "/fonts/SOURCES.txt"}) {
        EXPECT_EQ(config.assets.find(key), nullptr) << key;
    }
}

TEST(EmbeddedPage, HasStartPageEditionAndIcon) {
    const WindowConfiguration config = build_window_configuration();
    EXPECT_EQ(config.product_name, "Zorvane");
    EXPECT_EQ(config.identifier, "ai.zorvane.app");
    ASSERT_NE(config.assets.find("/index.html"), nullptr);
    const Asset* edition = config.assets.find("/edition.json");
    ASSERT_NE(edition, nullptr);
    // ordered_json keeps the file's key order, so the check below fixes order as well as names.
    auto json = nlohmann::ordered_json::parse(edition->bytes.begin(), edition->bytes.end());
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"edition", "made_by", "ui_source_fp", "views", "imported"}));
    EXPECT_EQ(json["edition"], "public");
    // Only the fingerprint's length is checked: 64 characters.
    EXPECT_EQ(json["ui_source_fp"].get<std::string>().size(), 64u);
    auto icon = embedded_icon_png();
    ASSERT_GE(icon.size(), 8u);
    // The key /icon has no extension, so image/png must come from the icon's leading bytes; at
    // least 8 are asserted first.
    EXPECT_EQ(content_type_for("/icon", icon), "image/png");
}

}  // namespace
}  // namespace zorvane::page
