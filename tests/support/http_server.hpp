#pragma once
// A loopback HTTP (or HTTPS) server for tests: per-path answers, byte ranges on plain bodies, a log of
// every request (path and Range header) and a count of the connections it took. It keeps connections
// open between requests, as a real file host does.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::test {

struct LoggedRequest {
    std::string path;
    std::optional<std::string> range;
    std::optional<std::string> user_agent;
};

struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool ranges = true;  // honour a Range header on this body (206 with the asked-for bytes)
};

struct TestCertificate;

class HttpTestServer {
public:
    // Plain http on 127.0.0.1 and a free port.
    HttpTestServer();
    // https with the given certificate.
    explicit HttpTestServer(const TestCertificate& certificate);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:{port}" (or https).
    std::string base() const;

    void set(const std::string& path, Answer answer);
    void body(const std::string& path, std::string bytes) { set(path, Answer{200, std::move(bytes), {}, true}); }
    void status(const std::string& path, int code) {
        set(path, Answer{code, "error " + std::to_string(code), {}, false});
    }
    void redirect(const std::string& path, const std::string& location, int code = 302) {
        set(path, Answer{code, "", {{"Location", location}}, false});
    }
    // A chain path_1 -> path_2 -> ... -> path_{hops} -> target, each a relative redirect.
    void redirect_chain(const std::string& path, int hops, const std::string& target);

    // Requests for the path wait, unanswered, until release(). wait_for_held blocks until that many
    // of them wait, and answers false when the limit passes first.
    void hold(const std::string& path);
    void release();
    bool wait_for_held(int count, std::chrono::milliseconds limit);

    std::vector<LoggedRequest> log() const;
    void clear_log();
    // Connections accepted so far.
    int connections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool tls_ = false;
};

}  // namespace zorvane::test
