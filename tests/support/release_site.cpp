/*
 * Serves made-up releases of the built-in mod from one loopback HTTPS server that answers as both
 * the maker's site and the file host. publish zips the files under
 * "ruel-{version}/files/mods/{slot}/", builds the record, fills in the zip's address, size and
 * SHA-256, and serves both. newest points the download page's redirect at one version's zip.
 */
#include "release_site.hpp"

#include "common/hosts.hpp"
#include "common/record.hpp"
#include "platform/sha256.hpp"
#include "support/tls_server.hpp"
#include "support/zip_writer.hpp"

namespace zorvane::test {

ReleaseSite::ReleaseSite() : server(fixed_hosts_certificate()) {}

std::string ReleaseSite::record_path(const std::string& version) { return "/t6/ruel-" + version + "/release.json"; }

// For "1.2.0": "/t6/ruel-1.2.0/ruel-1.2.0.zip".
std::string ReleaseSite::zip_path(const std::string& version) {
    return "/t6/ruel-" + version + "/ruel-" + version + ".zip";
}

Record ReleaseSite::publish(const std::vector<ReleaseFile>& files, const std::string& version) {
    std::vector<ZipItem> items;
    for (const auto& f : files) {
        items.emplace_back("ruel-" + version + "/files/mods/" + std::string(test_slot) + "/" + f.path, f.content, true);
    }
    const std::string zip = make_zip(items);
    Record record = release_record(files, version);
    // The zip details are set before the record is served, so the served JSON and the returned
    // record agree.
    record.zip =
        ZipInfo{"https://" + std::string(hosts::file_host) + zip_path(version), zip.size(), platform::sha256_hex(zip)};
    server.body(zip_path(version), zip);
    server.body(record_path(version), *rec::to_compact(record));
    return record;
}

void ReleaseSite::newest(const std::string& version) {
    server.redirect("/ruel/download", "https://" + std::string(hosts::file_host) + zip_path(version));
}

std::vector<std::string> ReleaseSite::requested() const {
    std::vector<std::string> paths;
    for (const auto& r : server.log()) paths.push_back(r.path);
    return paths;
}

// Routes both host names to this server's port and trusts the same fixed certificate the server
// presents.
HttpSettings ReleaseSite::settings() const {
    return loopback_tls_settings({std::string(hosts::maker_site), std::string(hosts::file_host)}, server.port(),
                                 fixed_hosts_certificate());
}

}  // namespace zorvane::test
