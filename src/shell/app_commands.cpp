// The asynchronous commands that are not about one mod: scripts, the library, releases, the
// guard, and the app itself.
#include <thread>

#include "shell/commands.hpp"
#include "shell/dispatcher.hpp"

namespace zorvane::shell {

namespace {

// Sends the error answer at once without starting a job; callers then still return true, because
// the command was recognised.
void refuse(const AsyncCall& call, const std::string& error) { call.shell.answer(call.id, Reply::error_text(error)); }

// scripts_aside and scripts_back answer a bare count, and an error as its message alone.
Reply count_reply(const Result<std::uint64_t>& counted) {
    // Only the error's message is sent, not the whole error record.
    if (!counted) return Reply::error_text(counted.error().message);
    return Reply::value_of(Json(*counted));
}

using Job = std::function<Reply(const Operations&, Shell&)>;

// The job captures ops and shell by reference, so both must outlive the job; the Job itself is
// moved into the lambda.
void start(const AsyncCall& call, CrashForm form, Job job) {
    const Operations& ops = call.ops;
    Shell& shell = call.shell;
    call.jobs.start(shell, call.id, form, [&ops, &shell, job = std::move(job)] { return job(ops, shell); });
}

}  // namespace

bool start_app_command(const AsyncCall& call) {
    const std::string& name = call.name;
    const ArgReader& args = call.args;

    if (name == "scripts_aside" || name == "scripts_back") {
        const bool aside = name == "scripts_aside";
        start(call, CrashForm::plain_reason, [aside](const Operations& ops, Shell&) {
            // The context is made inside the job when it runs, not when the command arrives, as in
            // every job here except guard_call.
            AppContext context = default_context();
            return count_reply(aside ? ops.set_scripts_aside(context) : ops.put_scripts_back(context));
        });
        return true;
    }
    if (name == "library_list") {
        start(call, CrashForm::plain_reason, [](const Operations& ops, Shell&) {
            auto list = ops.library_list_json(default_context());
            if (!list) return Reply::error_text(list.error().message);
            return Reply::raw_json(std::move(*list));
        });
        return true;
    }
    if (name == "releases") {
        auto mod_id = args.optional_text("modId");
        // The comma form sends the refusal and still returns true, so a bad argument is a handled
        // command rather than an unknown one.
        if (!mod_id) return refuse(call, mod_id.error()), true;
        start(call, CrashForm::error_record, [mod_id = *mod_id](const Operations& ops, Shell&) {
            return reply_from(ops.releases_answer(default_context(), mod_id));
        });
        return true;
    }
    if (name == "release_notes") {
        auto mod_id = args.optional_text("modId");
        if (!mod_id) return refuse(call, mod_id.error()), true;
        auto version = args.text("version");
        if (!version) return refuse(call, version.error()), true;
        start(call, CrashForm::error_record, [mod_id = *mod_id, version = *version](const Operations& ops, Shell&) {
            return reply_from(ops.release_notes_answer(default_context(), mod_id, version));
        });
        return true;
    }
    if (name == "guard_call") {
        auto verb = args.text("verb");
        if (!verb) return refuse(call, verb.error()), true;
        // A missing "args" is passed on as JSON null.
        Json value = args.optional_value("args").value_or(Json(nullptr));
        // The guard area resolves its own context, so the job resolves none.
        start(call, CrashForm::error_record, [verb = *verb, value](const Operations& ops, Shell&) {
            return reply_from(ops.area_call("guard", verb, value));
        });
        return true;
    }
    if (name == "app_info" || name == "app_version" || name == "app_started") {
        // Picks a pointer to the matching member, which is called through the Operations object
        // once the job runs, so the three reports share one job.
        auto op = name == "app_info" ? &Operations::app_info_report
                  : name == "app_version" ? &Operations::app_version_report
                                          : &Operations::app_started_report;
        start(call, CrashForm::error_record,
              [op](const Operations& ops, Shell&) { return reply_from((ops.*op)(default_context())); });
        return true;
    }
    if (name == "app_update") {
        start(call, CrashForm::error_record, [](const Operations& ops, Shell& shell) {
            // Progress events are sent to the shell from inside the job while the update runs.
            ProgressFn progress = [&shell](const Progress& p) { emit_progress(shell, p); };
            Reply reply = reply_from(ops.run_app_update(default_context(), progress));
            // The 2.5 s run from before the answer leaves, and nobody waits for the thread.
            if (reply.ok) std::thread([&shell] { exit_after_update(shell); }).detach();
            return reply;
        });
        return true;
    }
    if (name == "choose_plutonium") {
        auto path = args.optional_text("path");
        if (!path) return refuse(call, path.error()), true;
        start(call, CrashForm::error_record, [path = *path](const Operations& ops, Shell&) {
            return reply_from(ops.choose_plutonium_core(default_context(), path));
        });
        return true;
    }
    // False means the name is none of these commands and no answer has been sent.
    return false;
}

}  // namespace zorvane::shell
