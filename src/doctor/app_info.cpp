/*
 * Builds the JSON facts for the app-information screen from an AppContext. It also saves or clears
 * the player's folder choice and then rebuilds those facts from a freshly resolved context, and it
 * asks a supplied callback to show a file. app_info_report reads the saved choice and the default
 * folders once and passes both to how_chosen and choice_unusable, so the "how" label and the
 * "chosen_missing" flag judge the same inputs. choose_plutonium_core must pass the launch-note
 * check and take the busy guard before it writes anything, and the guard object lives until the
 * fresh report has been built.
 */
#include "doctor/app_info.hpp"

#include <utility>

#include "common/folder_choice.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"
#include "game/launch_line.hpp"
#include "ops/busy_guard.hpp"
#include "platform/system.hpp"
#include "selfupdate/build.hpp"

namespace zorvane {

namespace {

// A name that isn't valid UTF-8 is shown with U+FFFD in its place rather than refused.
std::string path_text(const Path& path) { return text::lossy_utf8(path.native()); }

// A saved choice the context resolution passes over: not a full path, nothing there, not a
// folder, or overlapping the app folder.
bool choice_unusable(const Path& choice, const Path& app_home) {
    // A relative path is unusable whatever is on disk, so it is rejected before any metadata call.
    if (!is_full_path(choice)) return true;
    auto meta = platform::metadata(choice);
    // A missing entry and a plain file both count as unusable, and so does a failed metadata call.
    if (!meta || !meta->is_folder()) return true;
    // A folder that passes the earlier tests is still unusable when paths_overlap reports it
    // against app_home.
    return paths_overlap(choice, app_home);
}

// The labels are tried in order. When the context didn't look the folder up, it was given, and the
// saved choice and found folders are not consulted. Otherwise a saved choice matching the root
// wins over a found folder, and "guess" is left when neither matches.
std::string how_chosen(const AppContext& ctx, const std::optional<Path>& choice, const std::vector<Path>& found) {
    if (!ctx.plutonium_looked_up) return "given";
    if (choice && same_folder(*choice, ctx.plutonium_root)) return "chosen";
    for (const auto& folder : found) {
        if (same_folder(folder, ctx.plutonium_root)) return "found";
    }
    return "guess";
}

}  // namespace

// When either canonical form fails, both paths are compared as written, never one canonical
// against one written.
bool same_folder(const Path& a, const Path& b) {
    auto ca = platform::canonical(a);
    auto cb = platform::canonical(b);
    if (ca && cb) return paths_equal(*ca, *cb);
    return paths_equal(a, b);
}

Json app_info_report(const AppContext& ctx) {
    const auto choice = saved_plutonium_folder(ctx.app_home);
    const auto found = default_plutonium_folders();

    Json plutonium = Json::object();
    plutonium["using"] = path_text(ctx.plutonium_root);
    plutonium["looks_right"] = has_plutonium_launcher(ctx.plutonium_root);
    plutonium["how"] = how_chosen(ctx, choice, found);
    // The key is always present: null when nothing is saved, rather than missing.
    plutonium["chosen"] = choice ? Json(path_text(*choice)) : Json(nullptr);
    // False with no saved choice. With one, it follows choice_unusable, whichever folder ctx
    // actually uses.
    plutonium["chosen_missing"] = choice && choice_unusable(*choice, ctx.app_home);
    Json found_texts = Json::array();
    for (const auto& folder : found) found_texts.push_back(path_text(folder));
    plutonium["found"] = std::move(found_texts);

    Json info = Json::object();
    info["version"] = build_version;
    info["os"] = platform::os_name();
    info["plutonium"] = std::move(plutonium);
    info["app_home"] = path_text(ctx.app_home);
    info["log"] = path_text(log_path(ctx));
    info["window_data"] = path_text(window_data_folder());
    return info;
}

Result<Json> choose_plutonium_core(const AppContext& ctx, const std::optional<std::string>& folder) {
    // Checked before the guard is taken, so this refusal is given even when no other operation is
    // running.
    if (launch_note_exists(ctx)) {
        return std::unexpected(app_refusal(
            "launch_pending",
            "Play is still waiting to put Plutonium's launch line back in this folder's settings, so the app keeps "
            "this folder for now.",
            "Wait until the game has started (or close the app and open it again), then choose the folder."));
    }
    auto guard = busy_guard(ctx, activity_choosing_plutonium, std::nullopt);
    if (!guard) {
        // The guard's refusal is kept, with one sentence added for this screen and its fix
        // replaced.
        AppError refusal = std::move(guard.error());
        refusal.message += " The folder stays as it is until then.";
        refusal.fix = "Choose the folder when it has finished.";
        return std::unexpected(std::move(refusal));
    }
    // A missing folder argument becomes nullopt, which set_plutonium_folder takes as forgetting
    // the choice.
    const std::optional<Path> chosen = folder ? std::optional<Path>(Path(*folder)) : std::nullopt;
    // A save failure is returned as it is, and no report is built.
    if (auto saved = set_plutonium_folder(ctx.app_home, chosen); !saved) return std::unexpected(saved.error());
    // The same resolution as a fresh start, for the app folder the choice went into.
    return app_info_report(resolve_context(std::nullopt, ctx.app_home));
}

Result<void> show_in_explorer(const std::string& path, const ShowFileFn& show) {
    const Path file(path);
    auto meta = platform::metadata(file);
    // A folder is refused like a missing path; only a non-folder entry reaches the callback.
    if (!meta || meta->is_folder()) return std::unexpected(app_error("no_file", "That file isn't there any more."));
    // The path as given: a link is shown as the link, not as what it leads to.
    if (auto shown = show(file); !shown) {
        // The callback's error text is wrapped as an IoError of kind other so that io_app_error
        // can format it.
        return std::unexpected(io_app_error("show", "Couldn't open the file manager",
                                            platform::IoError::own(platform::IoKind::other, shown.error())));
    }
    return {};
}

}  // namespace zorvane
