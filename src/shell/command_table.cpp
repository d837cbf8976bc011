/*
 * Maps each command name the page sends to where it runs, how a crash in it is answered, and a
 * prepare function. Prepare reads the arguments at once through CommandInput's ArgReader. It then
 * either refuses with the reader's text, or returns a body that runs later. Quick bodies answer a
 * value or plain error text. Mod-bound bodies go through mod_job: they resolve the mod, pass an
 * entry owned elsewhere to its owner with the same verb and arguments, or run the operation with
 * progress sent to the shell and write its record. Argument errors are caught before any body
 * runs, because reading happens in prepare. find_command looks up a row by name.
 */
#include "shell/command_table.hpp"

#include <algorithm>
#include <array>
#include <thread>

#include "ops/play.hpp"
#include "shell/dispatcher.hpp"
#include "shell/link_opener.hpp"
#include "shell/sync_commands.hpp"

namespace zorvane::shell {

namespace {

using Prepared = std::expected<CommandBody, std::string>;

// Reads one argument, or leaves the handler with the reader's refusal.
#define READ(var, expr)                                          \
    auto var##_read = (expr);                                    \
    if (!var##_read) return std::unexpected(var##_read.error()); \
    auto var = std::move(*var##_read)

// ---- quick commands: their bodies answer a value or a plain error text ----

Reply quick_reply(const SyncAnswer& answer) {
    // The error's text goes out as it is, and a value goes out through value_of.
    if (!answer) return Reply::error_text(answer.error());
    return Reply::value_of(*answer);
}

Prepared open_link_cmd(const CommandInput& in) {
    READ(url, in.args.text("url"));
    // ops is captured by reference and url by value. The arguments are read now, so the body never
    // touches the page's JSON.
    return [&ops = in.ops, url] {
        auto opened = open_link(ops, url);
        // A successful open answers null.
        return opened ? Reply::value_of(nullptr) : Reply::error_text(opened.error());
    };
}

Prepared open_folder_cmd(const CommandInput& in) {
    // modId may be missing or null, and either way it is passed on as none.
    READ(mod_id, in.args.optional_text("modId"));
    return [&ops = in.ops, mod_id] { return quick_reply(open_folder_command(ops, mod_id)); };
}

Prepared open_your_files_cmd(const CommandInput& in) {
    READ(mod_id, in.args.optional_text("modId"));
    return [&ops = in.ops, mod_id] { return quick_reply(open_your_files_command(ops, mod_id)); };
}

Prepared show_app_folder_cmd(const CommandInput& in) {
    return [&ops = in.ops] { return quick_reply(show_app_folder_command(ops)); };
}

Prepared show_file_cmd(const CommandInput& in) {
    READ(path, in.args.text("path"));
    // Captures the shell too, because showing a file goes through it.
    return [&ops = in.ops, &shell = in.shell, path] { return quick_reply(show_file_command(ops, shell, path)); };
}

Prepared window_note_cmd(const CommandInput& in) {
    READ(what, in.args.text("what"));
    READ(ids, in.args.texts("ids"));
    // Both keys are required; ids must be a list of strings, or the whole call is refused.
    return [what, ids] { return quick_reply(window_note_command(what, ids)); };
}

Prepared window_text_cmd(const CommandInput& in) {
    READ(id, in.args.text("id"));
    READ(text, in.args.text("text"));
    return [id, text] { return quick_reply(window_text_command(id, text)); };
}

Prepared window_tour_cmd(const CommandInput&) {
    return [] { return quick_reply(window_tour_command()); };
}

// ---- a command that answers like the quick ones but runs as a job: starting Plutonium waits
// until Wine is seen to run its launcher, or to fail, which can take seconds ----

Prepared open_plutonium_cmd(const CommandInput& in) {
    // Listed as a job with the sentence crash form, so it answers like the main-thread commands
    // even though it runs on a thread of its own.
    return [&ops = in.ops, &shell = in.shell] { return quick_reply(open_plutonium_command(ops, shell)); };
}

// ---- mod-bound commands: resolve the context and the mod, answer an entry outside the program's
// own catalog from its owner, else run the operation and write its record ----

template <class Run>
CommandBody mod_job(const CommandInput& in, OptionalText mod_id, std::string verb, Json args_value, Run run) {
    // The lambda owns its moved captures and is mutable, so args_value can be moved into the
    // owner's answer on the only run.
    return [&ops = in.ops, &shell = in.shell, mod_id = std::move(mod_id), verb = std::move(verb),
            args_value = std::move(args_value), run = std::move(run)]() mutable {
        // Each run starts from a fresh default context, which resolve_mod then narrows to the
        // chosen mod.
        AppContext context = default_context();
        auto target = ops.resolve_mod(context, mod_id);
        // A failed resolve is answered as an error record through reply_from, the same as an
        // operation error.
        if (!target) return reply_from(std::unexpected(target.error()));
        if (const auto* elsewhere = std::get_if<Elsewhere>(&*target))
            return reply_from(ops.answer_for_owner(elsewhere->owner, verb, elsewhere->id, std::move(args_value)));
        // Progress events go to the shell while the operation runs, before the final answer.
        ProgressFn progress = [&shell](const Progress& p) { emit_progress(shell, p); };
        // A target that isn't Elsewhere is read as BuiltIn, and the operation runs on that mod's
        // own context.
        auto record = run(ops, std::get<BuiltIn>(*target).context, progress);
        if (!record) return reply_from(std::unexpected(record.error()));
        // The operation's record is converted to JSON and then checked by reply_from before it
        // leaves.
        return reply_from(to_json_answer(std::move(*record)));
    };
}

Prepared status_cmd(const CommandInput& in) {
    READ(online, in.args.boolean("online"));
    READ(mod_id, in.args.optional_text("modId"));
    return mod_job(
        in, mod_id, "status", Json{{"online", online}},
        [online](const Operations& ops, const AppContext& c, const ProgressFn&) { return ops.mod_status(c, online); });
}

Prepared remove_cmd(const CommandInput& in) {
    READ(mod_id, in.args.optional_text("modId"));
    // With no arguments of its own, the owner receives null.
    return mod_job(in, mod_id, "remove", nullptr,
                   [](const Operations& ops, const AppContext& c, const ProgressFn&) { return ops.remove_mod(c); });
}

Prepared run_doctor_cmd(const CommandInput& in) {
    READ(fix, in.args.boolean("fix"));
    READ(mod_id, in.args.optional_text("modId"));
    return mod_job(in, mod_id, "doctor", Json{{"fix", fix}},
                   [fix](const Operations& ops, const AppContext& c, const ProgressFn& progress) {
                       return ops.run_doctor_report(c, fix, progress);
                   });
}

Prepared launch_cmd(const CommandInput& in) {
    READ(mod_id, in.args.optional_text("modId"));
    return mod_job(in, mod_id, "play", nullptr, [](const Operations& ops, const AppContext& c, const ProgressFn& p) {
        // play_longest_wait bounds how long play waits.
        return ops.play_mod(c, play_longest_wait, p);
    });
}

Prepared stop_launch_cmd(const CommandInput& in) {
    READ(mod_id, in.args.optional_text("modId"));
    return mod_job(in, mod_id, "stop-waiting", nullptr,
                   [](const Operations& ops, const AppContext& c, const ProgressFn&) { return ops.stop_waiting(c); });
}

Prepared install_cmd(const CommandInput& in) {
    READ(version, in.args.optional_text("version"));
    READ(mod_id, in.args.optional_text("modId"));
    Json args_value = Json::object();
    // The version key is always present, as null when none is given, so the owner sees {"version":
    // null} rather than an empty object.
    args_value["version"] = version ? Json(*version) : Json(nullptr);
    return mod_job(in, mod_id, "install", std::move(args_value),
                   [version](const Operations& ops, const AppContext& c, const ProgressFn& progress) {
                       // Opening the client's site is passed as a callback, so the install decides
                       // whether and when to call it.
                       OpenSiteFn open_site = [&ops] { open_client_site(ops); };
                       // No extra sources are given, and the wait is 2700 seconds, which is 45
                       // minutes.
                       return ops.install_or_wait(c, version, {}, std::chrono::seconds(2700), open_site, progress);
                   });
}

Prepared save_logs_cmd(const CommandInput& in) {
    READ(mod_id, in.args.optional_text("modId"));
    return mod_job(in, mod_id, "logs", nullptr, [](const Operations& ops, const AppContext& c, const ProgressFn& p) {
        // With no folder given, choosing where the zip goes is left to save_logs_zip.
        return ops.save_logs_zip(c, std::nullopt, p);
    });
}

// ---- the others ----

// scripts_aside and scripts_back answer a bare count, and an error as its message alone.
Reply count_reply(const Result<std::uint64_t>& counted) {
    // Only the error's message is sent; the rest of the error record is dropped.
    if (!counted) return Reply::error_text(counted.error().message);
    return Reply::value_of(*counted);
}

Prepared scripts_aside_cmd(const CommandInput& in) {
    // These bodies take a default context, not a mod-resolved one.
    return [&ops = in.ops] { return count_reply(ops.set_scripts_aside(default_context())); };
}

Prepared scripts_back_cmd(const CommandInput& in) {
    return [&ops = in.ops] { return count_reply(ops.put_scripts_back(default_context())); };
}

Prepared library_list_cmd(const CommandInput& in) {
    return [&ops = in.ops] {
        auto entries = ops.library_entries(default_context());
        if (!entries) return Reply::error_text(entries.error().message);
        // The entry list is written straight to JSON text; if writing fails, the error is sent as
        // plain text.
        auto text = entry_list_to_json(*entries);
        if (!text) return Reply::error_text(text.error());
        return Reply::raw_json(std::move(*text));
    };
}

Prepared releases_cmd(const CommandInput& in) {
    READ(mod_id, in.args.optional_text("modId"));
    return [&ops = in.ops, mod_id] { return reply_from(ops.releases_answer(default_context(), mod_id)); };
}

Prepared release_notes_cmd(const CommandInput& in) {
    READ(mod_id, in.args.optional_text("modId"));
    READ(version, in.args.text("version"));
    return [&ops = in.ops, mod_id, version] {
        return reply_from(ops.release_notes_answer(default_context(), mod_id, version));
    };
}

Prepared guard_call_cmd(const CommandInput& in) {
    READ(verb, in.args.text("verb"));
    // A missing or null args key becomes JSON null, so the guard area always receives a value.
    Json value = in.args.optional_value("args").value_or(Json(nullptr));
    // The guard area resolves its own context.
    return [&ops = in.ops, verb, value] { return reply_from(ops.area_call("guard", verb, value)); };
}

Prepared app_info_cmd(const CommandInput& in) {
    return [&ops = in.ops] { return reply_from(ops.app_info_report(default_context())); };
}

Prepared app_version_cmd(const CommandInput& in) {
    return [&ops = in.ops] { return reply_from(ops.app_version_report(default_context())); };
}

Prepared app_started_cmd(const CommandInput& in) {
    return [&ops = in.ops] { return reply_from(ops.app_started_report(default_context())); };
}

Prepared app_update_cmd(const CommandInput& in) {
    return [&ops = in.ops, &shell = in.shell] {
        ProgressFn progress = [&shell](const Progress& p) { emit_progress(shell, p); };
        Reply reply = reply_from(ops.run_app_update(default_context(), progress));
        // The 2.5 s run from before the answer leaves, and nobody waits for the thread.
        if (reply.ok) std::thread([&shell] { exit_after_update(shell); }).detach();
        return reply;
    };
}

Prepared choose_plutonium_cmd(const CommandInput& in) {
    READ(path, in.args.optional_text("path"));
    return [&ops = in.ops, path] { return reply_from(ops.choose_plutonium_core(default_context(), path)); };
}

#undef READ

// Short names that keep each table row on one line.
constexpr auto main_thread = RunsOn::main_thread;
constexpr auto job = RunsOn::job;
constexpr auto record = CrashForm::error_record;
constexpr auto reason = CrashForm::plain_reason;
constexpr auto sentence = CrashForm::plain_sentence;

// Each row holds the name the page sends, where its body runs, how a crash in it is answered, and
// its prepare function. The array size must match the number of rows, 27 here.
constexpr std::array<Command, 27> table = {{
    {"open_link", main_thread, sentence, open_link_cmd},
    {"open_folder", main_thread, sentence, open_folder_cmd},
    {"open_your_files", main_thread, sentence, open_your_files_cmd},
    {"show_app_folder", main_thread, sentence, show_app_folder_cmd},
    {"show_file", main_thread, sentence, show_file_cmd},
    {"open_plutonium", job, sentence, open_plutonium_cmd},
    {"window_note", main_thread, sentence, window_note_cmd},
    {"window_text", main_thread, sentence, window_text_cmd},
    {"window_tour", main_thread, sentence, window_tour_cmd},
    {"status", job, record, status_cmd},
    {"remove", job, record, remove_cmd},
    {"run_doctor", job, record, run_doctor_cmd},
    {"launch", job, record, launch_cmd},
    {"stop_launch", job, record, stop_launch_cmd},
    {"install", job, record, install_cmd},
    {"save_logs", job, record, save_logs_cmd},
    {"scripts_aside", job, reason, scripts_aside_cmd},
    {"scripts_back", job, reason, scripts_back_cmd},
    {"library_list", job, reason, library_list_cmd},
    {"releases", job, record, releases_cmd},
    {"release_notes", job, record, release_notes_cmd},
    {"guard_call", job, record, guard_call_cmd},
    {"app_info", job, record, app_info_cmd},
    {"app_version", job, record, app_version_cmd},
    {"app_started", job, record, app_started_cmd},
    {"app_update", job, record, app_update_cmd},
    {"choose_plutonium", job, record, choose_plutonium_cmd},
}};

}  // namespace

// Returns a view of the static table, so it stays valid for the life of the program.
std::span<const Command> command_table() { return table; }

const Command* find_command(std::string_view name) {
    // A linear search where the first match wins, so a repeated name would never reach its later
    // row. An unknown name gives null.
    auto it = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace zorvane::shell
