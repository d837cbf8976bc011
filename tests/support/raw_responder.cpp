#include "raw_responder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace zorvane::test {

namespace {

// Matches only after a CRLF, so the request line never counts. The name is case-insensitive and
// must be followed directly by a colon; leading spaces are skipped. For "...\r\nrange:
// bytes=0-9\r\n" this gives "bytes=0-9". Empty when no line matches.
std::string header_value(const std::string& head, const std::string& name) {
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (head.size() - at >= name.size() + 1 && strncasecmp(head.c_str() + at, name.c_str(), name.size()) == 0 &&
            head[at + name.size()] == ':') {
            std::size_t start = at + name.size() + 1;
            while (start < head.size() && head[start] == ' ') ++start;
            return head.substr(start, head.find("\r\n", start) - start);
        }
    }
    return {};
}

}  // namespace

void RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error rather than raise SIGPIPE; on any error
        // or zero the rest is dropped silently.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Checks the flag every 10 ms, so the destructor's join waits at most about that long for a
// stalled script.
void RawConnection::stall() {
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool RawConnection::open() const {
    if (stopping_) return false;
    char byte;
    // Nothing to read is an open connection; the end of the stream or an error is a closed one.
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

RawResponder::RawResponder(Script script) : script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("raw responder: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then reads back the chosen port for base().
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
        throw std::runtime_error("raw responder: bind");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] {
        while (!stopping_) {
            // The 20 ms poll lets the loop see stopping_ instead of blocking in accept.
            pollfd p{listen_fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            // Workers are added under mutex_, and the destructor joins them only after the accept
            // thread has ended, so the list no longer grows while it is walked.
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    });
}

RawResponder::~RawResponder() {
    stopping_ = true;
    if (accept_thread_.joinable()) accept_thread_.join();
    std::lock_guard lock(mutex_);
    for (auto& w : workers_) w.join();
    ::close(listen_fd_);
}

void RawResponder::serve(int fd) {
    std::string head;
    char buf[4096];
    // The head may arrive in pieces; reading stops at the blank line, on end of stream or error,
    // or when the server stops. head can also hold bytes sent after the blank line.
    while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    // Without a complete head the connection is closed unlogged and the script never runs.
    if (head.find("\r\n\r\n") != std::string::npos) {
        RawRequest req;
        req.head = head;
        auto sp1 = head.find(' ');
        auto sp2 = head.find(' ', sp1 + 1);
        // "GET /a.zip HTTP/1.1" gives "/a.zip", the text between the first two spaces.
        if (sp1 != std::string::npos && sp2 != std::string::npos) req.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        req.range = header_value(head, "Range");
        {
            std::lock_guard lock(log_mutex_);
            // The request is logged before the script runs, so it appears even while the script
            // stalls.
            log_.push_back(req);
        }
        RawConnection conn(fd, stopping_);
        script_(req, conn);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

std::vector<RawRequest> RawResponder::log() const {
    std::lock_guard lock(log_mutex_);
    return log_;
}

std::string RawResponder::answer(int status, const std::vector<std::string>& headers, const std::string& body,
                                 std::optional<std::size_t> content_length) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    // The content_length override lets a test declare a length that differs from the body it
    // sends.
    out += "Content-Length: " + std::to_string(content_length.value_or(body.size())) + "\r\n\r\n";
    return out + body;
}

}  // namespace zorvane::test
