#pragma once
// Time, environment and process facts, behind seams that tests can set.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/errors.hpp"

namespace zorvane::platform {

// ---- time ----
struct LocalTime {
    int year, month, day, hour, minute, second;  // month 1-12, day 1-31
};

class Clock {
public:
    virtual ~Clock() = default;
    // Precise UTC wall-clock time.
    virtual std::chrono::system_clock::time_point now() = 0;
    // Monotonic time for waits and time-outs.
    virtual std::chrono::steady_clock::time_point steady_now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The process-wide clock; the real one unless a test put its own in place.
Clock& clock();
// Puts a clock in place (nullptr restores the real one). For tests.
void set_clock(Clock* clock);

// Whole seconds since 1970 by the current clock.
std::int64_t unix_seconds();
LocalTime to_local_time(std::chrono::system_clock::time_point t);
LocalTime to_utc_time(std::chrono::system_clock::time_point t);
void sleep_for(std::chrono::milliseconds duration);

// ---- environment ----
// Unset gives nullopt; set to the empty text gives "".
std::optional<std::string> env_var(const std::string& name);
// For tests: replace how variables are read (nullptr restores the real environment).
void set_env_reader(std::function<std::optional<std::string>(const std::string&)> reader);

// ---- the user's folders ----
// The user's home folder: HOME when it is a full path; none otherwise.
std::optional<std::filesystem::path> home_folder();
enum class UserFolder { downloads, desktop };
// Where the user keeps downloads, or the desktop, when that is a folder (links followed): the
// folder the user-dirs file names (XDG_DOWNLOAD_DIR or XDG_DESKTOP_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/user-dirs.dirs), else ~/Downloads or ~/Desktop.
// None without a home folder or when neither is a folder.
std::optional<std::filesystem::path> user_folder(UserFolder which);

// ---- randomness ----
// Fills the buffer from the system's random source (getrandom); fails rather than answer weak bytes.
std::expected<void, IoError> random_bytes(std::span<std::uint8_t> out);

// ---- process ----
// The operating system's name and the processor's joined by '-' ("linux-x86_64"), as the app feed
// names the files built for a system.
std::string system_name();
// The operating system's own part of that name ("linux").
std::string os_name();
std::uint32_t current_process_id();
// The account the program acts as on files (the effective user id).
std::uint32_t current_user_id();
// For tests, which run as root: answer this id instead (none restores the real one).
void set_current_user_id(std::optional<std::uint32_t> id);
// The login name of the user the program runs as (the account database, else USER); "user" when
// neither gives one.
std::string user_name();
unsigned processor_count();  // at least 1

}  // namespace zorvane::platform
