/*
 * Tests the address helpers: splitting an address into scheme, host and path, and recognising a
 * plain-HTTP loopback test host. It also tests choosing and checking where update files may come
 * from, naming the downloaded new program file, and the allow list for links the app opens. Most
 * tests walk a table of inputs with the expected result and print the input on failure.
 */
#include <gtest/gtest.h>

#include "common/address.hpp"
#include "common/hosts.hpp"

using namespace zorvane;

TEST(SplitUrl, PartsAndRefusals) {
    struct Case {
        const char* address;
        bool ok;
        const char* scheme = "";
        const char* host = "";
        const char* path = "";
    };
    for (auto c : {Case{"https://x", true, "https", "x", ""},
                   Case{"http://127.0.0.1:8080/app/v1.json", true, "http", "127.0.0.1:8080", "/app/v1.json"},
                   Case{"://x/y", true, "", "x", "/y"}, Case{"https://a://b/c", true, "https", "a:", "//b/c"},
                   Case{"https:/x", false}, Case{"https://x/a b", false}, Case{"https://x/a%20b", false},
                   Case{"https://x/?q", false}, Case{"https://x/\\a", false}, Case{"https://user@x/", false},
                   Case{"https://x/#f", false}, Case{"", false}, Case{"https://x/\x7f", false},
                   Case{"https://x/\xc3\xa9", false}}) {
        auto parts = split_url(c.address);
        ASSERT_EQ(parts.has_value(), c.ok) << c.address;
        if (!c.ok) continue;
        EXPECT_EQ(parts->scheme, c.scheme);
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->path, c.path);
    }
}

TEST(LoopbackTestHost, OnlyPlainHttpOnTheLoopbackAddressWithAPort) {
    EXPECT_EQ(loopback_test_host("http://127.0.0.1:8080/app/v1.json"), "127.0.0.1:8080");
    EXPECT_EQ(loopback_test_host("http://127.0.0.1:0"), "127.0.0.1:0");
    EXPECT_EQ(loopback_test_host("http://127.0.0.1:99999/"), "127.0.0.1:99999");
    // The scheme must be lowercase "http", the host exactly the IPv4 loopback address, and a port
    // of digits must follow. 0 and 99999 pass, while 123456, an empty port, "80a" and a missing
    // port fail.
    for (const char* refused :
         {"http://127.0.0.1:123456/", "http://127.0.0.1:/", "https://127.0.0.1:8080/", "HTTP://127.0.0.1:8080/",
          "http://127.0.0.2:8080/", "http://127.0.0.1:80a/", "http://127.0.0.1/"}) {
        EXPECT_FALSE(loopback_test_host(refused)) << refused;
    }
}

TEST(UpdateFileOrigin, FileHostUnlessTheFeedIsOnLoopback) {
    // For a feed on the file host, files come from that host over HTTPS; a feed on the loopback
    // test host keeps its own scheme and port.
    auto fixed = update_file_origin("https://" + std::string(hosts::file_host) + "/app/feed.json");
    EXPECT_EQ(fixed.scheme, "https");
    EXPECT_EQ(fixed.host, hosts::file_host);
    auto local = update_file_origin("http://127.0.0.1:4000/app/feed.json");
    EXPECT_EQ(local.scheme, "http");
    EXPECT_EQ(local.host, "127.0.0.1:4000");
}

TEST(CheckUpdateFileUrl, OnlyFilesUnderAppOnTheOrigin) {
    const std::string host(hosts::file_host);
    const std::string base = "https://" + host;
    const std::string bad_path = "its path isn't a file under /app/";
    const std::string bad_chars = "it has characters the app doesn't take (%, \\, @, ?, #, spaces or controls)";
    const std::string elsewhere = "it isn't on https://" + host;
    struct Case {
        std::string address;
        std::optional<std::string> reason;
    };
    for (const auto& c :
         {Case{base + "/app/zorvane-0.2.0.exe", std::nullopt}, Case{base + "/app/a/b", std::nullopt},
          Case{base + "/app", bad_path}, Case{base + "/app/", bad_path}, Case{base + "/app//x", bad_path},
          Case{base + "/app/./x", bad_path}, Case{base + "/app/../x", bad_path}, Case{base + "/App/x", bad_path},
          Case{base + "/x/app/y", bad_path}, Case{base, bad_path}, Case{"http://" + host + "/app/x", elsewhere},
          Case{base + ":443/app/x", elsewhere}, Case{"https://" + host + ".evil/app/x", elsewhere},
          Case{base + "/app/x?y", bad_chars}, Case{"", bad_chars}, Case{"no-scheme", bad_chars}}) {
        // nullopt means the address is taken; otherwise the result is one of the three reasons
        // above. An empty or schemeless address gets the characters reason. A wrong scheme, an
        // explicit ":443" or a longer host name counts as elsewhere. The path must name a file
        // under "/app/" exactly, case included, with no empty, "." or ".." segment.
        EXPECT_EQ(check_update_file_url(c.address, "https", host), c.reason) << c.address;
    }
}

TEST(NewVersionFileName, StemTagAndEnding) {
    struct Case {
        const char* program;
        const char* name;
    };
    // The name is the stem, "-", the version and ".new", then the ending after the last dot. A
    // name whose only dot is its first character is all stem, a path without a file name falls
    // back to a fixed stem, and a byte that isn't UTF-8 is replaced rather than refused.
    for (auto c :
         {Case{"/tools/app.exe", "app-0.2.0.new.exe"}, Case{"/tools/app", "app-0.2.0.new"},
          Case{"/tools/.exe", ".exe-0.2.0.new"}, Case{"/tools/app.beta.exe", "app.beta-0.2.0.new.exe"},
          Case{"/", "zorvane-0.2.0.new"}, Case{"/tools/app\xff.AppImage", "app\xef\xbf\xbd-0.2.0.new.AppImage"}}) {
        EXPECT_EQ(new_version_file_name(c.program, "0.2.0"), c.name) << c.program;
    }
}

TEST(IsAllowedLink, PrefixesAndNoSpacesOrControls) {
    const std::string site = "https://" + std::string(hosts::maker_site) + "/";
    EXPECT_TRUE(is_allowed_link(site));
    // Unlike update file addresses, links may carry '%', '?', '#' and UTF-8 letters.
    EXPECT_TRUE(is_allowed_link(site + "mods/?a=%20#b"));
    EXPECT_TRUE(is_allowed_link("https://" + std::string(hosts::client_site) + "/x"));
    EXPECT_TRUE(is_allowed_link("https://" + std::string(hosts::client_forum) + "/x"));
    EXPECT_TRUE(is_allowed_link("https://" + std::string(hosts::chat_invite) + "/abc"));
    EXPECT_TRUE(is_allowed_link(site + "caf\xc3\xa9"));

    std::string upper = site;
    upper[8] = static_cast<char>(upper[8] - 'a' + 'A');
    // A link must start with a listed site and its '/', so a missing slash, plain http, an
    // explicit port, a longer host name, a user part or an unlisted site is refused.
    for (const std::string& refused :
         {site.substr(0, site.size() - 1), "http://" + std::string(hosts::maker_site) + "/", upper,
          "https://" + std::string(hosts::maker_site) + ":443/", "https://" + std::string(hosts::maker_site) + "x.com/",
          "https://user@" + std::string(hosts::maker_site) + "/", std::string("https://example.com/")}) {
        EXPECT_FALSE(is_allowed_link(refused)) << refused;
    }
    // White space and controls anywhere: tab, line feed, space, DEL, U+0085, no-break space, U+1680,
    // U+2000, U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
    for (const char* bad :
         {"\t", "\n", " ", "\x7f", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x8a",
          "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"}) {
        EXPECT_FALSE(is_allowed_link(site + "a" + bad + "b")) << "byte " << int(static_cast<unsigned char>(bad[0]));
    }
    // A NUL byte is refused too.
    EXPECT_FALSE(is_allowed_link(site + std::string(1, '\0')));
    // Bytes that aren't UTF-8 are refused as well.
    EXPECT_FALSE(is_allowed_link(site + "a\x85"));
    EXPECT_FALSE(is_allowed_link(site + "a\xff"
                                        "b"));
    EXPECT_TRUE(is_allowed_link(site + "\xe2\x80\x8b"));  // U+200B is not in the list
}
