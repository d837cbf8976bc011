/*
 * Takes, refuses and updates the busy guard. busy_guard first claims the in-process flag by atomic
 * exchange, then tries an exclusive lock on busy.lock in the app folder. A failure at either step
 * answers a "busy" refusal, which busy_refusal words from whatever job it can find: this process's
 * BusyState or the other copy's busy.json. On success it records a BusyState with no activity yet
 * and hands the activity to set_busy_activity, which writes busy.json only for a guard holding the
 * lock and then stores the job in the slot.
 */
#include "ops/busy_guard.hpp"

#include <mutex>
#include <utility>

#include "common/path_helpers.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"

namespace zorvane {

std::string activity_putting_files(std::string_view mod_name) {
    return "putting " + std::string(mod_name) + "'s files in place";
}

std::string activity_removing(std::string_view mod_name) { return "removing " + std::string(mod_name); }

Path busy_job_path(const AppContext& ctx) { return ctx.app_home / "busy.json"; }

// There are four cases: this process or another copy, with the job known or not. The stop button
// is named in the advice only when the job carries one; a stop of "Stop waiting" gives "Wait for
// it to finish, or press Stop waiting there, then try again."
AppError busy_refusal(const std::optional<Job>& job, bool other_copy) {
    std::string message;
    std::string fix;
    if (!other_copy) {
        if (job) {
            message = "The app is busy " + job->what + ", so it can't start this now.";
            fix = job->stop ? "Wait for it to finish, or press " + *job->stop + " there, then try again."
                            : "Wait for it to finish, then try again.";
        } else {
            message = "The app is busy with another press, so it can't start this now.";
            fix = "Wait for it to finish, then try again.";
        }
    } else if (job) {
        message = "Another copy of the app is " + job->what + ", so this one can't start this now.";
        fix = job->stop ? "Wait for it to finish (or press " + *job->stop +
                              " in that window), or close that copy of the app, then try again."
                        : "Wait for it to finish, or close that copy of the app, then try again.";
    } else {
        message = "Another copy of the app is working on your mods, so this one can't start this now.";
        fix = "Wait for it to finish, or close that copy of the app, then try again.";
    }
    return app_refusal("busy", std::move(message), std::move(fix));
}

Result<BusyGuard> busy_guard(const AppContext& ctx, std::string_view what, std::optional<std::string> stop) {
    // exchange returns the earlier value, so true means an operation of this process already holds
    // the flag. That flag stays set and is left alone.
    if (busy_flag().exchange(true)) {
        std::optional<Job> job;
        {
            auto& slot = busy_state();
            std::lock_guard lock(slot.mutex);
            // The state can be absent while another thread is between claiming the flag and
            // recording its state, which gives the generic "another press" message.
            if (slot.state) job = Job{slot.state->what, slot.state->stop, slot.state->pid};
        }
        return std::unexpected(busy_refusal(job, false));
    }

    (void)platform::create_folders(ctx.app_home);

    std::optional<platform::FileLock> handle;
    // A busy.lock that can't be opened doesn't refuse: the handle stays empty and the guard is
    // taken with the in-process flag alone.
    if (auto opened = platform::FileLock::open(busy_lock_path(ctx))) handle.emplace(std::move(*opened));
    if (handle && !handle->try_lock_exclusive()) {
        // The flag this call claimed is given back before refusing. A missing or unparsable
        // busy.json leaves the job unknown.
        busy_flag().exchange(false);
        std::optional<Job> job;
        if (auto bytes = platform::read_file(busy_job_path(ctx))) {
            if (auto parsed = job_from_json(*bytes)) job = std::move(*parsed);
        }
        handle->close();
        return std::unexpected(busy_refusal(job, true));
    }

    // Without busy.lock nothing tells this copy whether another one runs, so busy.json is left to
    // whoever holds the lock: not written now, and not deleted on release.
    const bool locked = handle.has_value();
    BusyGuard guard(std::move(handle), locked ? std::optional<Path>(busy_job_path(ctx)) : std::nullopt);
    {
        auto& slot = busy_state();
        std::lock_guard lock(slot.mutex);
        slot.state = BusyState{ctx.app_home, std::string(), std::nullopt, 0, locked};
    }
    // This is called after the block above ends, because set_busy_activity locks the same
    // std::mutex, which would deadlock if it were still held here.
    set_busy_activity(ctx, what, std::move(stop));
    return guard;
}

void set_busy_activity(const AppContext& ctx, std::string_view what, std::optional<std::string> stop) {
    auto& slot = busy_state();
    std::lock_guard lock(slot.mutex);
    // Returns without a change when no guard is held, when no state is recorded yet, or when the
    // state belongs to another app folder.
    if (!busy_flag().load() || !slot.state || !paths_equal(slot.state->app_home, ctx.app_home)) return;

    Job job{std::string(what), std::move(stop), platform::current_process_id()};
    if (slot.state->writes_job_file) {
        // Through a sibling and a rename: a link at the name is replaced, never written through.
        if (auto text = job_to_json(job)) (void)platform::write_file_replacing(busy_job_path(ctx), *text);
    }
    // The job's fields are moved only after busy.json was written from them, and writes_job_file
    // is carried over unchanged.
    slot.state =
        BusyState{ctx.app_home, std::move(job.what), std::move(job.stop), job.pid, slot.state->writes_job_file};
}

}  // namespace zorvane
