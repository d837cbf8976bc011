#include <gtest/gtest.h>

#include "catalog/release_views.hpp"
#include "catalog_fixture.hpp"

namespace zorvane {
namespace {

using test::CatalogNet;
using test::release_of;

class ReleaseView : public CatalogNet {
protected:
    void newest_is(const std::string& version) {
        // The download link redirects to a zip named after the version, which is how the page side
        // learns the newest version.
        server.redirect("/ruel/download", "/ruel/download/ruel-" + version + ".zip");
    }
    Json answer() {
        auto a = releases_answer(ctx, std::nullopt);
        EXPECT_TRUE(a);
        return a ? *a : Json();
    }
    static std::vector<std::string> versions(const Json& a) {
        std::vector<std::string> out;
        for (const auto& row : a["releases"])
            out.push_back(row["version"].get<std::string>() + "/" + row["listed_by"].get<std::string>());
        return out;
    }
};

TEST_F(ReleaseView, FullAnswerShape) {
    newest_is("0.2.0");
    installed("0.1.0");
    Json r2 = release_of("0.2.0");
    r2["channel"] = "beta";
    r2["published"] = "2026-02-02";
    r2["summary"] = "two";
    r2["zip_size"] = 1234;
    // A string in `pulled` still reads as pulled (true in the row below). r1 has no channel, date
    // or size, which shows the defaults: "stable", "" and null.
    r2["pulled"] = "yes";
    Json r1 = release_of("0.1.0");
    r1["pulled"] = false;
    // The feed lists 0.1.0 first, but rows come out newest first.
    serve_feed(test::feed_of(Json::array({r1, r2})));
    const Json a = answer();
    std::vector<std::string> keys;
    for (const auto& [k, v] : a.items()) keys.push_back(k);
    // The keys must appear in this order, because the page reads the written text.
    EXPECT_EQ(keys, (std::vector<std::string>{"mod", "feed", "installed", "newest", "newest_from", "update_available",
                                              "releases", "complete", "problems", "sources"}));
    EXPECT_EQ(a["mod"], Json::parse(R"({"id": "ruel", "name": "Embra of the Wakent"})"));
    EXPECT_EQ(a["installed"], "0.1.0");
    EXPECT_EQ(a["newest"], "0.2.0");
    // The redirect named 0.2.0, so the newest comes from the page, and the installed 0.1.0 below
    // it makes an update available.
    EXPECT_EQ(a["newest_from"], "page");
    EXPECT_EQ(a["update_available"], true);
    EXPECT_EQ(a["complete"], true);
    EXPECT_EQ(a["problems"], Json::parse(R"({"feed": null, "page": null})"));
    EXPECT_EQ(a["sources"]["releases"], "https://files.zorvane.ai/feed/v1.json");
    EXPECT_EQ(a["sources"]["feed_updated"], "2026-01-01");
    EXPECT_EQ(a["sources"]["notes"], "https://files.zorvane.ai/t6/ruel-<version>/release.json");
    EXPECT_EQ(a["sources"]["newest"], "https://zorvane.ai/ruel/download");
    EXPECT_EQ(a["sources"]["page"], "https://zorvane.ai/ruel/releases");
    ASSERT_EQ(a["releases"].size(), 2u);
    // The releases call never fetches notes: every row is `pending` with zero counts, and its
    // record address follows the notes pattern in `sources`.
    EXPECT_EQ(a["releases"][0], Json::parse(R"({"version": "0.2.0", "published": "2026-02-02", "channel": "beta",
        "state": "newest", "newest": true, "installed": false, "pulled": true, "summary": "two", "notes_state": "pending",
        "notes": null, "counts": {"added": 0, "changed": 0, "fixed": 0, "known_issues": 0}, "notes_error": null,
        "size": 1234, "listed_by": "feed", "record": "https://files.zorvane.ai/t6/ruel-0.2.0/release.json", "media": []})"));
    EXPECT_EQ(a["releases"][1]["state"], "installed");
    EXPECT_EQ(a["releases"][1]["channel"], "stable");
    EXPECT_EQ(a["releases"][1]["pulled"], false);
    EXPECT_TRUE(a["releases"][1]["size"].is_null());
    // The page reads the written text: the same bytes, key for key.
    EXPECT_EQ(test::text_of(a),
              R"({"mod":{"id":"ruel","name":"Embra of the Wakent"},"feed":true,"installed":"0.1.0","newest":"0.2.0",)"
              R"("newest_from":"page","update_available":true,"releases":[{"version":"0.2.0","published":"2026-02-02",)"
              R"("channel":"beta","state":"newest","newest":true,"installed":false,"pulled":true,"summary":"two",)"
              R"("notes_state":"pending","notes":null,"counts":{"added":0,"changed":0,"fixed":0,"known_issues":0},)"
              R"("notes_error":null,"size":1234,"listed_by":"feed",)"
              R"("record":"https://files.zorvane.ai/t6/ruel-0.2.0/release.json","media":[]},{"version":"0.1.0",)"
              R"("published":"","channel":"stable","state":"installed","newest":false,"installed":true,"pulled":false,)"
              R"("summary":"","notes_state":"pending","notes":null,)"
              R"("counts":{"added":0,"changed":0,"fixed":0,"known_issues":0},"notes_error":null,"size":null,)"
              R"("listed_by":"feed","record":"https://files.zorvane.ai/t6/ruel-0.1.0/release.json","media":[]}],)"
              R"("complete":true,"problems":{"feed":null,"page":null},)"
              R"("sources":{"releases":"https://files.zorvane.ai/feed/v1.json","feed_updated":"2026-01-01",)"
              R"("notes":"https://files.zorvane.ai/t6/ruel-<version>/release.json",)"
              R"("newest":"https://zorvane.ai/ruel/download","page":"https://zorvane.ai/ruel/releases"}})");
}

TEST_F(ReleaseView, OnlyTheLinkFails) {
    HttpSettings s =
        test::loopback_tls_settings({test::file_host_name}, server.port(), test::fixed_hosts_certificate());
    // The site's host is mapped to port 1 on the loopback address, where nothing listens, while
    // the file host still reaches the test server.
    s.connect_to.push_back(test::site_host + ":443:127.0.0.1:1");
    test::ScopedHttpSettings mapped(s);  // the site's port is closed, the file host answers
    serve_feed(
        test::feed_of(Json::array({release_of("0.1.4"), release_of("0.1.5")}), Json::object({{"stable", "0.1.4"}})));
    const Json a = answer();
    EXPECT_EQ(a["newest"], "0.1.4");
    EXPECT_EQ(a["newest_from"], "feed");
    EXPECT_EQ(a["problems"]["page"], Json::parse(R"({"code": "offline", "message": "Couldn't reach Zorvane."})"));
    EXPECT_TRUE(a["problems"]["feed"].is_null());
    // A failing page leaves `complete` true; only a feed failure (next test) makes it false.
    EXPECT_EQ(a["complete"], true);
    EXPECT_EQ(a["releases"][0]["state"], "later");
    EXPECT_NE(log_text().find("releases: the releases page's Download link: Couldn't reach Zorvane. (offline)"),
              std::string::npos);
}

TEST_F(ReleaseView, OnlyTheFeedFails) {
    newest_is("0.1.4");
    installed("0.1.2");
    server.status("/feed/v1.json", 404);
    const Json a = answer();
    // With the feed gone, only the page's newest version and the installed version have rows, and
    // the installed row carries the bare defaults checked below.
    EXPECT_EQ(versions(a), (std::vector<std::string>{"0.1.4/page", "0.1.2/installed"}));
    EXPECT_EQ(a["complete"], false);
    EXPECT_EQ(a["newest_from"], "page");
    EXPECT_EQ(a["problems"]["feed"]["code"], "not_found");
    EXPECT_TRUE(a["sources"]["feed_updated"].is_null());
    const Json& bare = a["releases"][1];
    EXPECT_EQ(bare["published"], "");
    EXPECT_EQ(bare["summary"], "");
    EXPECT_EQ(bare["channel"], "stable");
    EXPECT_TRUE(bare["size"].is_null());
    EXPECT_EQ(bare["state"], "installed");
}

TEST_F(ReleaseView, BothFail) {
    server.status("/ruel/download", 500);
    server.status("/feed/v1.json", 500);
    installed("0.1.2");
    const Json a = answer();
    EXPECT_TRUE(a["newest"].is_null());
    EXPECT_EQ(a["newest_from"], "none");
    EXPECT_EQ(a["update_available"], false);
    EXPECT_EQ(versions(a), (std::vector<std::string>{"0.1.2/installed"}));
    EXPECT_EQ(a["releases"][0]["state"], "installed");
    // A 500 on the download link is reported as `invalid`, while the same status on the feed is
    // `server_error`.
    EXPECT_EQ(a["problems"]["page"]["code"], "invalid");
    EXPECT_EQ(a["problems"]["feed"],
              Json::parse(R"({"code": "server_error", "message": "Zorvane answered with an error (500)."})"));
}

TEST_F(ReleaseView, OrderCutAndAddedRows) {
    newest_is("1.0.59");
    installed("1.0.3");
    Json releases = Json::array();
    // The feed holds sixty releases from 1.0.0 to 1.0.59, then a second 1.0.59, one release for
    // another mod folder and one with no version number.
    for (int i = 0; i < 60; ++i) {
        Json r = release_of("1.0." + std::to_string(i));
        r["summary"] = "s" + std::to_string(i);
        releases.push_back(r);
    }
    Json dup = release_of("1.0.59");
    dup["summary"] = "second copy";
    releases.push_back(dup);
    Json foreign = release_of("2.0.0");
    foreign["slot"] = "other";
    releases.push_back(foreign);
    releases.push_back(release_of("not-a-version"));
    serve_feed(test::feed_of(releases));
    const Json a = answer();
    // The 60 distinct versions for this folder are sorted newest first and cut to 50, from 1.0.59
    // down to 1.0.10. The installed 1.0.3 fell below the cut, so it is added as a 51st row.
    ASSERT_EQ(a["releases"].size(), 51u);
    EXPECT_EQ(a["releases"][0]["version"], "1.0.59");
    EXPECT_EQ(a["releases"][0]["summary"], "s59");  // the first appearance
    EXPECT_EQ(a["releases"][49]["version"], "1.0.10");
    const Json& added = a["releases"][50];
    EXPECT_EQ(added["version"], "1.0.3");
    EXPECT_EQ(added["listed_by"], "installed");
    EXPECT_EQ(added["summary"], "s3");  // copied from the set-aside feed release
    // A release for another `slot` never gets a row.
    for (const auto& row : a["releases"]) EXPECT_NE(row["version"], "2.0.0");
}

TEST_F(ReleaseView, InstalledStates) {
    newest_is("0.2.0");
    installed("0.3.0");
    serve_feed(test::feed_of(Json::array({release_of("0.4.0"), release_of("0.1.0")})));
    Json a = answer();
    // The installed 0.3.0 is in no feed, yet its row is placed by version among the others.
    EXPECT_EQ(versions(a), (std::vector<std::string>{"0.4.0/feed", "0.3.0/installed", "0.2.0/page", "0.1.0/feed"}));
    std::vector<std::string> states;
    for (const auto& row : a["releases"]) states.push_back(row["state"]);
    // States are relative to the newest version (0.2.0): above it is `later`, below it is
    // `earlier`, and the installed row shows `installed` even though it is above. Because 0.3.0 is
    // above the newest, no update is available.
    EXPECT_EQ(states, (std::vector<std::string>{"later", "installed", "newest", "earlier"}));
    EXPECT_EQ(a["update_available"], false);

    // An installed text that is no version number is named but gets no row.
    installed("custom build");
    a = answer();
    EXPECT_EQ(a["installed"], "custom build");
    for (const auto& row : a["releases"]) EXPECT_EQ(row["installed"], false);
    EXPECT_EQ(a["releases"].size(), 3u);

    // A feed release for another mod folder becomes a bare installed row.
    installed("0.5.0");
    Json foreign = release_of("0.5.0");
    foreign["slot"] = "other";
    foreign["summary"] = "not ours";
    serve_feed(test::feed_of(Json::array({foreign})));
    a = answer();
    EXPECT_EQ(versions(a), (std::vector<std::string>{"0.5.0/installed", "0.2.0/page"}));
    // The foreign release's summary isn't copied, unlike the cut release in OrderCutAndAddedRows.
    EXPECT_EQ(a["releases"][0]["summary"], "");
}

TEST_F(ReleaseView, StandinEntryHasNoList) {
    test::write_text(
        temp / "standin.json",
        R"({"entry": {"id": "alt", "name": "Alt", "kind": "k", "owner": "standin", "game": "g", "slot": "s",)"
        R"( "modes": [], "installed": "3"}, "answers": {"releases": 1}})");
    env.set("ZORVANE_STANDIN", (temp / "standin.json").string());
    auto a = releases_answer(ctx, "alt");
    ASSERT_TRUE(a);
    EXPECT_EQ(test::text_of(*a), R"({"mod":{"id":"alt","name":"Alt"},"feed":false,"installed":"3","newest":null,)"
                                 R"("releases":[],"complete":true,)"
                                 R"("no_feed":"It wasn't published by Zorvane, so it has no list of releases."})");
    EXPECT_TRUE(server.log().empty());
    EXPECT_EQ(releases_answer(ctx, "missing").error().code, "no_such_mod");
}

}  // namespace
}  // namespace zorvane
