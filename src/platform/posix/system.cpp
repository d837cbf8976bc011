/*
 * Supplies time, environment, user identity, user folders, random bytes and system naming for the
 * platform layer. Time and environment reads go through replaceable hooks: clock() returns
 * whatever set_clock installed, the real clock by default, and env_var asks an installed reader
 * before getenv, so tests can script both. current_user_id likewise answers a scripted id when one
 * is set. user_folder combines home_folder, the XDG config location and the user-dirs parser to
 * pick an existing Desktop or Downloads folder.
 */
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/fs.hpp"
#include "platform/system.hpp"

namespace zorvane::platform {

namespace {

// The default clock, forwarding to the system and steady clocks and to a real sleep.
class RealClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point steady_now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

RealClock real_clock;
// Atomic so clock() and set_clock need no lock; an installed clock must stay alive for as long as
// it is installed.
std::atomic<Clock*> current_clock{&real_clock};

std::mutex env_mutex;
// When set, it answers every env_var call, unset names included, and getenv is never consulted.
std::function<std::optional<std::string>(const std::string&)> env_reader;

// Above any real user id: none set.
constexpr std::uint64_t real_user_id = std::uint64_t(1) << 32;
std::atomic<std::uint64_t> scripted_user_id{real_user_id};

// The value of `key` in the user-dirs file: "$HOME/rest" or a full path, in double quotes with
// backslash escapes (the file is a shell fragment; its last assignment counts). A value naming the
// home folder itself means the folder is switched off.
std::optional<std::filesystem::path> user_dirs_value(const std::string& text, std::string_view key,
                                                     const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // The key must be followed directly by '=': "XDG_DESKTOP_DIR =" and "XDG_DESKTOP_DIRX="
        // are both skipped.
        if (!line.starts_with(key) || line.substr(key.size()).substr(0, 1) != "=") continue;
        line.remove_prefix(key.size() + 1);
        std::string value;
        if (line.starts_with('"')) {
            bool closed = false;
            for (std::size_t i = 1; i < line.size(); ++i) {
                // A backslash takes the next character literally; a backslash at line end is kept
                // and, with no closing quote, the line is dropped below.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    value += line[++i];
                } else if (line[i] == '"') {
                    closed = true;
                    break;
                } else {
                    value += line[i];
                }
            }
            // An unterminated quoted value is ignored and the scan goes on.
            if (!closed) continue;
        } else {
            // An unquoted value ends at the first blank or '#'.
            value = std::string(line.substr(0, line.find_first_of(" \t#")));
        }
        std::filesystem::path path;
        // With home /home/u, "$HOME/Desk" gives /home/u/Desk; "$HOMEX" or a relative value gives
        // no path.
        if (value == "$HOME") path = home;
        else if (value.starts_with("$HOME/")) path = home / value.substr(6);
        else if (value.starts_with('/')) path = value;
        else continue;
        // Appending "" adds a trailing separator so /home/u and /home/u/ compare equal; "$HOME/"
        // thus counts as the home folder.
        const bool is_home = (path / "").lexically_normal() == (home / "").lexically_normal();
        // Each matching line replaces the earlier result, including clearing it, so the last
        // assignment counts.
        found = is_home ? std::nullopt : std::optional(path);
    }
    return found;
}

LocalTime from_tm(const std::tm& tm) {
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

Clock& clock() { return *current_clock.load(); }
// A null pointer restores the real clock.
void set_clock(Clock* c) { current_clock.store(c ? c : &real_clock); }

std::int64_t unix_seconds() {
    // duration_cast truncates, so the result is whole seconds.
    return std::chrono::duration_cast<std::chrono::seconds>(clock().now().time_since_epoch()).count();
}

LocalTime to_local_time(std::chrono::system_clock::time_point t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // The _r form writes into the local tm, not a shared static buffer.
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
        // The reader runs while env_mutex is held, so it must not call env_var or set_env_reader,
        // which would deadlock on the non-recursive mutex.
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

std::optional<std::filesystem::path> home_folder() {
    auto home = env_var("HOME");
    // A relative or empty HOME counts as none.
    if (!home || home->empty() || home->front() != '/') return std::nullopt;
    return std::filesystem::path(*home);
}

std::optional<std::filesystem::path> user_folder(UserFolder which) {
    const auto home = home_folder();
    if (!home) return std::nullopt;
    const bool downloads = which == UserFolder::downloads;
    std::filesystem::path config = *home / ".config";
    // XDG_CONFIG_HOME replaces ~/.config only when it is absolute.
    if (auto xdg = env_var("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') config = *xdg;
    std::vector<std::filesystem::path> candidates;
    // The user-dirs entry comes first, then the usual ~/Desktop or ~/Downloads; the first that
    // exists as a folder wins. An entry naming home itself adds nothing here.
    if (auto text = read_file(config / "user-dirs.dirs")) {
        if (auto named = user_dirs_value(*text, downloads ? "XDG_DOWNLOAD_DIR" : "XDG_DESKTOP_DIR", *home))
            candidates.push_back(*named);
    }
    candidates.push_back(*home / (downloads ? "Downloads" : "Desktop"));
    for (const auto& candidate : candidates) {
        if (is_folder(candidate)) return candidate;
    }
    return std::nullopt;
}

std::expected<void, IoError> random_bytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // getrandom may return fewer bytes than asked, so the loop keeps filling; an empty span
        // returns at once.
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
    // For example "linux-x86_64".
    return os_name() + "-" + processor;
}

std::string os_name() { return "linux"; }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t current_user_id() {
    const std::uint64_t scripted = scripted_user_id.load();
    // The scripted value always fits in 32 bits, since only uint32 ids are stored.
    if (scripted != real_user_id) return static_cast<std::uint32_t>(scripted);
    return static_cast<std::uint32_t>(::geteuid());
}

void set_current_user_id(std::optional<std::uint32_t> id) { scripted_user_id.store(id ? *id : real_user_id); }

std::string user_name() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    // Failure, a missing entry or an empty name falls through to USER, then to "user".
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        found->pw_name[0] != '\0')
        return found->pw_name;
    if (auto user = env_var("USER"); user && !user->empty()) return *user;
    return "user";
}

unsigned processor_count() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // A failed (-1) or zero answer becomes 1, so callers always get at least one.
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

}  // namespace zorvane::platform
