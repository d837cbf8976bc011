#pragma once
// A loopback HTTP server that streams files from a folder on disk (never holding them in memory),
// answers a single byte range with 206, and counts its requests and connections. For benchmarks
// of large downloads.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace zorvane::test {

class DiskFileServer {
public:
    explicit DiskFileServer(std::filesystem::path root);
    ~DiskFileServer();
    DiskFileServer(const DiskFileServer&) = delete;
    DiskFileServer& operator=(const DiskFileServer&) = delete;

    // "http://127.0.0.1:{port}"; a file's address is base() + "/" + its name in the folder.
    std::string base() const;
    int requests() const;
    int connections() const;
    void reset_counts();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvane::test
