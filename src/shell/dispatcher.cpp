#include "shell/dispatcher.hpp"

#include "platform/system.hpp"
#include "shell/commands.hpp"
#include "shell/link_opener.hpp"
#include "shell/panic.hpp"
#include "shell/sync_commands.hpp"

namespace zorvane::shell {

namespace {

// Reads the quick command's arguments and runs it; none when the name isn't one of the nine.
std::optional<SyncAnswer> run_sync(const Operations& ops, Shell& shell, const std::string& name, const ArgReader& args) {
    if (name == "open_link") {
        auto url = args.text("url");
        if (!url) return std::unexpected(url.error());
        auto opened = open_link(ops, *url);
        if (!opened) return std::unexpected(opened.error());
        return Json(nullptr);
    }
    if (name == "open_folder" || name == "open_your_files") {
        auto mod_id = args.optional_text("modId");
        if (!mod_id) return std::unexpected(mod_id.error());
        return name == "open_folder" ? open_folder_command(ops, *mod_id) : open_your_files_command(ops, *mod_id);
    }
    if (name == "show_app_folder") return show_app_folder_command(ops);
    if (name == "show_file") {
        auto path = args.text("path");
        if (!path) return std::unexpected(path.error());
        return show_file_command(ops, *path);
    }
    if (name == "open_plutonium") return open_plutonium_command(ops, shell);
    if (name == "window_note") {
        auto what = args.text("what");
        if (!what) return std::unexpected(what.error());
        auto ids = args.texts("ids");
        if (!ids) return std::unexpected(ids.error());
        return window_note_command(*what, *ids);
    }
    if (name == "window_text") {
        auto id = args.text("id");
        if (!id) return std::unexpected(id.error());
        auto text = args.text("text");
        if (!text) return std::unexpected(text.error());
        return window_text_command(*id, *text);
    }
    if (name == "window_tour") return window_tour_command();
    return std::nullopt;
}

}  // namespace

bool Dispatcher::dispatch(Shell& shell, CallId id, const std::string& name, const Json& args) {
    const ArgReader reader(name, args);
    std::optional<SyncAnswer> answer;
    try {
        answer = run_sync(ops_, shell, name, reader);
    } catch (...) {
        // A quick command that panics on the main thread: reported, and its call still answered.
        auto info = panic_info(std::current_exception());
        report_panic(info, [&shell](const std::string& text) { shell.fatal_message("Zorvane", text); });
        shell.answer(id, Reply::error_text("That stopped unexpectedly (" + panic_description(info) + ")."));
        return true;
    }
    if (answer) {
        if (!*answer) {
            shell.answer(id, Reply::error_text(answer->error()));
        } else if (auto text = to_json_compact(**answer); !text) {
            shell.answer(id, Reply::error_text(text.error()));
        } else {
            shell.answer(id, Reply::value_of(std::move(**answer)));
        }
        return true;
    }
    const AsyncCall call{ops_, jobs_, shell, id, name, reader};
    return start_mod_command(call) || start_app_command(call);
}

std::string command_not_found_text(const std::string& name) { return "Command " + name + " not found"; }

CallHandler make_call_handler(Dispatcher& dispatcher) {
    return [&dispatcher](Shell& shell, CallId id, const std::string& name, const Json& args) {
        if (!dispatcher.dispatch(shell, id, name, args)) shell.answer(id, Reply::error_text(command_not_found_text(name)));
    };
}

void emit_progress(Shell& shell, const Progress& progress) {
    try {
        const auto payload = progress_payload("ruel-progress", progress);
        shell.emit(payload.event, payload.json);
    } catch (...) {
    }
}

void exit_after_update(Shell& shell) {
    platform::sleep_for(std::chrono::milliseconds(2500));
    shell.request_exit(0);
}

}  // namespace zorvane::shell
