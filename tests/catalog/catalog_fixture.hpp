/*
 * Provides the catalog tests with one loopback HTTPS server that answers for both the maker's site
 * host and the file host, plus builders for release records and feeds in the shapes those tests
 * send. CatalogNet gives each test a fresh temp folder, an environment guard, that server and an
 * AppContext whose app_home and plutonium_root sit inside the temp folder. Tests register bodies,
 * statuses or redirects on the server, call the catalog functions, then inspect the server's
 * request log or the app's log.txt. Its constructor clears the feed and notes caches, so no
 * earlier test's accepted copy can leak into the next.
 */
#pragma once
// The maker's site and file host played by one loopback HTTPS server, with a fresh app and Plutonium folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/edition.hpp"
#include "catalog/feed_cache.hpp"
#include "catalog/release_notes.hpp"
#include "common/context.hpp"
#include "common/hosts.hpp"
#include "common/json.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace zorvane::test {

inline const std::string site_host = std::string(hosts::maker_site);
inline const std::string file_host_name = std::string(hosts::file_host);
// The slot names the mod folder under storage/t6/mods and also shapes the paths inside
// record_value and installed, so all three stay in step.
inline const std::string slot = "vr_transit_morvil";
// Sixty-four 'a' characters, the length of a hex SHA-256 digest, so it passes a shape check
// without describing any real content.
inline const std::string hex64(64, 'a');

// A release.json that passes the record check for the version.
inline Json record_value(const std::string& version) {
    Json file = Json::object({{"path", "mods/" + slot + "/mod.ff"}, {"size", 1}, {"sha256", hex64}});
    // The zip sits under the file host in /t6/ruel-<version>/, the same folder record_path uses
    // for release.json.
    Json zip = Json::object({{"url", "https://" + file_host_name + "/t6/ruel-" + version + "/ruel-" + version + ".zip"},
                             {"size", 10},
                             {"sha256", hex64}});
    return Json::object({{"schema", "zorvane-release/1"},
                         {"id", "ruel"},
                         {"name", "Embra of the Wakent"},
                         {"version", version},
                         {"slot", slot},
                         {"fs_game", "mods/" + slot},
                         {"files", Json::array({file})},
                         {"zip", zip},
                         {"changelog", Json::object({{"summary", "Notes of " + version},
                                                     {"added", Json::array({"a", "b"})},
                                                     {"fixed", Json::array({"f"})}})}});
}

// Gives the compact text form that the server.body calls expect.
inline std::string text_of(const Json& value) { return *to_json_compact(value); }

class CatalogNet : public ::testing::Test {
protected:
    TempDir temp;
    ScopedEnv env;
    // Declaration order matters here: settings reads server.port(), so the server must be built
    // first, and both use the same fixed certificate so the client accepts the loopback server
    // under the real host names.
    HttpTestServer server{fixed_hosts_certificate()};
    // Points both site_host and file_host_name at the loopback port, with a five-second timeout.
    ScopedHttpSettings settings{loopback_tls_settings({site_host, file_host_name}, server.port(),
                                                      fixed_hosts_certificate(), std::chrono::seconds(5))};
    AppContext ctx;

    // The caches are reset because their accepted copies outlive a single test; without this,
    // feed_record_sha256 could answer from another test's feed.
    CatalogNet() {
        ctx.app_home = temp / "app";
        ctx.plutonium_root = temp / "Plutonium";
        reset_feed_cache_for_tests();
        reset_notes_cache_for_tests();
    }

    // Mirrors the release.json location fetch_release_record asks for, so for "0.1.4" it gives
    // /t6/ruel-0.1.4/release.json.
    std::string record_path(const std::string& version) const { return "/t6/ruel-" + version + "/release.json"; }
    void serve_record(const std::string& version, const std::string& text) { server.body(record_path(version), text); }
    void serve_feed(const Json& feed) { server.body("/feed/v1.json", text_of(feed)); }
    // Writes the mod.json that the library reads to learn the installed version, under
    // plutonium_root/storage/t6/mods/<slot>.
    void installed(const std::string& version) {
        write_text(ctx.plutonium_root / "storage/t6/mods" / slot / "mod.json",
                   text_of(Json::object({{"name", "Embra of the Wakent"}, {"version", version}})));
    }
    std::string log_text() const { return read_text(ctx.app_home / "log.txt"); }
    int requests_to(const std::string& path) const {
        int n = 0;
        // The comparison is a bool added as 0 or 1, so n counts every logged request whose path
        // matches exactly, repeats included.
        for (const auto& r : server.log()) n += r.path == path;
        return n;
    }
};

// latest defaults to an empty object, and the feed always holds a single mod, ruel, with the given
// releases array.
inline Json feed_of(const Json& releases, const Json& latest = Json::object()) {
    return Json::object(
        {{"schema", "zorvane-feed/1"},
         {"updated", "2026-01-01"},
         {"mods", Json::object({{"ruel", Json::object({{"latest", latest}, {"releases", releases}})}})}});
}

// Carries only a version; tests add record_sha256 themselves where a fingerprint is wanted.
inline Json release_of(const std::string& version) { return Json::object({{"version", version}}); }

}  // namespace zorvane::test
