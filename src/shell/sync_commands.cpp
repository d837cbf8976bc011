/*
 * Carries out the quick commands for the page, each answering a JSON value or a plain error text.
 * Most resolve an optional mod id through Operations with a fresh default context, pick a folder
 * and pass it to ops.system_open, whose result opened turns into null or the error. Commands that
 * need the window, such as showing a file or setting the clipboard, reach the Shell only through a
 * callback handed to Operations. The window_* commands take words from the page and either log
 * them or, under an environment switch, write them to disk, after checking each id.
 */
#include "shell/sync_commands.hpp"

#include "common/app_log.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"

namespace zorvane::shell {

namespace {

using platform::Path;

// Turns a side effect's result into the command's answer: null on success, or the error text
// unchanged.
SyncAnswer opened(const std::expected<void, std::string>& result) {
    if (!result) return std::unexpected(result.error());
    return Json(nullptr);
}

}  // namespace

// Empty and over-long ids fail first, so any id that reaches a log line or a file name is bounded
// and has no spaces, dots or slashes.
bool is_window_id(const std::string& id) {
    if (id.empty() || id.size() > 32) return false;
    for (char c : id) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

SyncAnswer open_folder_command(const Operations& ops, const OptionalText& mod_id) {
    AppContext context = default_context();
    auto target = ops.resolve_mod(context, mod_id);
    if (!target) return std::unexpected(target.error().message);
    // An entry outside the program's own catalog opens the built-in mod's folder all the same.
    const auto* built_in = std::get_if<BuiltIn>(&*target);
    const AppContext& use = built_in ? built_in->context : context;
    Path folder = mod_folder_path(use);
    // When the mod's own folder does not exist yet, the folder of all mods opens instead, so the
    // command still shows something.
    if (!platform::is_folder(folder)) folder = mods_path(use);
    return opened(ops.system_open(folder.string()));
}

SyncAnswer open_your_files_command(const Operations& ops, const OptionalText& mod_id) {
    AppContext context = default_context();
    auto target = ops.resolve_mod(context, mod_id);
    if (!target) return std::unexpected(target.error().message);
    const auto* built_in = std::get_if<BuiltIn>(&*target);
    // Only a built-in target carries a context with an app_home; any other target answers a
    // player-facing error.
    if (!built_in) return std::unexpected(std::string("This entry keeps nothing in Your files."));
    Path folder = built_in->context.app_home / "Your files";
    if (!platform::is_folder(folder)) return std::unexpected(std::string("Nothing has been kept in Your files yet."));
    return opened(ops.system_open(folder.string()));
}

SyncAnswer show_app_folder_command(const Operations& ops) {
    AppContext context = default_context();
    (void)platform::create_folders(context.app_home);
    return opened(ops.system_open(context.app_home.string()));
}

SyncAnswer show_file_command(const Operations& ops, Shell& shell, const std::string& path) {
    auto shown = ops.show_in_explorer(path, [&shell](const Path& file) { return shell.show_in_file_manager(file); });
    if (!shown) return std::unexpected(shown.error().message);
    return Json(nullptr);
}

SyncAnswer open_plutonium_command(const Operations& ops, Shell& shell) {
    auto said =
        ops.open_plutonium(default_context(), [&shell](const std::string& text) { return shell.set_clipboard(text); });
    if (!said) return std::unexpected(said.error().message);
    // The operation may answer no text, and the page then gets an empty string rather than null.
    return Json(said->value_or(""));
}

SyncAnswer window_note_command(const std::string& what, const std::vector<std::string>& ids) {
    // An unknown note kind is answered with null and not logged, so the page cannot choose the log
    // line's prefix.
    if (what != "views" && what != "mounted" && what != "skipped" && what != "view_failed") return Json(nullptr);
    std::string kept;
    int count = 0;
    for (const auto& id : ids) {
        // At most 40 ids are logged, and invalid ids are skipped without counting. Example: ids
        // "a", "b c", "d" give the line "a d".
        if (count == 40) break;
        if (!is_window_id(id)) continue;
        if (count++ > 0) kept += ' ';
        kept += id;
    }
    append_log(default_context(), "window " + what + ": " + kept);
    return Json(nullptr);
}

SyncAnswer window_text_command(const std::string& id, const std::string& text) {
    // Without the environment variable the call does nothing, and the page is still answered with
    // null, never with an error.
    if (!platform::env_var("ZORVANE_WINDOW_TOUR")) return Json(nullptr);
    if (!is_window_id(id)) return Json(nullptr);
    const Path folder = default_context().app_home / "window-text";
    if (!platform::create_folders(folder)) return Json(nullptr);
    (void)platform::write_file_replacing(folder / (id + ".txt"), text::first_characters(text, 65536));
    return Json(nullptr);
}

SyncAnswer window_tour_command() { return Json(platform::env_var("ZORVANE_WINDOW_TOUR").has_value()); }

}  // namespace zorvane::shell
