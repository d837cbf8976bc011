#pragma once
// self-update.json: the one record that the running copy and its new version share while the app
// replaces itself, and the tests that tell whether a file on disk is still the one it names.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_local.hpp"
#include "platform/errors.hpp"

namespace zorvane {

Path update_state_path(const Path& app_home);
// Held by an update from its start to its end, so only one copy of the app updates at a time.
Path update_lock_path(const Path& app_home);
// Held only from a read of the record to the write that follows it.
Path update_note_lock_path(const Path& app_home);

// None when the file is missing, unreadable or not a complete record; nothing is logged.
std::optional<State> read_update_state(const Path& app_home);
// Replaces the record whole, through a sibling renamed over it.
Result<void> write_update_state(const Path& app_home, const State& state);

// One read-modify-write of the record under its short lock, so that the two processes of an
// update never overwrite each other's step: `change` gets the record as it is now and answers the
// record to write, or none to leave it. Answers whether it wrote; the write's error, or the lock's
// when it can't be had within about two seconds. `cause`, when given, gets the system's words of a
// failure alone ("No space left on device (os error 28)").
using StateChange = std::function<std::optional<State>(const std::optional<State>& now)>;
Result<bool> change_update_state(const Path& app_home, const StateChange& change, std::string* cause = nullptr);
// Writes the record under the short lock whatever the file holds.
Result<void> replace_update_state(const Path& app_home, const State& state);

// Marks the update refused with the reason (only while the record is still this update's and not
// finished) and answers {"refused": reason}.
Json refuse_update(const Path& app_home, State state, const std::string& reason);

std::optional<State> own_update_state(const std::optional<State>& state, std::string_view token);
std::optional<State> own_starting_state(const std::optional<State>& state, std::string_view token);
bool state_is_swapped(const std::optional<State>& state);

// The file's SHA-256 as 64 lower-case hexadecimal digits.
std::expected<std::string, platform::IoError> file_sha256(const Path& path);
// Whether two paths name one file: their canonical forms when both resolve, else the paths as given.
bool is_same_file(const Path& a, const Path& b);
// False for an empty expected text or a file that can't be read.
bool file_has_sha256(const Path& path, std::string_view expected);

struct UpdateFileNames {
    Path new_;  // {stem}-{version}.new{ext}
    Path old;   // {stem}.old{ext}
};
// The names an update gives the new and the replaced executable, beside the executable.
UpdateFileNames update_file_names(const Path& exe, std::string_view version);

// Whether the record's new (or old) file may be deleted: a plain file in the target's folder with
// the name the update gives it.
bool is_records_new_file(const State& state);
bool is_records_old_file(const State& state);

}  // namespace zorvane
