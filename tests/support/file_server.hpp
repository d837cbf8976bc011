#pragma once
// A loopback HTTP (or HTTPS) server that streams files from a folder on disk (never holding them in
// memory), answers a single byte range with 206, and counts its requests and connections. For
// benchmarks of large downloads.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace zorvane::test {

struct TestCertificate;

class DiskFileServer {
public:
    explicit DiskFileServer(std::filesystem::path root);
    // Over TLS with the certificate: it answers for any host name the certificate names.
    DiskFileServer(std::filesystem::path root, const TestCertificate& certificate);
    ~DiskFileServer();
    DiskFileServer(const DiskFileServer&) = delete;
    DiskFileServer& operator=(const DiskFileServer&) = delete;

    // "http://127.0.0.1:{port}"; a file's address is base() + "/" + its path in the folder.
    std::string base() const;
    int port() const;
    // The path answers a 302 to the address instead.
    void redirect(const std::string& path, const std::string& location);
    int requests() const;
    int connections() const;
    void reset_counts();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvane::test
