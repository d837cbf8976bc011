/*
 * Checks the code that downloads and keeps the maker's feed of releases: how the feed address is
 * chosen, how bounded_get limits size and turns HTTP failures into Problems, and how fetch_feed
 * validates a feed and fills the cache that feed_record_sha256 reads. Every test runs on
 * CatalogNet, so requests reach the loopback server under the real host names. The text set passed
 * to bounded_get (feed_get_texts or notes_get_texts) picks the wording of both the returned
 * Problem and the log line, while the Problem code follows the kind of failure.
 */
#include <gtest/gtest.h>

#include "catalog_fixture.hpp"
#include "support/raw_responder.hpp"

namespace zorvane {
namespace {

using test::CatalogNet;

class FeedCache : public CatalogNet {};

TEST_F(FeedCache, FeedAddressTakesOnlyALoopbackServer) {
    const std::string maker = "https://files.zorvane.ai/feed/v1.json";
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:", "http://127.0.0.1:"},
        {"http://127.0.0.1:8080/feed.json", "http://127.0.0.1:8080/feed.json"},
        {"http://127.0.0.1", maker},
        {"http://127.0.0.1:8080/@x", maker},
        {"https://127.0.0.1:8080/", maker},
        {"http://localhost:8080/", maker},
        {"http://127.0.0.1:80/\xff", maker},
        {"", maker},
    };
    // Checked before any case sets the variable, to pin down the default.
    EXPECT_EQ(feed_address(), maker);
    for (const auto& [value, want] : cases) {
        env.set("ZORVANE_FEED_URL", value);
        EXPECT_EQ(feed_address(), want) << value;
    }
}

TEST_F(FeedCache, BoundedGetCapAndStatuses) {
    const std::string url = "https://" + test::file_host_name;
    // A body of exactly bounded_get_cap bytes is accepted; the next case adds one byte, which
    // shows that the limit itself is still allowed.
    server.body("/cap", std::string(bounded_get_cap, 'x'));
    auto exact = bounded_get(ctx, feed_get_texts(), url + "/cap");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), bounded_get_cap);

    server.body("/over", std::string(bounded_get_cap + 1, 'x'));
    auto over = bounded_get(ctx, feed_get_texts(), url + "/over");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), (Problem{"too_big", "Zorvane's list of releases is larger than the app reads."}));
    // The log line names the limit as 1048576 bytes, along with the address that was read.
    EXPECT_NE(log_text().find("releases: the list of releases (" + url + "/over) is over 1048576 bytes"),
              std::string::npos);

    // 403, 404 and 410 all share not_found, while other error statuses such as 401 and 500 become
    // server_error with the number in the message.
    const std::pair<int, Problem> cases[] = {
        {403, {"not_found", "Its notes aren't on Zorvane."}},
        {404, {"not_found", "Its notes aren't on Zorvane."}},
        {410, {"not_found", "Its notes aren't on Zorvane."}},
        {401, {"server_error", "Zorvane answered with an error (401)."}},
        {500, {"server_error", "Zorvane answered with an error (500)."}},
    };
    for (const auto& [status, problem] : cases) {
        server.status("/s", status);
        auto got = bounded_get(ctx, notes_get_texts(), url + "/s");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), problem);
    }
    // The failures in the loop are logged with the notes wording, because notes_get_texts was
    // passed.
    EXPECT_NE(log_text().find("releases: reading a release's notes (" + url + "/s) failed: "), std::string::npos);

    // The raw responder sends a 200 whose body is only "half"; bounded_get reports this as offline
    // with the incomplete-download message and logs a line containing "stopped: ".
    test::RawResponder raw([](const test::RawRequest&, test::RawConnection& conn) {
        conn.send(test::RawResponder::answer(200, {}, "half", 100));
    });
    auto cut = bounded_get(ctx, feed_get_texts(), raw.base() + "/feed");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), (Problem{"offline", "Zorvane's list of releases didn't download completely."}));
    EXPECT_NE(log_text().find("stopped: "), std::string::npos);

    // Nothing answers on loopback port 1 here, so the connection fails and bounded_get returns the
    // plain offline Problem.
    auto none = bounded_get(ctx, feed_get_texts(), "http://127.0.0.1:1/feed");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), (Problem{"offline", "Couldn't reach Zorvane."}));
}

TEST_F(FeedCache, FeedIsCheckedAndKept) {
    // Empty before any fetch, since the fixture reset the cache.
    EXPECT_EQ(feed_record_sha256("ruel", "0.1.4"), "");
    Json first = test::release_of("0.1.4");
    Json second = test::release_of("0.1.4");
    second["record_sha256"] = test::hex64;
    Json other = test::release_of("0.1.5");
    other["record_sha256"] = std::string(64, 'b');
    // Two releases share version 0.1.4, and only the second of them has a fingerprint.
    serve_feed(test::feed_of(Json::array({first, second, other})));
    auto feed = fetch_feed(ctx);
    ASSERT_TRUE(feed) << feed.error().message;
    EXPECT_EQ(feed->mods.at("ruel").releases.size(), 3u);
    // The first release with the version decides, even without a fingerprint.
    EXPECT_EQ(feed_record_sha256("ruel", "0.1.4"), "");
    EXPECT_EQ(feed_record_sha256("ruel", "0.1.5"), std::string(64, 'b'));
    // An unknown mod id also gives an empty fingerprint rather than an error.
    EXPECT_EQ(feed_record_sha256("other", "0.1.5"), "");

    const Problem format{"invalid",
                         "Zorvane's list of releases is in a format this app doesn't know. Get the newest app."};
    // A feed with a newer schema and one with no schema at all get the same format Problem, which
    // asks the user for a newer app.
    for (std::string body : {std::string(R"({"schema": "zorvane-feed/2"})"), std::string("{}")}) {
        server.body("/feed/v1.json", body);
        auto refused = fetch_feed(ctx);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), format);
    }
    // The log names the unknown schema that was seen.
    EXPECT_NE(log_text().find("releases: the feed's format is zorvane-feed/2"), std::string::npos);
    // The schema matches, but mods is an array instead of an object, so the feed gets the
    // couldn't-be-read Problem, not the format one.
    server.body("/feed/v1.json", R"({"schema": "zorvane-feed/1", "mods": []})");
    auto unreadable = fetch_feed(ctx);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), (Problem{"invalid", "Zorvane's list of releases couldn't be read."}));
    // A refused feed leaves the accepted copy in place.
    EXPECT_EQ(feed_record_sha256("ruel", "0.1.5"), std::string(64, 'b'));
}

}  // namespace
}  // namespace zorvane
