/*
 * Tests the call that fetches one release's notes record. It checks whether a record is kept
 * between calls, how the record's bytes are checked against the feed's `record_sha256`, and the
 * error records and log lines for each failure. It also checks the refusals that come before any
 * request and how `fill_notes` merges notes into a release row. The fixture serves records and
 * feeds from the `CatalogNet` test server, and `feed_names` must run before a notes call for that
 * call to have a fingerprint to compare with.
 */
#include <gtest/gtest.h>

#include "catalog/release_notes.hpp"
#include "catalog/release_views.hpp"
#include "catalog_fixture.hpp"
#include "platform/sha256.hpp"

namespace zorvane {
namespace {

using test::CatalogNet;

class ReleaseNotes : public CatalogNet {
protected:
    // Reads the feed as a `releases` call does, so that its fingerprints are known.
    void feed_names(const std::string& version, const std::string& sha256) {
        Json r = test::release_of(version);
        r["record_sha256"] = sha256;
        serve_feed(test::feed_of(Json::array({r})));
        ASSERT_TRUE(fetch_feed(ctx));
    }
    Json notes(const std::string& version) {
        auto a = release_notes_answer(ctx, std::nullopt, version);
        // A failed answer is recorded with its message, and the helper returns a null Json so that
        // the caller's own checks fail.
        EXPECT_TRUE(a) << (a ? "" : a.error().message);
        return a ? *a : Json();
    }
};

TEST_F(ReleaseNotes, WithoutAFingerprintNothingIsKept) {
    serve_record("0.1.4", test::text_of(test::record_value("0.1.4")));
    const Json a = notes("0.1.4");
    EXPECT_EQ(
        test::text_of(a),
        R"({"version":"0.1.4","notes_state":"ok","notes":{"summary":"Notes of 0.1.4","added":["a","b"],"changed":[],)"
        R"("fixed":["f"],"known_issues":[]},"counts":{"added":2,"changed":0,"fixed":1,"known_issues":0},)"
        R"("summary":"Notes of 0.1.4","notes_error":null})");
    // No fetched feed names a fingerprint, so the second call asks the server again: two calls,
    // two requests, and nothing is kept.
    notes("0.1.4");
    EXPECT_EQ(requests_to(record_path("0.1.4")), 2);
}

TEST_F(ReleaseNotes, MatchingFingerprintIsKeptAndAMismatchShown) {
    const std::string body = test::text_of(test::record_value("0.1.4"));
    serve_record("0.1.4", body);
    feed_names("0.1.4", platform::sha256_hex(body));
    // With a matching fingerprint, two calls cost one request: the checked record is kept, and the
    // second call is answered from it.
    EXPECT_EQ(notes("0.1.4")["notes_state"], "ok");
    EXPECT_EQ(notes("0.1.4")["notes_state"], "ok");
    EXPECT_EQ(requests_to(record_path("0.1.4")), 1);

    // The closing brace is swapped for a space and then appended again, so the JSON value stays
    // the same while the bytes change and only the fingerprint can tell the two apart.
    std::string changed = body;
    changed.back() = ' ';  // one byte differs
    changed += "}";
    serve_record("0.1.5", changed);
    // The feed for 0.1.5 names the hash of the unchanged body, and the record also carries 0.1.4's
    // content. The answer is `mismatch`, not `invalid`, so the hash is compared before the record
    // is read; a refused record isn't kept either.
    feed_names("0.1.5", platform::sha256_hex(body));
    for (int i = 0; i < 2; ++i) {
        const Json a = notes("0.1.5");
        EXPECT_EQ(a["notes_state"], "missing");
        EXPECT_EQ(a["notes_error"], Json::parse(R"({"code": "mismatch",
            "message": "Its notes don't match Zorvane's list of releases, so they aren't shown."})"));
        EXPECT_TRUE(a["notes"].is_null());
    }
    EXPECT_EQ(requests_to(record_path("0.1.5")), 2);
    EXPECT_NE(
        log_text().find("releases: the record of 0.1.5 doesn't match the feed's sha256 " + platform::sha256_hex(body)),
        std::string::npos);

    // A fingerprint in capitals never matches.
    std::string upper = platform::sha256_hex(body);
    // Each hex digit is upper-cased; the cast to unsigned char keeps std::toupper defined for
    // every byte.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    serve_record("0.1.6", test::text_of(test::record_value("0.1.6")));
    feed_names("0.1.6", upper);
    EXPECT_EQ(notes("0.1.6")["notes_error"]["code"], "mismatch");
}

TEST_F(ReleaseNotes, MissingNotes) {
    // The record served for 0.2.0 describes 0.2.1. It parses, but the version it names differs,
    // which gives `invalid` with the check's message in the log.
    serve_record("0.2.0", test::text_of(test::record_value("0.2.1")));
    Json invalid = notes("0.2.0");
    EXPECT_EQ(invalid["notes_error"], Json::parse(R"({"code": "invalid", "message": "Its notes couldn't be read."})"));
    EXPECT_NE(log_text().find("releases: the record of 0.2.0: The release information for 0.2.0 looks wrong"),
              std::string::npos);

    serve_record("0.2.2", "not json");
    EXPECT_EQ(notes("0.2.2")["notes_error"]["code"], "invalid");
    EXPECT_NE(log_text().find("releases: the record of 0.2.2 couldn't be read: "), std::string::npos);

    // 0.2.3 is never served, so the answer is `not_found`, with an empty summary and zero counts.
    Json a = notes("0.2.3");
    EXPECT_EQ(a["notes_state"], "missing");
    EXPECT_EQ(a["notes_error"], Json::parse(R"({"code": "not_found", "message": "Its notes aren't on Zorvane."})"));
    EXPECT_EQ(a["summary"], "");
    EXPECT_EQ(a["counts"]["added"], 0);

    // A record without a `changelog` key is still `ok`, with every list empty.
    Json bare = test::record_value("0.2.4");
    bare.erase("changelog");
    serve_record("0.2.4", test::text_of(bare));
    a = notes("0.2.4");
    EXPECT_EQ(a["notes_state"], "ok");
    EXPECT_EQ(a["notes"],
              Json::parse(R"({"summary": "", "added": [], "changed": [], "fixed": [], "known_issues": []})"));
    EXPECT_EQ(a["summary"], "");
}

TEST_F(ReleaseNotes, Refusals) {
    // "1.2" has only two parts, so it is refused as `bad_version` before any request; an empty
    // version is shown in quotes in the message.
    auto bad = release_notes_answer(ctx, std::nullopt, "1.2");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, "bad_version");
    EXPECT_TRUE(bad.error().refused);
    EXPECT_EQ(bad.error().message, "1.2 is not a version number like 0.1.4.");
    EXPECT_EQ(bad.error().fix, "Use a version from the list.");
    EXPECT_EQ(release_notes_answer(ctx, std::nullopt, "").error().message, "\"\" is not a version number like 0.1.4.");

    test::write_text(
        temp / "standin.json",
        R"({"entry": {"id": "alt", "name": "Alt", "kind": "k", "owner": "standin", "game": "g", "slot": "s", "modes": []}})");
    env.set("ZORVANE_STANDIN", (temp / "standin.json").string());
    // "nonsense" would be refused on its own, yet the answer is `no_feed`, so the mod's feed is
    // checked before the version; none of these refusals reaches the server.
    auto no_feed = release_notes_answer(ctx, "alt", "nonsense");
    ASSERT_FALSE(no_feed);
    EXPECT_EQ(no_feed.error().code, "no_feed");
    EXPECT_EQ(no_feed.error().message, "That mod has no list of releases.");
    EXPECT_EQ(no_feed.error().fix, "Only a mod published by Zorvane has release notes.");
    EXPECT_EQ(release_notes_answer(ctx, "gone", "0.1.4").error().code, "no_such_mod");
    EXPECT_TRUE(server.log().empty());
}

TEST(FillNotes, KeepsTheRowOnAProblem) {
    ReleaseRow row;
    row.summary = "from the feed";
    // A problem marks the notes missing but leaves the summary taken from the feed.
    fill_notes(row, std::unexpected(Problem{"offline", "Couldn't reach Zorvane."}));
    EXPECT_EQ(row.notes_state, "missing");
    EXPECT_EQ(row.summary, "from the feed");
    Changelog notes;
    notes.known_issues = {"k"};
    // A successful fill marks the notes ok, counts each list (one known issue here) and leaves the
    // row without a notes error.
    fill_notes(row, notes);
    EXPECT_EQ(row.notes_state, "ok");
    EXPECT_EQ(row.summary, "from the feed");  // an empty summary leaves the row's
    EXPECT_EQ(row.counts.known_issues, 1u);
    EXPECT_FALSE(row.notes_error);
}

}  // namespace
}  // namespace zorvane
