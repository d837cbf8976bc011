/*
 * Keeps the update record in one JSON file in the app's home, with a short lock file of its own
 * that is separate from the lock held for a whole update. change_update_state is the path for any
 * change that must see the current record: it takes the short lock, passes the record as read now
 * to the caller's function, and writes what that function returns. replace_update_state and
 * refuse_update go through it, while write_update_state writes without the lock. The remaining
 * functions compare a record with the disk by token, by state, by SHA-256, and by the names
 * update_file_names builds from the executable.
 */
#include "selfupdate/update_state.hpp"

#include <chrono>

#include "common/address.hpp"
#include "common/file_helpers.hpp"
#include "platform/file_lock.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

// 200 tries with a 10 ms pause between them give about two seconds of waiting before the lock
// counts as held by another copy.
constexpr int note_lock_tries = 200;
constexpr std::chrono::milliseconds note_lock_pause{10};

AppError note_error(const platform::IoError& error) {
    return io_app_error("app_home", "Couldn't write the app's update note", error);
}

// A failure of the record's lock or write: the error for the caller and the system's words alone.
struct NoteFailure {
    AppError error;
    std::string cause;
};
// Both failure makers keep the system's text apart from the error, so change_update_state can hand
// it to `cause`.
std::unexpected<NoteFailure> folder_failure(const platform::IoError& error) {
    return std::unexpected(NoteFailure{io_app_error("app_home", "Couldn't make the app's folder", error), error.text});
}
std::unexpected<NoteFailure> note_failure(const platform::IoError& error) {
    return std::unexpected(NoteFailure{note_error(error), error.text});
}

// The short lock, taken with a few quick tries: its holders keep it only for one read and one write.
std::expected<platform::FileLock, NoteFailure> take_note_lock(const Path& app_home) {
    if (auto made = platform::create_folders(app_home); !made) return folder_failure(made.error());
    auto lock = platform::FileLock::open(update_note_lock_path(app_home));
    if (!lock) return note_failure(lock.error());
    for (int attempt = 0; attempt < note_lock_tries; ++attempt) {
        if (lock->try_lock_exclusive()) return std::move(*lock);
        platform::sleep_for(note_lock_pause);
    }
    return note_failure(platform::IoError::own(platform::IoKind::other, "another window of the app keeps it locked"));
}

// A name with no dot, or with a dot only at its start (".app"), is all stem and has no ending;
// otherwise the last dot splits it, so "zorvane.x86.bin" gives "zorvane.x86" and ".bin".
std::string stem_of(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string ending_of(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

}  // namespace

Path update_state_path(const Path& app_home) { return app_home / "self-update.json"; }
Path update_lock_path(const Path& app_home) { return app_home / "self-update.lock"; }
Path update_note_lock_path(const Path& app_home) { return app_home / "self-update-note.lock"; }

std::optional<State> read_update_state(const Path& app_home) {
    auto bytes = platform::read_file(update_state_path(app_home));
    if (!bytes) return std::nullopt;
    auto state = state_from_json(*bytes);
    if (!state) return std::nullopt;
    return *state;
}

namespace {

std::expected<void, NoteFailure> write_record(const Path& app_home, const State& state) {
    if (auto made = platform::create_folders(app_home); !made) return folder_failure(made.error());
    // A record that can't be written as JSON is no record: writing an empty file would report a
    // step that never reached the disk.
    auto text = state_to_json(state);
    if (!text) return note_failure(platform::IoError::own(platform::IoKind::other, text.error()));
    // Flushed with its folder: the swap and its repair rely on the step the record says was reached.
    if (auto written = platform::write_file_replacing(update_state_path(app_home), *text); !written) {
        return note_failure(written.error());
    }
    return {};
}

}  // namespace

Result<void> write_update_state(const Path& app_home, const State& state) {
    if (auto written = write_record(app_home, state); !written) return std::unexpected(written.error().error);
    return {};
}

Result<bool> change_update_state(const Path& app_home, const StateChange& change, std::string* cause) {
    auto failed = [&](NoteFailure failure) {
        if (cause) *cause = std::move(failure.cause);
        return std::unexpected(std::move(failure.error));
    };
    auto lock = take_note_lock(app_home);
    if (!lock) return failed(std::move(lock.error()));
    // The record is read only after the lock is held, so the change sees whatever the other
    // process last wrote.
    auto next = change(read_update_state(app_home));
    // A change that answers none writes nothing, and the call answers false rather than an error.
    if (!next) return false;
    if (auto written = write_record(app_home, *next); !written) return failed(std::move(written.error()));
    return true;
}

Result<void> replace_update_state(const Path& app_home, const State& state) {
    auto wrote =
        change_update_state(app_home, [&](const std::optional<State>&) { return std::optional<State>(state); });
    // Whether the change wrote is dropped here; only a failure reaches the caller.
    if (!wrote) return std::unexpected(wrote.error());
    return {};
}

Json refuse_update(const Path& app_home, State state, const std::string& reason) {
    state.state = "refused";
    state.message = reason;
    (void)change_update_state(app_home, [&](const std::optional<State>& now) -> std::optional<State> {
        // A record the running copy has already closed (or another update's) stays as it is.
        auto own = own_update_state(now, state.token);
        // Only a record with the same token that is still "starting" or "swapping" is closed. A
        // failed write is ignored, and the refusal is answered even when nothing was written.
        if (!own || (own->state != "starting" && own->state != "swapping")) return std::nullopt;
        return state;
    });
    return Json::object({{"refused", reason}});
}

std::optional<State> own_update_state(const std::optional<State>& state, std::string_view token) {
    if (state && state->token == token) return state;
    return std::nullopt;
}

std::optional<State> own_starting_state(const std::optional<State>& state, std::string_view token) {
    if (state && state->token == token && state->state == "starting") return state;
    return std::nullopt;
}

bool state_is_swapped(const std::optional<State>& state) { return state && state->state == "swapped"; }

std::expected<std::string, platform::IoError> file_sha256(const Path& path) { return file_sha256_progress(path, {}); }

bool is_same_file(const Path& a, const Path& b) {
    // When either path can't be resolved, for example because the file is gone, the paths are
    // compared as written, so two spellings of one file then count as different.
    auto ca = platform::canonical(a);
    auto cb = platform::canonical(b);
    if (ca && cb) return *ca == *cb;
    return a == b;
}

bool file_has_sha256(const Path& path, std::string_view expected) {
    // This makes sure a record with no sum can never vouch for a file.
    if (expected.empty()) return false;
    auto sum = file_sha256(path);
    return sum && *sum == expected;
}

UpdateFileNames update_file_names(const Path& exe, std::string_view version) {
    const Path folder = exe.has_parent_path() ? exe.parent_path() : Path(".");
    const std::string name = exe.filename().native();
    // A path that ends in nothing, "." or ".." has no usable name, so "zorvane" is used with no
    // ending.
    const bool nameless = name.empty() || name == "." || name == "..";
    const std::string stem = nameless ? std::string("zorvane") : stem_of(name);
    const std::string ending = nameless ? std::string() : ending_of(name);
    // For /opt/z/zorvane.bin, the old name is /opt/z/zorvane.old.bin; the new name comes from
    // new_version_file_name.
    return UpdateFileNames{folder / new_version_file_name(exe, version), folder / (stem + ".old" + ending)};
}

bool is_records_new_file(const State& state) {
    // The name is rebuilt from the record's target and version, so a record whose new_ points
    // anywhere else is never taken for its file.
    return platform::is_plain_file(state.new_) && state.new_ == update_file_names(state.target, state.to).new_;
}

bool is_records_old_file(const State& state) {
    // The old name is checked the same way; the version passed has no effect on it, because the
    // old name uses only the stem and the ending.
    return platform::is_plain_file(state.old) && state.old == update_file_names(state.target, state.to).old;
}

}  // namespace zorvane
