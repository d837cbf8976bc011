#pragma once
// A loopback server that writes whatever bytes a test scripts, for answers a real server won't give:
// a 200 to a range request, a short or long 206, a body cut mid-stream, a body that stalls.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvane::test {

struct RawRequest {
    std::string path;
    std::string range;  // the Range header's value, empty when none
    std::string head;   // the whole request head
};

class RawConnection {
public:
    explicit RawConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    void send(const std::string& bytes);
    // Holds the connection open without writing until the server stops.
    void stall();
    // The server is not stopping and the client hasn't closed its end.
    bool open() const;

private:
    int fd_;
    const std::atomic<bool>& stopping_;
};

class RawResponder {
public:
    using Script = std::function<void(const RawRequest&, RawConnection&)>;
    explicit RawResponder(Script script);
    ~RawResponder();
    RawResponder(const RawResponder&) = delete;
    RawResponder& operator=(const RawResponder&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<RawRequest> log() const;

    // "HTTP/1.1 {status} X", the headers given, Content-Length when asked, a blank line, then body.
    static std::string answer(int status, const std::vector<std::string>& headers, const std::string& body,
                              std::optional<std::size_t> content_length = std::nullopt);

private:
    void serve(int fd);
    Script script_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread accept_thread_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    mutable std::mutex log_mutex_;
    std::vector<RawRequest> log_;
};

}  // namespace zorvane::test
