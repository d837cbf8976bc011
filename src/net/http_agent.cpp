#include "net/http_agent.hpp"

#include "common/address.hpp"
#include "common/text.hpp"
#include "platform/system.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <variant>

namespace zorvane {

namespace {

constexpr const char* user_agent = "ruel-app/0.1.0";

std::mutex settings_mutex;
std::optional<HttpSettings> test_settings;

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A plain-http address is allowed only for a server on this machine, in the test form of the address rules.
bool is_loopback_http(std::string_view url) { return loopback_test_host(url).has_value(); }

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* out = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string resolved(out);
    curl_free(out);
    return resolved;
}

enum class Abort { none, redirect, error_status, caller, connect_timeout, read_timeout, answer_limit };

// One hop of a request: what the callbacks saw and decided.
struct Transfer {
    const HeadCheck* on_head = nullptr;
    const BodySink* on_body = nullptr;
    bool follow = false;
    HttpHead head;
    bool head_done = false;
    Abort abort = Abort::none;
    std::uint64_t body_bytes = 0;
    bool activity = false;      // bytes came since the transfer loop last looked
    std::exception_ptr thrown;  // what a callback threw; get() throws it again
};

// Runs a callback's work. An exception must not unwind through libcurl's C frames: it is kept, the
// transfer ends (a callback answering 0 ends it), and get() throws it again once the handle has left
// the transfer.
template <class Work>
size_t guarded(Transfer& t, Work&& work) {
    try {
        return work();
    } catch (...) {
        t.thrown = std::current_exception();
        t.abort = Abort::caller;
        return 0;
    }
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return std::string(s);
}

size_t read_header_line(Transfer& t, char* buffer, size_t n) {
    std::string_view line(buffer, n);
    t.activity = true;
    if (line.starts_with("HTTP/")) {
        t.head.headers.clear();
        t.head.status = 0;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            std::string_view code = line.substr(space + 1, 3);
            long value = 0;
            for (char c : code) {
                if (c < '0' || c > '9') break;
                value = value * 10 + (c - '0');
            }
            t.head.status = value;
        }
        return n;
    }
    if (line == "\r\n" || line == "\n") {
        if (t.head.status >= 100 && t.head.status < 200) return n;  // an interim answer; the real one follows
        if (t.follow && is_redirect_status(t.head.status) && t.head.header("location").value_or("") != "") {
            t.abort = Abort::redirect;
            return 0;
        }
        if (t.head.status >= 400) {
            t.abort = Abort::error_status;
            return 0;
        }
        t.head_done = true;
        if (*t.on_head && !(*t.on_head)(t.head)) {
            t.abort = Abort::caller;
            return 0;
        }
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        t.head.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return n;
}

size_t on_header_line(char* buffer, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    return guarded(t, [&] { return read_header_line(t, buffer, size * count); });
}

size_t take_body_bytes(Transfer& t, char* buffer, size_t n) {
    t.activity = true;
    if (!t.head_done) return n;
    t.body_bytes += n;
    if (*t.on_body && !(*t.on_body)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer), n))) {
        t.abort = Abort::caller;
        return 0;
    }
    return n;
}

size_t on_body_bytes(char* buffer, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    return guarded(t, [&] { return take_body_bytes(t, buffer, size * count); });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A multi handle with its one easy handle. The multi keeps the connections its finished requests left
// open, so whoever borrows the pair next reuses them.
struct Handles {
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, EasyDeleter> easy;
};

// Idle pairs kept per agent; more than the download job's workers ever borrow at once.
constexpr std::size_t kept_handles = 8;

// What stays the same over the hops of one request.
struct RequestSetup {
    std::unique_ptr<curl_slist, ListDeleter> connect_to;
    std::string range;
};

RequestSetup prepare(const HttpRequest& request, const HttpSettings& settings) {
    RequestSetup setup;
    for (const auto& entry : settings.connect_to) {
        curl_slist* grown = curl_slist_append(setup.connect_to.get(), entry.c_str());
        if (grown) {
            (void)setup.connect_to.release();
            setup.connect_to.reset(grown);
        }
    }
    if (request.range) setup.range = std::to_string(request.range->first) + "-" + std::to_string(request.range->second);
    return setup;
}

void configure(CURL* h, const std::string& url, bool plain_ok, const RequestSetup& setup, const HttpSettings& settings,
               Transfer& t, char* error_text) {
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plain_ok ? "http" : "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent);
    // The clock-measured limit below ends the wait; libcurl's own spreads it over a host's addresses.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    if (!setup.range.empty()) curl_easy_setopt(h, CURLOPT_RANGE, setup.range.c_str());
    if (setup.connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, setup.connect_to.get());
    if (!settings.extra_ca_pem.empty()) {
        curl_blob ca{};
        ca.data = const_cast<char*>(settings.extra_ca_pem.data());
        ca.len = settings.extra_ca_pem.size();
        ca.flags = CURL_BLOB_COPY;
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
    }
}

// Runs one hop to its end and gives libcurl's result. The connect and read time-outs, and the deadline
// of a whole answer, are measured by the platform clock, read once a round.
CURLcode run(Handles& handles, Transfer& t, const HttpSettings& settings,
             std::optional<std::chrono::steady_clock::time_point> deadline) {
    CURLM* multi = handles.multi.get();
    CURL* h = handles.easy.get();
    // The easy handle leaves the multi however this ends, so the pair goes back to the pool detached.
    struct Attached {
        CURLM* multi;
        CURL* easy;
        ~Attached() { curl_multi_remove_handle(multi, easy); }
    };
    curl_multi_add_handle(multi, h);
    const Attached attached{multi, h};
    const auto started = platform::clock().steady_now();
    std::optional<std::chrono::steady_clock::time_point> last_activity;  // set once connected
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE) code = msg->data.result;
            }
            break;
        }
        const auto now = platform::clock().steady_now();
        if (!last_activity) {
            curl_off_t pre = 0;
            curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pre);
            // Connected once the request could go out, or at the latest when anything came back.
            if (pre > 0 || t.activity) last_activity = now;
        } else if (t.activity) {
            last_activity = now;
        }
        t.activity = false;
        if (!last_activity && now - started > settings.connect_timeout) {
            t.abort = Abort::connect_timeout;
            break;
        }
        // The read time-out counts from the last byte received, so a slow but steady answer never ends.
        if (last_activity && now - *last_activity > settings.read_timeout) {
            t.abort = Abort::read_timeout;
            break;
        }
        if (deadline && now > *deadline) {
            t.abort = Abort::answer_limit;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    return code;
}

using Answer = std::expected<HttpResult, HttpError>;
struct NextHop {
    std::string url;
};

// Turns a finished hop into the answer, an error, or the address a redirect names.
std::variant<Answer, NextHop> outcome(const std::string& url, int hop, int max_redirects, const Transfer& t,
                                      CURLcode code, const char* error_text, const HttpSettings& settings) {
    auto failure_text = [&] {
        std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
        return url + ": " + text;
    };
    auto fail = [](std::string text) { return Answer(std::unexpected(HttpError{std::nullopt, std::move(text)})); };
    switch (t.abort) {
    case Abort::redirect: {
        if (hop >= max_redirects) {
            return fail(url + ": too many redirects (more than " + std::to_string(max_redirects) + ")");
        }
        auto next = resolve_location(url, *t.head.header("location"));
        if (!next) return fail(url + ": the redirect's address can't be read");
        return NextHop{std::move(*next)};
    }
    case Abort::error_status:
        return Answer(
            std::unexpected(HttpError{t.head.status, url + ": status code " + std::to_string(t.head.status)}));
    case Abort::connect_timeout: return fail(url + ": timed out connecting");
    case Abort::read_timeout:
        if (!t.head_done) return fail(url + ": timed out waiting for an answer");
        return HttpResult{t.head, t.body_bytes, url + ": timed out waiting for the rest of the answer", false};
    case Abort::answer_limit: {
        const std::string limit = std::to_string(settings.answer_limit.count() / 1000) + " s";
        if (!t.head_done) return fail(url + ": no answer came within " + limit);
        return HttpResult{t.head, t.body_bytes, url + ": the answer took longer than " + limit, false};
    }
    case Abort::caller: return HttpResult{t.head, t.body_bytes, std::nullopt, true};
    case Abort::none: break;
    }
    if (!t.head_done) {
        if (code == CURLE_OK) return fail(url + ": the server sent no answer");
        return fail(failure_text());
    }
    if (code != CURLE_OK) return HttpResult{t.head, t.body_bytes, failure_text(), false};
    return HttpResult{t.head, t.body_bytes, std::nullopt, false};
}

}  // namespace

struct HandlePool {
    std::mutex mutex;
    std::vector<Handles> idle;

    std::optional<Handles> take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                Handles h = std::move(idle.back());
                idle.pop_back();
                return h;
            }
        }
        Handles h{std::unique_ptr<CURLM, MultiDeleter>(curl_multi_init()),
                  std::unique_ptr<CURL, EasyDeleter>(curl_easy_init())};
        if (!h.multi || !h.easy) return std::nullopt;
        return h;
    }

    void give(Handles h) {
        // Drops the pointers into the finished request's stack before the pair waits for its next user.
        curl_easy_reset(h.easy.get());
        std::lock_guard lock(mutex);
        if (idle.size() < kept_handles) idle.push_back(std::move(h));
    }
};

namespace {

// Borrows a pair of handles for one request and gives it back at the end.
class Lease {
public:
    explicit Lease(HandlePool& pool) : pool_(pool), handles_(pool.take()) {}
    ~Lease() {
        if (handles_) pool_.give(std::move(*handles_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    explicit operator bool() const { return handles_.has_value(); }
    Handles& handles() { return *handles_; }

private:
    HandlePool& pool_;
    std::optional<Handles> handles_;
};

}  // namespace

std::optional<std::string> HttpHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (text::ascii_equal_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

void set_http_settings_for_tests(std::optional<HttpSettings> settings) {
    std::lock_guard lock(settings_mutex);
    test_settings = std::move(settings);
}

HttpAgent make_http_agent(int max_redirects) {
    std::lock_guard lock(settings_mutex);
    return HttpAgent(max_redirects, test_settings.value_or(HttpSettings{}));
}

HttpAgent::HttpAgent(int max_redirects, HttpSettings settings)
    : max_redirects_(std::max(0, max_redirects)),
      settings_(std::move(settings)),
      pool_(std::make_shared<HandlePool>()) {
    global_init_once();
}

std::expected<HttpResult, HttpError> HttpAgent::get(const HttpRequest& request, const HeadCheck& on_head,
                                                    const BodySink& on_body, AnswerTime time) const {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (time == AnswerTime::whole) deadline = platform::clock().steady_now() + settings_.answer_limit;
    Lease lease(*pool_);
    if (!lease) return std::unexpected(HttpError{std::nullopt, request.url + ": the HTTP client didn't start"});
    const RequestSetup setup = prepare(request, settings_);
    std::string url = request.url;
    const bool loopback = is_loopback_http(url);
    for (int hop = 0;; ++hop) {
        // Only the address the caller gave may be a loopback http one; a redirect must stay on https.
        const bool plain_ok = hop == 0 && loopback;
        if (!url.starts_with("https://") && !plain_ok) {
            std::string why =
                hop == 0 ? ": the app only uses https addresses" : ": redirected to an address that isn't https";
            return std::unexpected(HttpError{std::nullopt, url + why});
        }
        char error_text[CURL_ERROR_SIZE] = {};
        Transfer t;
        t.on_head = &on_head;
        t.on_body = &on_body;
        t.follow = max_redirects_ > 0;
        t.head.url = url;
        configure(lease.handles().easy.get(), url, plain_ok, setup, settings_, t, error_text);
        const CURLcode code = run(lease.handles(), t, settings_, deadline);
        if (t.thrown) std::rethrow_exception(t.thrown);
        auto end = outcome(url, hop, max_redirects_, t, code, error_text, settings_);
        if (auto* next = std::get_if<NextHop>(&end)) {
            url = std::move(next->url);
            continue;
        }
        return std::get<Answer>(std::move(end));
    }
}

std::expected<CappedBody, HttpError> HttpAgent::get_capped(const HttpRequest& request, std::uint64_t limit) const {
    CappedBody body;
    const BodySink keep = [&](std::span<const std::uint8_t> piece) {
        const std::uint64_t room = limit - body.bytes.size();
        if (piece.size() > room) {
            body.bytes.insert(body.bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(room));
            body.over = true;
            return false;
        }
        body.bytes.insert(body.bytes.end(), piece.begin(), piece.end());
        return true;
    };
    auto result = get(request, {}, keep, AnswerTime::whole);
    if (!result) return std::unexpected(result.error());
    body.head = std::move(result->head);
    body.broken = std::move(result->broken);
    return body;
}

}  // namespace zorvane
