#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/system.hpp"

namespace zorvane::platform {

namespace {

class RealClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point steady_now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

RealClock real_clock;
std::atomic<Clock*> current_clock{&real_clock};

std::mutex env_mutex;
std::function<std::optional<std::string>(const std::string&)> env_reader;

LocalTime from_tm(const std::tm& tm) {
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

Clock& clock() { return *current_clock.load(); }
void set_clock(Clock* c) { current_clock.store(c ? c : &real_clock); }

std::int64_t unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock().now().time_since_epoch()).count();
}

LocalTime to_local_time(std::chrono::system_clock::time_point t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return from_tm(tm);
}

LocalTime to_utc_time(std::chrono::system_clock::time_point t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return from_tm(tm);
}

void sleep_for(std::chrono::milliseconds d) { clock().sleep_for(d); }

std::optional<std::string> env_var(const std::string& name) {
    {
        std::lock_guard lock(env_mutex);
        if (env_reader) return env_reader(name);
    }
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

void set_env_reader(std::function<std::optional<std::string>(const std::string&)> reader) {
    std::lock_guard lock(env_mutex);
    env_reader = std::move(reader);
}

std::expected<void, IoError> random_bytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

std::string system_name() {
#if defined(__x86_64__)
    constexpr const char* processor = "x86_64";
#elif defined(__aarch64__)
    constexpr const char* processor = "aarch64";
#elif defined(__i386__)
    constexpr const char* processor = "x86";
#else
    constexpr const char* processor = "unknown";
#endif
    return os_name() + "-" + processor;
}

std::string os_name() { return "linux"; }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::string user_name() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        found->pw_name[0] != '\0')
        return found->pw_name;
    if (auto user = env_var("USER"); user && !user->empty()) return *user;
    return "user";
}

unsigned processor_count() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

}  // namespace zorvane::platform
