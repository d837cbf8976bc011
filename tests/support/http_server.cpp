/*
 * Runs a loopback test server whose single GET handler logs each request, looks up the Answer a
 * test set for the path, optionally parks the request, then replies. Routes, log and hold state
 * share one mutex. The gate condition variable works both ways: parked handlers wake
 * wait_for_held, and release wakes the handlers.
 */
#include "http_server.hpp"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <optional>
#include <stdexcept>
#include <thread>

#include "https_server.hpp"

namespace zorvane::test {

struct HttpTestServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, Answer> routes;
    std::vector<LoggedRequest> log;
    std::atomic<int> connections{0};
    std::condition_variable gate;
    std::optional<std::string> held_path;
    int held = 0;
};

namespace {

void install_handler(HttpTestServer::Impl& impl) {
    impl.server->Get(".*", [&impl](const httplib::Request& req, httplib::Response& res) {
        Answer answer{404, "no route", {}, false};
        {
            std::lock_guard lock(impl.mutex);
            LoggedRequest entry{req.path, std::nullopt, std::nullopt};
            if (req.has_header("Range")) entry.range = req.get_header_value("Range");
            if (req.has_header("User-Agent")) entry.user_agent = req.get_header_value("User-Agent");
            // Every request is logged, routed or not and before any hold, so a held request
            // already shows in log().
            impl.log.push_back(entry);
            auto it = impl.routes.find(req.path);
            if (it != impl.routes.end()) answer = it->second;
        }
        {
            std::unique_lock lock(impl.mutex);
            // Counting in and notifying lets wait_for_held see this request; it then sleeps until
            // release() or a hold() on another path changes held_path.
            if (impl.held_path == req.path) {
                ++impl.held;
                impl.gate.notify_all();
                impl.gate.wait(lock, [&impl, &req] { return impl.held_path != req.path; });
                --impl.held;
            }
        }
        for (const auto& [k, v] : answer.headers) res.set_header(k, v);
        // Only a 200 with ranges on leaves the status unset, letting the library answer a Range
        // with 206; every other answer keeps its status as given.
        if (answer.ranges && answer.status == 200) {
            // Left to the library, which answers a Range header with 206 and the asked-for bytes.
            res.set_content(answer.body, "application/octet-stream");
            return;
        }
        res.status = answer.status;
        res.set_content(answer.body, "application/octet-stream");
    });
}

// The server hands each accepted connection to its task queue once, so counting there counts connections.
class CountingQueue final : public httplib::TaskQueue {
public:
    explicit CountingQueue(std::atomic<int>& count) : count_(count) {}
    void enqueue(std::function<void()> fn) override {
        ++count_;
        pool_.enqueue(std::move(fn));
    }
    void shutdown() override { pool_.shutdown(); }

private:
    std::atomic<int>& count_;
    httplib::ThreadPool pool_{CPPHTTPLIB_THREAD_POOL_COUNT};
};

void start(HttpTestServer::Impl& impl, int& port) {
    install_handler(impl);
    impl.server->new_task_queue = [&impl] { return new CountingQueue(impl.connections); };
    // Many requests per connection; an idle one is let go soon, so stopping the server never waits long.
    impl.server->set_keep_alive_max_count(1000);
    impl.server->set_keep_alive_timeout(1);
    impl.server->set_tcp_nodelay(true);  // else a kept connection waits on delayed acknowledgements
    port = impl.server->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("test server: no port");
    // listen_after_bind blocks, so it runs on its own thread; waiting for is_running means
    // requests made right after construction find the server accepting.
    impl.thread = std::thread([&impl] { impl.server->listen_after_bind(); });
    while (!impl.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

HttpTestServer::HttpTestServer() : impl_(std::make_unique<Impl>()) {
    impl_->server = std::make_unique<httplib::Server>();
    start(*impl_, port_);
}

HttpTestServer::HttpTestServer(const TestCertificate& certificate) : impl_(std::make_unique<Impl>()), tls_(true) {
    auto server = make_https_server(certificate, "test server");
    impl_->server = std::move(server);
    start(*impl_, port_);
}

HttpTestServer::~HttpTestServer() {
    // Releasing first lets handlers parked on the gate return, so stop() and the join are not left
    // waiting on a request nothing else would wake.
    release();
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string HttpTestServer::base() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void HttpTestServer::set(const std::string& path, Answer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = std::move(answer);
}

void HttpTestServer::redirect_chain(const std::string& path, int hops, const std::string& target) {
    for (int i = 1; i <= hops; ++i) {
        // For path "/r" and hops 3: "/r" goes to "/r_2", "/r_2" to "/r_3", and "/r_3" to the
        // target; hops below 1 sets nothing.
        const std::string from = i == 1 ? path : path + "_" + std::to_string(i);
        redirect(from, i == hops ? target : path + "_" + std::to_string(i + 1));
    }
}

void HttpTestServer::hold(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    // Only one path is held at a time; holding another frees requests parked on the previous one,
    // since their wait checks held_path against their own path.
    impl_->held_path = path;
}

void HttpTestServer::release() {
    std::lock_guard lock(impl_->mutex);
    impl_->held_path.reset();
    impl_->gate.notify_all();
}

bool HttpTestServer::wait_for_held(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->mutex);
    return impl_->gate.wait_for(lock, limit, [this, count] { return impl_->held >= count; });
}

std::vector<LoggedRequest> HttpTestServer::log() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so the test can read it while requests keep arriving.
    return impl_->log;
}

int HttpTestServer::connections() const { return impl_->connections.load(); }

void HttpTestServer::clear_log() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

}  // namespace zorvane::test
