// The seven commands that act on one mod of the library: each job resolves the context and the
// mod, answers from the entry's own area for a mod outside the program's catalog, and otherwise
// runs its operation.
#include <chrono>

#include "shell/commands.hpp"
#include "shell/dispatcher.hpp"
#include "shell/link_opener.hpp"

namespace zorvane::shell {

namespace {

using Run = std::function<Result<Json>(const Operations&, Shell&, const AppContext&, const ProgressFn&)>;

// Starts the one job for a mod command. The job holds ops and shell by reference, so both must
// outlive it; the mod id, verb, argument record and run are moved in. The job begins from the
// default context, and resolve_mod gives the context of the mod itself.
void start_mod_job(const AsyncCall& call, OptionalText mod_id, std::string verb, Json args_value, Run run) {
    const Operations& ops = call.ops;
    Shell& shell = call.shell;
    call.jobs.start(shell, call.id, CrashForm::error_record,
                    [&ops, &shell, mod_id = std::move(mod_id), verb = std::move(verb),
                     args_value = std::move(args_value), run = std::move(run)]() mutable {
                        AppContext context = default_context();
                        auto target = ops.resolve_mod(context, mod_id);
                        // A failed lookup is answered with its error, and run never starts.
                        if (!target) return reply_from(std::unexpected(target.error()));
                        // An entry outside the catalog gets the verb and the argument record sent
                        // to its owner instead of run, and no progress is sent; for example,
                        // run_doctor with fix true sends "doctor" with {"fix":true}.
                        if (!target->built_in)
                            return reply_from(
                                ops.answer_for_owner(target->owner, verb, target->id, std::move(args_value)));
                        ProgressFn progress = [&shell](const Progress& p) { emit_progress(shell, p); };
                        return reply_from(run(ops, shell, target->context, progress));
                    });
}

// Answers the call at once with a plain error sentence; no job starts.
void refuse(const AsyncCall& call, const std::string& error) { call.shell.answer(call.id, Reply::error_text(error)); }

}  // namespace

bool start_mod_command(const AsyncCall& call) {
    const std::string& name = call.name;
    const ArgReader& args = call.args;

    if (name == "status") {
        auto online = args.boolean("online");
        // refuse returns nothing, so the comma still makes this return true: the name belongs to
        // this group and the call is now answered. Arguments are read in order, so a bad online is
        // reported before a bad modId.
        if (!online) return refuse(call, online.error()), true;
        auto mod_id = args.optional_text("modId");
        if (!mod_id) return refuse(call, mod_id.error()), true;
        const bool flag = *online;
        start_mod_job(call, *mod_id, "status", Json{{"online", flag}},
                      [flag](const Operations& ops, Shell&, const AppContext& c, const ProgressFn&) {
                          return ops.mod_status(c, flag);
                      });
        return true;
    }
    if (name == "run_doctor") {
        auto fix = args.boolean("fix");
        if (!fix) return refuse(call, fix.error()), true;
        auto mod_id = args.optional_text("modId");
        if (!mod_id) return refuse(call, mod_id.error()), true;
        const bool flag = *fix;
        start_mod_job(call, *mod_id, "doctor", Json{{"fix", flag}},
                      [flag](const Operations& ops, Shell&, const AppContext& c, const ProgressFn& progress) {
                          return ops.run_doctor_report(c, flag, progress);
                      });
        return true;
    }
    if (name == "install") {
        auto version = args.optional_text("version");
        if (!version) return refuse(call, version.error()), true;
        auto mod_id = args.optional_text("modId");
        if (!mod_id) return refuse(call, mod_id.error()), true;
        OptionalText wanted = *version;
        Json args_value = Json::object();
        // An absent version goes to the owner as null, so the key is always there:
        // {"version":null}.
        args_value["version"] = wanted ? Json(*wanted) : Json(nullptr);
        start_mod_job(call, *mod_id, "install", std::move(args_value),
                      [wanted](const Operations& ops, Shell&, const AppContext& c, const ProgressFn& progress) {
                          // Calling open_site opens the client's web site and ignores every
                          // failure. The wait is bounded at 2700 seconds, and the list of extra
                          // sources is empty.
                          OpenSiteFn open_site = [&ops] { open_client_site(ops); };
                          return ops.install_or_wait(c, wanted, {}, std::chrono::seconds(2700), open_site, progress);
                      });
        return true;
    }

    // The four that take the mod id alone.
    struct Simple {
        const char* name;
        const char* verb;
        Run run;
    };
    // Each row holds the page's name, the verb an owner receives (launch goes out as "play",
    // stop_launch as "stop-waiting", save_logs as "logs") and the operation. All four send null as
    // the argument record.
    static const Simple simple[] = {
        {"remove", "remove",
         [](const Operations& ops, Shell&, const AppContext& c, const ProgressFn&) { return ops.remove_mod(c); }},
        {"launch", "play",
         [](const Operations& ops, Shell&, const AppContext& c, const ProgressFn& progress) {
             return ops.play_mod(c, std::chrono::seconds(180), progress);
         }},
        {"stop_launch", "stop-waiting",
         [](const Operations& ops, Shell&, const AppContext& c, const ProgressFn&) { return ops.stop_waiting(c); }},
        {"save_logs", "logs",
         [](const Operations& ops, Shell&, const AppContext& c, const ProgressFn& progress) {
             return ops.save_logs_zip(c, std::nullopt, progress);
         }},
    };
    for (const auto& command : simple) {
        if (name != command.name) continue;
        auto mod_id = args.optional_text("modId");
        if (!mod_id) return refuse(call, mod_id.error()), true;
        start_mod_job(call, *mod_id, command.verb, nullptr, command.run);
        return true;
    }
    // False lets the caller try another group of commands; no answer has been sent.
    return false;
}

}  // namespace zorvane::shell
