/*
 * Tests how the app finds the newest release and fetches a single release's record.
 * newest_from_download_link requests the site's download path, reads the version from the redirect
 * target without following it, and reports site_changed when the answer doesn't fit the
 * ruel-<version>.zip shape, or offline when the site can't be reached. fetch_release_record checks
 * the version text before any request, fetches release.json from the file host, and refuses
 * records that don't parse or name another version. version_from_download_link is checked on its
 * own, with no server.
 */
#include <gtest/gtest.h>

#include "catalog/release_lookup.hpp"
#include "catalog_fixture.hpp"

namespace zorvane {
namespace {

using test::CatalogNet;

class ReleaseLookup : public CatalogNet {};

// A location that starts with "/" gets the site's origin in front, a full URL is kept, and a bare
// relative name is returned unchanged. The version needs three numbers and may carry a tag such as
// -rc.1; an upper-case ZIP, a trailing slash, another prefix or no redirect at all gives
// site_changed.
TEST_F(ReleaseLookup, NewestFromTheDownloadLinksRedirect) {
    struct Case {
        int status;
        std::string location;
        std::optional<std::string> version;
        std::string address;
    } cases[] = {
        {302, "/ruel/download/ruel-0.1.4.zip?x=1", "0.1.4", "https://zorvane.ai/ruel/download/ruel-0.1.4.zip?x=1"},
        {301, "https://elsewhere.example/a/ruel-0.1.4.zip#top", "0.1.4",
         "https://elsewhere.example/a/ruel-0.1.4.zip#top"},
        {302, "ruel-0.1.4.zip", "0.1.4", "ruel-0.1.4.zip"},
        {307, "/x/ruel-1.2.3-rc.1.zip", "1.2.3-rc.1", "https://zorvane.ai/x/ruel-1.2.3-rc.1.zip"},
        {302, "/x/ruel-latest.zip", std::nullopt, ""},
        {302, "/x/ruel-0.1.4.ZIP", std::nullopt, ""},
        {302, "/x/ruel-0.1.zip", std::nullopt, ""},
        {302, "/x/other-0.1.4.zip", std::nullopt, ""},
        {302, "/x/ruel-0.1.4.zip/", std::nullopt, ""},
        {302, "", std::nullopt, ""},
        {200, "", std::nullopt, ""},
        {404, "", std::nullopt, ""},
        {500, "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.location);
        // An empty location means the case answers with a plain status and body instead of a
        // redirect.
        if (c.location.empty()) {
            server.set("/ruel/download", test::Answer{c.status, "body", {}, false});
        } else {
            server.redirect("/ruel/download", c.location, c.status);
        }
        auto newest = newest_from_download_link(built_in_edition());
        if (c.version) {
            ASSERT_TRUE(newest) << newest.error().message;
            EXPECT_EQ(newest->version, *c.version);
            EXPECT_EQ(newest->address, c.address);
        } else {
            ASSERT_FALSE(newest);
            EXPECT_EQ(newest.error().code, "site_changed");
            // site_changed is not refused and carries no details, unlike the offline error in the
            // next test.
            EXPECT_FALSE(newest.error().refused);
            EXPECT_TRUE(newest.error().details.is_null());
        }
    }
    // The redirect is not followed.
    EXPECT_EQ(requests_to("/ruel/download/ruel-0.1.4.zip"), 0);
}

TEST_F(ReleaseLookup, UnreachableSiteIsOffline) {
    // Replaces the fixture's settings with port 1, where the connection fails, so the site can't
    // be reached.
    test::ScopedHttpSettings closed(
        test::loopback_tls_settings({test::site_host, test::file_host_name}, 1, test::fixed_hosts_certificate()));
    auto newest = newest_from_download_link(built_in_edition());
    ASSERT_FALSE(newest);
    EXPECT_EQ(newest.error().code, "offline");
    EXPECT_EQ(newest.error().message, "Couldn't reach Zorvane.");
    EXPECT_EQ(newest.error().fix,
              "Check that this PC is online (open any website), then try again. Nothing was changed.");
    ASSERT_TRUE(newest.error().details.contains("cause"));
    // details holds exactly one key, cause.
    EXPECT_EQ(newest.error().details.size(), 1u);
}

TEST_F(ReleaseLookup, FetchReleaseRecord) {
    for (auto [bad, shown] : std::vector<std::pair<std::string, std::string>>{
             {"0.1", "0.1"}, {"0.1.4-Beta", "0.1.4-Beta"}, {"", "\"\""}, {" ", "\" \""}}) {
        auto r = fetch_release_record(built_in_edition(), bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "bad_version");
        EXPECT_EQ(r.error().message, shown + " is not a version number like 0.1.4.");
    }
    // The version check runs first, so none of the bad versions reached the server.
    EXPECT_TRUE(server.log().empty());

    serve_record("0.1.4", test::text_of(test::record_value("0.1.4")));
    auto good = fetch_release_record(built_in_edition(), "0.1.4");
    ASSERT_TRUE(good) << good.error().message;
    EXPECT_EQ(good->version, "0.1.4");
    EXPECT_EQ(good->changelog.added.size(), 2u);

    // A redirect on release.json is not followed and reads as the version not existing.
    server.redirect(record_path("0.2.0"), "/gone");
    auto gone = fetch_release_record(built_in_edition(), "0.2.0");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, "no_such_version");
    EXPECT_EQ(gone.error().message, "There is no Embra of the Wakent 0.2.0 on Zorvane.");

    // Unlike bounded_get, fetch_release_record treats 403 and 503 alike as offline, with the
    // status code named in the cause.
    for (int status : {403, 503}) {
        server.status(record_path("0.3.0"), status);
        auto r = fetch_release_record(built_in_edition(), "0.3.0");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "offline");
        EXPECT_NE(r.error().details["cause"].get<std::string>().find("status code " + std::to_string(status)),
                  std::string::npos);
    }

    // The record at 0.4.0's path claims 0.4.1, and the message reports both versions.
    serve_record("0.4.0", test::text_of(test::record_value("0.4.1")));
    auto wrong = fetch_release_record(built_in_edition(), "0.4.0");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, "record_invalid");
    EXPECT_NE(wrong.error().message.find("The release information for 0.4.0 looks wrong (it says version 0.4.1)"),
              std::string::npos);

    // Cut-off JSON gives record_invalid with a message beginning "couldn't be read (".
    serve_record("0.5.0", "{\"schema\": ");
    auto broken = fetch_release_record(built_in_edition(), "0.5.0");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code, "record_invalid");
    EXPECT_TRUE(broken.error().message.starts_with("The release information for 0.5.0 couldn't be read ("))
        << broken.error().message;
}

TEST(ReleaseRecordCheck, VersionFromDownloadLink) {
    const Edition& e = built_in_edition();
    // Matching stops at the query, so the later ruel-9.9.9.zip after "?" is ignored.
    EXPECT_EQ(version_from_download_link(e, "a/ruel-0.1.4.zip?x=/ruel-9.9.9.zip"), "0.1.4");
    EXPECT_EQ(version_from_download_link(e, "ruel-.zip"), std::nullopt);
    EXPECT_EQ(version_from_download_link(e, "ruel.zip"), std::nullopt);
    // A name placed after "#" is not matched.
    EXPECT_EQ(version_from_download_link(e, "/x/#/ruel-0.1.4.zip"), std::nullopt);
}

}  // namespace
}  // namespace zorvane
