#include "selfupdate/put_back.hpp"

#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "selfupdate/update_state.hpp"

namespace zorvane {

namespace {

void log_line(const AppContext& context, const std::string& text) { append_log(context, "self-update: " + text); }

// Two names of one file (a hard link), not merely two files with the same bytes.
bool same_file(const Path& a, const Path& b) {
    auto first = platform::symlink_metadata(a);
    auto second = platform::symlink_metadata(b);
    return first && second && first->device == second->device && first->inode == second->inode;
}

bool both_processes_gone(const State& state) {
    return !platform::process_is_running(state.by_pid) && !platform::process_is_running(state.new_pid);
}

}  // namespace

bool put_old_back(const AppContext& context, const State& state) {
    if (!platform::symlink_metadata(state.target)) {
        // The path stands empty: a swap that moved the program aside before replacing it stopped there.
        if (!is_records_old_file(state) || !file_has_sha256(state.old, state.old_sha256)) return false;
        if (auto moved = platform::rename_no_replace(state.old, state.target); !moved) {
            log_line(context, "couldn't put " + state.from + " back at " + os_text_lossy(state.target) + " (" +
                                  moved.error().text + ")");
            return false;
        }
        (void)platform::sync_folder(state.target.has_parent_path() ? state.target.parent_path() : Path("."));
        log_line(context, os_text_lossy(state.target) + " was missing: " + state.from + " put back");
        return true;
    }

    // The swap may be done. The record is read again: another process may have moved on.
    auto now = own_update_state(read_update_state(context.app_home), state.token);
    if (!now || (now->state != "swapped" && now->state != "swapping")) return false;
    if (!is_records_old_file(state)) return false;
    // The swap stopped before the new version took the path: the old version never left its place,
    // and only its second name goes. That is a link to it, or a copy of it, whole or cut short: the
    // swap freed the name before it wrote "swapping".
    if (same_file(state.old, state.target) ||
        (now->state == "swapping" && file_has_sha256(state.target, state.old_sha256))) {
        (void)platform::remove_file(state.old);
        return false;
    }
    if (!file_has_sha256(state.old, state.old_sha256)) return false;
    if (!file_has_sha256(state.target, state.sha256)) return false;
    // One rename over the new version, so the path holds one whole program or the other throughout.
    if (auto moved = platform::rename_replace_flushed(state.old, state.target); !moved) {
        log_line(context, "couldn't put " + state.from + " back over " + state.to + " (" + moved.error().text + ")");
        return false;
    }
    log_line(context, state.from + " put back over " + state.to);
    return true;
}

std::optional<std::string> repair_interrupted_update(const AppContext& context) {
    auto state = read_update_state(context.app_home);
    if (!state || (state->state != "starting" && state->state != "swapping")) return std::nullopt;
    if (!both_processes_gone(*state)) return std::nullopt;

    const bool put_back = put_old_back(context, *state);
    if (is_records_new_file(*state) && file_has_sha256(state->new_, state->sha256))
        (void)platform::remove_file(state->new_);

    const std::string message =
        put_back ? "The last update was stopped halfway, so the app put " + state->from + " back as it was"
                 : std::string(
                       "The last update was stopped before it finished (the app was closed), so nothing was changed");
    auto wrote = change_update_state(context.app_home, [&](const std::optional<State>& now) -> std::optional<State> {
        // Only the record this repair looked at is closed; one that moved on meanwhile stays.
        auto own = own_update_state(now, state->token);
        if (!own || own->state != state->state) return std::nullopt;
        State failed = *own;
        failed.state = "failed";
        failed.message = message;
        return failed;
    });
    (void)wrote;
    log_line(context, message);
    return message;
}

}  // namespace zorvane
