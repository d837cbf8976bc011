/*
 * Serves files from a folder over loopback HTTP or HTTPS through one catch-all GET handler that
 * serve() installs on the shared Impl. A request is first checked against the redirect map under
 * the mutex. Its path is then normalised and kept inside root, and the file is streamed by pread
 * at the offsets the library asks for. Handler calls bump the request count, and task-queue
 * enqueues bump the connection count.
 */
#include "file_server.hpp"

#include "https_server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zorvane::test {

struct DiskFileServer::Impl {
    std::filesystem::path root;
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::mutex mutex;
    std::map<std::string, std::string> redirects;
    std::thread thread;
    int port = 0;
    std::atomic<int> requests{0};
    std::atomic<int> connections{0};
};

namespace {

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
    httplib::ThreadPool pool_{16};
};

// An open file that the content provider reads at the offsets it is asked for.
struct OpenFile {
    explicit OpenFile(int f) : fd(f) {}
    ~OpenFile() { ::close(fd); }
    int fd;
};

void serve(DiskFileServer::Impl& impl) {
    impl.server->Get(R"(/.*)", [&impl](const httplib::Request& req, httplib::Response& res) {
        ++impl.requests;
        {
            std::lock_guard lock(impl.mutex);
            if (auto it = impl.redirects.find(req.path); it != impl.redirects.end()) {
                res.status = 302;
                res.set_header("Location", it->second);
                return;
            }
        }
        // Dropping the leading slash and normalising folds dot segments first: "/a/../../x"
        // becomes "../x" and is refused, and "/" becomes empty and is refused, so nothing outside
        // root is opened.
        const auto relative = std::filesystem::path(req.path.substr(1)).lexically_normal();
        if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
            res.status = 404;
            return;
        }
        const auto path = impl.root / relative;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            res.status = 404;
            return;
        }
        // Shared so that every copy of the provider keeps the descriptor open until the library
        // drops the last one after the response; OpenFile's destructor then closes it.
        auto file = std::make_shared<OpenFile>(fd);
        const auto size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
        // The library cuts a single asked-for range out of this and answers 206 with its Content-Range.
        res.set_content_provider(
            size, "application/octet-stream", [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Reads at most 256 KiB per call; the library calls again with the offset moved on
                // by what was written, so a large file is never held whole.
                std::vector<char> buffer(std::min<std::size_t>(length, 256 * 1024));
                const ssize_t n = ::pread(file->fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
                // End of file or a read error returns false, which ends the response early.
                if (n <= 0) return false;
                return sink.write(buffer.data(), static_cast<std::size_t>(n));
            });
    });
    // Each accepted connection passes through enqueue once, so the queue's count is the connection
    // count.
    impl.server->new_task_queue = [&impl] { return new CountingQueue(impl.connections); };
    impl.server->set_keep_alive_max_count(100000);
    impl.server->set_keep_alive_timeout(5);
    impl.server->set_tcp_nodelay(true);
    impl.port = impl.server->bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) throw std::runtime_error("file server: no port");
    // listen_after_bind blocks, so it runs on its own thread; the loop below waits until it
    // accepts, so base() is usable as soon as the constructor returns.
    impl.thread = std::thread([&impl] { impl.server->listen_after_bind(); });
    while (!impl.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

DiskFileServer::DiskFileServer(std::filesystem::path root) : impl_(std::make_unique<Impl>()) {
    impl_->root = std::move(root);
    impl_->server = std::make_unique<httplib::Server>();
    serve(*impl_);
}

DiskFileServer::DiskFileServer(std::filesystem::path root, const TestCertificate& certificate)
    : impl_(std::make_unique<Impl>()) {
    impl_->root = std::move(root);
    impl_->tls = true;
    auto server = make_https_server(certificate, "file server");
    impl_->server = std::move(server);
    serve(*impl_);
}

// Stops and joins before impl_ is freed, since the handler and the queue factory still refer to
// it.
DiskFileServer::~DiskFileServer() {
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string DiskFileServer::base() const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}
int DiskFileServer::port() const { return impl_->port; }
void DiskFileServer::redirect(const std::string& path, const std::string& location) {
    std::lock_guard lock(impl_->mutex);
    impl_->redirects[path] = location;
}
int DiskFileServer::requests() const { return impl_->requests.load(); }
int DiskFileServer::connections() const { return impl_->connections.load(); }
void DiskFileServer::reset_counts() {
    impl_->requests = 0;
    impl_->connections = 0;
}

}  // namespace zorvane::test
