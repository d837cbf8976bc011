#pragma once
// A fresh app folder and a program folder for the self-update tests, update records made to
// measure, and app feeds served from a loopback server.
#include <gtest/gtest.h>

#include <string>

#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_local.hpp"
#include "platform/sha256.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zorvane::test {

inline std::string sha_of(std::string_view bytes) { return platform::sha256_hex(bytes); }

class SelfUpdateTest : public ::testing::Test {
protected:
    TempDir temp;
    ScopedEnv env;  // nothing set: no package variables
    AppContext ctx;
    Path bin;
    Path exe;

    SelfUpdateTest() {
        ctx.app_home = temp / "app";
        ctx.plutonium_root = temp / "Plutonium";
        bin = temp / "bin";
        exe = bin / "App.exe";
        make_folders(ctx.app_home);
        make_folders(bin);
    }

    std::string log_text() const { return read_text(ctx.app_home / "log.txt"); }

    // A record of an update from 0.1.0 to 0.2.0 of exe, whose old file holds `old_bytes` and
    // whose new file holds `new_bytes`.
    State record(const std::string& state, const std::string& old_bytes = "old program",
                 const std::string& new_bytes = "new program") const {
        State s;
        s.state = state;
        s.from = "0.1.0";
        s.to = "0.2.0";
        s.edition = "public";
        s.target = exe;
        s.new_ = bin / "App-0.2.0.new.exe";
        s.old = bin / "App.old.exe";
        s.sha256 = sha_of(new_bytes);
        s.old_sha256 = sha_of(old_bytes);
        s.token = "0123456789abcdef0123456789abcdef";
        return s;
    }
    void save(const State& s) const { write_text(ctx.app_home / "self-update.json", *state_to_json(s)); }
};

// An app feed naming one version, with the files given (system name -> url, size, sha256).
inline Json app_feed(const std::string& version, const Json& files = Json::object(),
                     const std::string& edition = "public") {
    return Json::object({{"schema", "zorvane-app/1"},
                         {"newest", Json::object({{"version", version},
                                                  {"edition", edition},
                                                  {"date", "2026-12-20"},
                                                  {"summary", "Newer things"},
                                                  {"changes", Json::array({"One", "Two"})},
                                                  {"files", files}})}});
}

inline Json app_file(const std::string& url, std::string_view bytes) {
    return Json::object({{"url", url}, {"size", bytes.size()}, {"sha256", sha_of(bytes)}});
}

inline std::string compact(const Json& value) { return *to_json_compact(value); }

}  // namespace zorvane::test
