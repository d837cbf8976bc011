#include "selfupdate/finish.hpp"

#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "platform/file_lock.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"
#include "selfupdate/build.hpp"
#include "selfupdate/copy_kind.hpp"
#include "selfupdate/keep_old.hpp"
#include "selfupdate/probes.hpp"
#include "selfupdate/put_back.hpp"
#include "selfupdate/update_state.hpp"

namespace zorvane {

namespace {

void log_line(const AppContext& context, const std::string& text) { append_log(context, "self-update: " + text); }

Json updated(const State& state) { return Json::object({{"from", state.from}, {"to", state.to}}); }

bool digits_only(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The file name an earlier version's replacing write "<name>.tmp-<pid>-<n>" was for. Read only here,
// for names that also have the form of this program's own download beside it.
std::optional<std::string_view> earlier_sibling_of(std::string_view entry) {
    const auto at = entry.rfind(".tmp-");
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = entry.substr(at + 5);
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || !digits_only(rest.substr(0, dash)) || !digits_only(rest.substr(dash + 1)))
        return std::nullopt;
    return entry.substr(0, at);
}

// Partial downloads of this program beside it (the siblings of "{stem}-*.new{ext}", in this
// version's form or an earlier one's, or "{stem}-*.new{ext}.partial" as older copies of the app
// named them), unless another copy holds the update lock and may still be writing one.
void remove_partial_downloads(const AppContext& context, const Path& exe) {
    auto lock = platform::FileLock::open(update_lock_path(context.app_home));
    if (!lock || !lock->try_lock_exclusive()) return;
    const std::string name = exe.filename().native();
    const auto dot = name.rfind('.');
    const bool has_ending = dot != std::string::npos && dot != 0;
    const std::string stem = has_ending ? name.substr(0, dot) : name;
    const std::string ending = has_ending ? name.substr(dot) : std::string();
    if (stem.empty()) return;
    const std::string prefix = stem + "-";
    const std::string new_ending = ".new" + ending;
    const std::string suffix = new_ending + ".partial";
    auto is_partial = [&](std::string_view entry) {
        if (!entry.starts_with(prefix)) return false;
        if (entry.ends_with(suffix)) return entry.size() >= prefix.size() + suffix.size();
        std::optional<std::string_view> file_name;
        if (auto sibling = platform::read_sibling_name(entry)) file_name = sibling->file_name;
        else file_name = earlier_sibling_of(entry);
        return file_name && file_name->ends_with(new_ending) && file_name->size() >= prefix.size() + new_ending.size();
    };
    const Path folder = exe.has_parent_path() ? exe.parent_path() : Path(".");
    auto entries = platform::list_folder(folder);
    if (!entries) return;
    for (const auto& entry : *entries) {
        if (!is_partial(entry.name)) continue;
        auto meta = platform::metadata(entry.path);
        if (!meta || !meta->is_file()) continue;
        if (platform::remove_file(entry.path)) {
            log_line(context, "removed " + os_text_lossy(std::string_view(entry.name)) +
                                  ", a download an earlier window didn't finish");
        }
    }
    lock->unlock();
}

// A later start: removes the replaced executable and marks the update done.
Json complete_swapped(const AppContext& context, const State& state) {
    bool old_gone = true;
    if (platform::symlink_metadata(state.old)) {
        // Only the replaced executable itself goes; anything else at that name is left alone.
        if (is_records_old_file(state) && file_has_sha256(state.old, state.old_sha256)) {
            if (!platform::remove_file(state.old)) return Json::object();
        } else {
            old_gone = false;
        }
    }
    (void)change_update_state(context.app_home, [&](const std::optional<State>& now) -> std::optional<State> {
        auto own = own_update_state(now, state.token);
        if (!own || own->state != "swapped") return std::nullopt;
        own->state = "done";
        return own;
    });
    return Json::object({{"updated", updated(state)}, {"old_removed", old_gone}});
}

// The new program gets the permission bits the replaced one had.
platform::IoResult<void> keep_permissions(const Path& replaced, const Path& program) {
    auto meta = platform::metadata(replaced);
    if (!meta) return std::unexpected(meta.error());
    return platform::set_permissions(program, meta->mode);
}

std::string note_failure(const std::string& cause) {
    return "The new version couldn't write the app's update note (" + cause + ")";
}

Json swap(const AppContext& context, const FinishInputs& inputs, const State& record) {
    auto own = file_sha256(inputs.exe);
    const std::string own_sha256 = own ? *own : std::string();
    if (!is_same_file(inputs.exe, record.new_) || own_sha256 != record.sha256 || inputs.version != record.to) {
        return refuse_update(context.app_home, record,
                             "The new version found it wasn't the file the update had checked");
    }
    if (inputs.edition != record.edition) {
        return refuse_update(context.app_home, record,
                             "The new version is the " + inputs.edition + " edition, not the " + record.edition +
                                 " one the update was for");
    }
    if (platform::symlink_metadata(record.old)) {
        const std::string in_use = "An older copy (" + os_text_lossy(record.old) + ") is still in use";
        if (!is_records_old_file(record)) return refuse_update(context.app_home, record, in_use);
        if (!platform::remove_file(record.old)) return refuse_update(context.app_home, record, in_use);
    }

    State swapping = record;
    swapping.state = "swapping";
    swapping.new_pid = inputs.pid;
    std::string cause;
    auto marked = change_update_state(
        context.app_home,
        [&](const std::optional<State>& now) -> std::optional<State> {
            if (!own_starting_state(now, record.token)) return std::nullopt;
            return swapping;
        },
        &cause);
    // Without "swapping" on disk a start after a crash would take a half-made swap for one that never began.
    if (!marked) return refuse_update(context.app_home, record, note_failure(cause));
    // The running copy has already closed this update: it is no longer this process's to finish.
    if (!*marked) return Json::object();

    // The old version keeps its place until the new one replaces it in one rename: the program's
    // path never stands empty, and the old version is kept under its second name.
    if (auto kept = keep_old_version(record.target, record.old); !kept) {
        return refuse_update(context.app_home, swapping,
                             "The old version couldn't be moved aside (" + kept.error().text + ")");
    }
    auto placed = keep_permissions(record.target, record.new_);
    if (placed) placed = platform::rename_replace_flushed(record.new_, record.target);
    if (!placed) {
        (void)platform::remove_file(record.old);
        return refuse_update(context.app_home, swapping,
                             "The new version couldn't take the old one's place (" + placed.error().text + ")");
    }
    auto noted = change_update_state(
        context.app_home,
        [&](const std::optional<State>& now) -> std::optional<State> {
            if (!own_update_state(now, record.token)) return std::nullopt;
            State swapped = swapping;
            swapped.state = "swapped";
            return swapped;
        },
        &cause);
    if (!noted) {
        // The record still says "swapping", which every later start takes for a swap to undo: the
        // old version goes back now, in one rename over the new one, and the refusal says why.
        (void)platform::rename_replace_flushed(record.old, record.target);
        return refuse_update(context.app_home, swapping, note_failure(cause));
    }
    log_line(context, os_text_lossy(record.target) + " is now " + record.to);
    return Json::object({{"updated", updated(record)}});
}

}  // namespace

Json finish_update_on_start(const AppContext& context, const FinishInputs& inputs) {
    if (!inputs.finish_token) {
        remove_partial_downloads(context, inputs.exe);
        remove_probe_leftovers(inputs.exe.has_parent_path() ? inputs.exe.parent_path() : Path("."));
        if (auto repaired = repair_interrupted_update(context)) return Json::object({{"repaired", *repaired}});
    }
    auto state = read_update_state(context.app_home);
    if (!state) return Json::object();
    if (state->state == "swapped" && inputs.pid != state->by_pid && inputs.pid != state->new_pid &&
        inputs.version == state->to && is_same_file(inputs.exe, state->target)) {
        return complete_swapped(context, *state);
    }
    if (state->state == "starting" && inputs.finish_token && *inputs.finish_token == state->token) {
        return swap(context, inputs, *state);
    }
    return Json::object();
}

Json app_started_report(const AppContext& context, const std::optional<std::string>& finish_token) {
    const RunningCopy copy = running_app_copy();
    return finish_update_on_start(context, FinishInputs{copy.exe, finish_token, std::string(build_version),
                                                        std::string(build_edition), platform::current_process_id()});
}

}  // namespace zorvane
