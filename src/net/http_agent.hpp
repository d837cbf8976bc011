#pragma once
// The program's one HTTP client: fixed user agent, time-outs, no proxy, https only (plain http only for a
// loopback test address), redirects followed up to a per-agent limit and never to plain http.
// A request borrows a libcurl handle from the agent's pool and gives it back with its connections open, so
// the next request of the agent, on any thread, reuses them; no handle serves two threads at once.
// Time-outs are measured by the platform clock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvane {

struct HttpSettings {
    std::chrono::milliseconds connect_timeout{20'000};
    // Longest wait for the next byte of an answer; not a limit on the whole transfer.
    std::chrono::milliseconds read_timeout{90'000};
    // Longest time a small answer (AnswerTime::whole) may take in all, redirects included, so that one
    // trickled a byte at a time still ends.
    std::chrono::milliseconds answer_limit{90'000};
    // libcurl connect-to entries ("host:port:addr:port"), so tests reach loopback servers by real host names.
    std::vector<std::string> connect_to;
    // PEM certificates trusted besides the system's roots' replacement; empty means the system roots.
    std::string extra_ca_pem;
};

// Every agent made after this call uses these settings (nullopt restores the defaults). For tests.
void set_http_settings_for_tests(std::optional<HttpSettings> settings);

struct HttpError {
    std::optional<long> status;  // set when the server answered 400 or more
    std::string text;            // one line
};

struct HttpHead {
    long status = 0;
    std::string url;  // the address that gave this answer (after redirects)
    std::vector<std::pair<std::string, std::string>> headers;
    // First value of a header, the name compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpRequest {
    std::string url;
    // Inclusive byte positions for a "Range: bytes=first-last" header.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
};

struct HttpResult {
    HttpHead head;
    std::uint64_t body_bytes = 0;       // bytes handed to the body sink
    std::optional<std::string> broken;  // the body stopped early: why
    bool stopped = false;               // the caller's head or body callback ended the transfer
};

// Gets the head of the final answer; returning false ends the transfer before the body.
using HeadCheck = std::function<bool(const HttpHead&)>;
// Gets the body in pieces; returning false ends the transfer (a cap reached, a sink that failed).
using BodySink = std::function<bool(std::span<const std::uint8_t>)>;

struct CappedBody {
    HttpHead head;
    std::vector<std::uint8_t> bytes;  // at most the limit
    bool over = false;                // more than `limit` bytes were on offer
    std::optional<std::string> broken;
};

// How long an answer may take. File downloads wait only for each next byte; small answers read whole
// (feeds, release records, notes, a redirect's head) also end once the answer limit has passed.
enum class AnswerTime { per_wait, whole };

struct HandlePool;

class HttpAgent {
public:
    explicit HttpAgent(int max_redirects, HttpSettings settings);

    int max_redirects() const { return max_redirects_; }
    const HttpSettings& settings() const { return settings_; }

    // One GET. An error is no usable answer: no connection, TLS failure, a time-out before the answer,
    // too many redirects, a redirect to a forbidden address, or a status of 400 or more (error with status).
    // An answer cut by the answer limit is an error before its head, a broken body after it.
    std::expected<HttpResult, HttpError> get(const HttpRequest& request, const HeadCheck& on_head,
                                             const BodySink& on_body, AnswerTime time = AnswerTime::per_wait) const;

    // A GET whose body is read into memory up to `limit` bytes; `over` tells a body longer than that.
    // A small answer: it ends within the answer limit.
    std::expected<CappedBody, HttpError> get_capped(const HttpRequest& request, std::uint64_t limit) const;

private:
    int max_redirects_;
    HttpSettings settings_;
    std::shared_ptr<HandlePool> pool_;  // copies of an agent share it
};

// An agent with the program's settings (or the test settings) that follows up to that many redirects.
HttpAgent make_http_agent(int max_redirects);

}  // namespace zorvane
