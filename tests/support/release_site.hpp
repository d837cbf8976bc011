#pragma once
// The maker's site and file host on loopback for the built-in mod, as an install sees them: the
// download page's redirect names the newest version, and the file host serves each published
// version's release record and zip (entries read by byte ranges).
#include <string>
#include <vector>

#include "common/records_release.hpp"
#include "net/http_agent.hpp"
#include "support/http_server.hpp"
#include "support/mod_folder.hpp"

namespace zorvane::test {

class ReleaseSite {
public:
    ReleaseSite();

    // Serves the version's release.json and its zip; answers the record as served.
    Record publish(const std::vector<ReleaseFile>& files, const std::string& version);
    // The download page names this version (its zip's address as the record gives it).
    void newest(const std::string& version);
    // The paths asked for so far, in order; zip requests once per range.
    std::vector<std::string> requested() const;
    // Agent settings that reach both hosts here and trust the test certificate.
    HttpSettings settings() const;
    int port() const { return server.port(); }

    static std::string record_path(const std::string& version);
    static std::string zip_path(const std::string& version);

    HttpTestServer server;
};

}  // namespace zorvane::test
