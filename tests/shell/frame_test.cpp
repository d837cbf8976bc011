// The crashed reason's quoting, panic descriptions, and the link opener over real processes.
#include <gtest/gtest.h>

#include "shell/async_frame.hpp"
#include "shell/link_opener.hpp"
#include "shell/panic.hpp"

namespace zorvane::shell {
namespace {

TEST(CrashReason, QuotesLikeTheRuntime) {
    struct Case {
        std::string message;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"boom", "\"boom\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"it's", "\"it's\""},
        {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"bell\x07", "\"bell\\u{7}\""},
        {"del\x7f", "\"del\\u{7f}\""},
        {"e\xcc\x81", "\"e\\u{301}\""},         // combining acute accent
        {"zw\xe2\x80\x8b", "\"zw\\u{200b}\""},  // zero-width space
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},     // printable non-ASCII stays
        {"bad\xff", "\"bad\xef\xbf\xbd\""},     // invalid byte shown as U+FFFD
        {"a\xe2\x82"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},                                                       // a cut sequence is one U+FFFD
        {"\xe0\xb8\x81\xe0\xb8\xb1", "\"\xe0\xb8\x81\\u{e31}\""},      // Thai vowel sign above a letter
        {"\xe0\xa4\x95\xe0\xa4\x83", "\"\xe0\xa4\x95\xe0\xa4\x83\""},  // a spacing mark stays
        {"no\xc2\xa0"
         "break",
         "\"no\\u{a0}break\""},  // a space other than the plain one
    };
    for (const auto& c : cases) EXPECT_EQ(quote_panic_message(c.message), c.quoted) << c.message;
    EXPECT_EQ(crash_reason(7, std::string("boom")), "task 7 panicked with message \"boom\"");
    EXPECT_EQ(crash_reason(8, std::nullopt), "task 8 panicked");
    EXPECT_EQ(app_error_to_json(crashed_error("task 8 panicked")),
              (Json{{"code", "crashed"}, {"message", "That stopped unexpectedly (task 8 panicked)."}}));
}

TEST(PanicDescription, TextMessageOrNone) {
    PanicInfo with{"src/a.cpp", 12, 5, std::string("it broke")};
    EXPECT_EQ(panic_description(with), "panicked at src/a.cpp:12:5:\nit broke");
    PanicInfo without{"src/a.cpp", 12, 5, std::nullopt};
    EXPECT_EQ(
        panic_report_text(without, "/x/log.txt"),
        "Something went wrong and the app has to close: panicked at src/a.cpp:12:5\n\nThe app's log is in /x/log.txt.");

    try {
        panic("here");
    } catch (...) {
        auto info = panic_info(std::current_exception());
        EXPECT_TRUE(info.file.ends_with("frame_test.cpp"));
        EXPECT_EQ(info.message, std::optional<std::string>("here"));
    }
    try {
        throw 5;
    } catch (...) {
        EXPECT_EQ(panic_info(std::current_exception()).message, std::nullopt);
    }
}

TEST(LinkOpener, AttemptsInTurn) {
    const std::string url = "https://zorvane.ai/";
    // An opener that ends with 0, or is still running after its 250 ms, has done its work.
    EXPECT_TRUE(open_with_attempts(url, {{"true", {}}}).has_value());
    EXPECT_TRUE(open_with_attempts(url, {{"sh", {"-c", "sleep 5", "opener"}}}).has_value());

    // A busy machine can take longer than 250 ms to start and end a shell; the failure must be seen.
    auto failed = open_with_attempts(url, {{"sh", {"-c", "exit 4", "opener"}}, {"true", {}}}, std::chrono::seconds(30));
    ASSERT_FALSE(failed.has_value());  // a failing opener ends the call: no further attempt
    EXPECT_EQ(failed.error(), "sh -c exit 4 opener failed with exit status: 4");

    EXPECT_TRUE(open_with_attempts(url, {{"/nonexistent/opener", {}}, {"true", {}}}).has_value());
    auto none = open_with_attempts(url, {{"/nonexistent/a", {}}, {"/nonexistent/b", {}}});
    ASSERT_FALSE(none.has_value());
    EXPECT_NE(none.error().find("/nonexistent/b"), std::string::npos) << none.error();
}

TEST(LinkOpener, FoldersAreMadeAbsolute) {
    // The target is the last argument; the script fails unless it is absolute.
    const std::vector<LaunchAttempt> check{{"sh", {"-c", "case \"$1\" in /*) exit 0;; *) exit 9;; esac", "opener"}}};
    EXPECT_TRUE(open_with_attempts("relative/folder", check).has_value());
    EXPECT_TRUE(open_with_attempts("-rf", check).has_value());
    EXPECT_TRUE(open_with_attempts("https://zorvane.ai/", {{"sh", {"-c", "[ \"$1\" = https://zorvane.ai/ ]", "o"}}})
                    .has_value());
}

}  // namespace
}  // namespace zorvane::shell
