/*
 * Moves offline-only files and client plugins out of Plutonium's folder into batch folders named
 * by time. Each move is recorded in the batch's moved list before it happens. Both actions refuse
 * while the game is running, then scan and turn each found file into a unit to move: the first
 * linked folder on its way, or else the file itself. Units that another unit already covers are
 * dropped, a new batch folder is made, and move_into_folder does the moves. is_same_or_inside is
 * also used by the put-back checks.
 */
#include "game/guard_moves.hpp"

#include <algorithm>

#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"
#include "game/guard_scan.hpp"
#include "game/moved_list.hpp"
#include "game/plutonium_state.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

AppError game_running_refusal() {
    return app_refusal("game_running", "Black Ops II is running.", "Close it first, then try again.");
}

AppError batch_folder_error(const IoError& error) {
    return io_app_error("move_out", "Couldn't make the folder to move files into", error);
}

// Seconds since 1970, clamped at 0 if the clock is set before that.
std::string batch_name() { return std::to_string(std::max<std::int64_t>(platform::unix_seconds(), 0)); }

// A unit that equals an earlier one, or lies inside another, goes with that one.
void drop_covered_units(std::vector<Path>& units) {
    std::vector<Path> kept;
    for (std::size_t i = 0; i < units.size(); ++i) {
        bool covered = false;
        for (std::size_t j = 0; j < units.size() && !covered; ++j) {
            if (j == i) continue;
            // For example, [P/x/a.dll, P/x] keeps only P/x, because the file lies inside it.
            covered = path_inside(units[i], units[j]).has_value() || (j < i && paths_equal(units[i], units[j]));
        }
        if (!covered) kept.push_back(units[i]);
    }
    units = std::move(kept);
}

// The folder the scan looked in to find the unit: links from there down count, the folder itself
// (a plugins, storage or bin folder Plutonium was pointed elsewhere with) doesn't.
Path walked_folder(const AppContext& ctx, const Path& unit) {
    const Path& root = ctx.plutonium_root;
    // The folders are checked in this order, so a unit under the plugins folder counts as walked
    // from there even if a later folder also holds it.
    for (const Path& folder : {plugins_folder_path(ctx), storage_t6_path(ctx), root / "bin", root / "games"}) {
        if (path_inside(unit, folder)) return folder;
    }
    return ctx.plutonium_root;
}

// Each path's existing part is resolved and passed through text::to_lower, so is_same_or_inside
// sees through links and its comparison goes by that lower-cased text.
std::string lower_text(const Path& path) { return text::to_lower(os_text_lossy(canonicalize_existing_prefix(path))); }

}  // namespace

Path moved_out_path(const AppContext& ctx) { return ctx.app_home / "moved-out"; }

Path first_link_below(const Path& base, const Path& path) {
    auto rest = path_inside(path, base);
    // A path outside base is answered as it is. base itself is never tested, only the components
    // below it.
    if (!rest) return path;
    Path step = base;
    for (const auto& name : *rest) {
        step /= name;
        // With base /P/plugins and a link at x, /P/plugins/x/y.dll gives /P/plugins/x.
        if (auto meta = platform::symlink_metadata(step); meta && meta->is_link()) return step;
    }
    return path;
}

bool is_same_or_inside(const Path& path, const Path& folder) {
    const std::string inner = lower_text(path);
    std::string outer = lower_text(folder);
    if (inner == outer) return true;
    while (!outer.empty() && outer.back() == '/') outer.pop_back();
    return inner.starts_with(outer + "/");
}

std::expected<std::vector<Moved>, AppError> move_into_folder(const std::vector<Path>& units, const Path& root,
                                                             const Path& batch) {
    const Path list_file = batch / moved_list_name;
    // The list's own name is never given to a moved item.
    const TakenPaths list_names(std::vector<Path>{list_file});
    std::vector<Moved> list;
    std::vector<std::string> failures;
    for (const auto& unit : units) {
        std::optional<Path> relative = path_inside(unit, root);
        // A unit outside the root keeps only its own name in the batch. A name that is empty, . or
        // .. leaves the unit with nowhere to go.
        if (!relative && !unit.filename().empty() && unit.filename() != "." && unit.filename() != "..")
            relative = unit.filename();
        if (!relative) {
            failures.push_back(display_path(root, unit) + " (it has no name to keep it under)");
            continue;
        }
        // The unit keeps its path below the Plutonium folder inside the batch, so P/plugins/a.dll
        // goes to batch/plugins/a.dll unless free_destination_name picks another name.
        const Path destination = free_destination_name(batch / *relative, list_names);
        list.push_back(Moved{unit, destination});
        // On record before it moves: whatever happens next, the list names where it went.
        std::expected<void, IoError> done = platform::create_folders(destination.parent_path());
        if (done) done = write_moved_list(list_file, list);
        if (done) done = safe_move(unit, destination);
        // A failure in any of the three steps takes the entry off the list again. The write below
        // then leaves the list holding only the moves that happened.
        if (!done) {
            list.pop_back();
            failures.push_back(display_path(root, unit) + " (" + done.error().text + ")");
        }
        (void)write_moved_list(list_file, list);
    }
    // Failed units don't undo the ones that moved: those stay in the batch, which is removed only
    // when nothing moved.
    if (failures.empty()) return list;
    if (list.empty()) remove_batch_folder(batch, moved_list_name);
    std::string named;
    for (const auto& failure : failures) {
        if (!named.empty()) named += ", ";
        named += failure;
    }
    return std::unexpected(AppError{
        "move_out_partial",
        "Moved " + std::to_string(list.size()) + " of " + std::to_string(units.size()) +
            " into the app's own folder; couldn't move " + named + ".",
        "Close any program that has it open and make sure you may change that folder, then press Move them out again.",
        false, nullptr});
}

std::expected<Json, AppError> guard_move_nerk_out(const AppContext& ctx) {
    if (is_game_running(ctx)) return std::unexpected(game_running_refusal());
    const GuardScan scan = guard_scan(ctx);
    if (scan.ours.empty()) {
        Json answer = Json::object();
        answer["moved"] = 0;
        answer["message"] = "No offline-only files are in your Plutonium folder.";
        return answer;
    }

    const std::string seconds = batch_name();
    const Path planned = moved_out_path(ctx) / seconds;
    // planned has all its links resolved, while resolved only has app_home's. They differ when
    // moved-out, or an existing entry with this second's name, is a link. A batch that would
    // resolve inside the Plutonium folder is refused as well.
    const Path resolved = canonicalize_existing_prefix(ctx.app_home) / "moved-out" / seconds;
    if (!paths_equal(canonicalize_existing_prefix(planned), resolved) ||
        is_same_or_inside(resolved, ctx.plutonium_root))
        return std::unexpected(app_refusal(
            "moved_out_linked",
            "The app's own folder for files moved out is a link to another folder, so the files weren't moved there.",
            "Delete that link in the app's folder, then press Move them out again."));

    // A file reached through a linked folder goes as that link: the folder it points to may be
    // the player's own, outside Plutonium, and stays untouched.
    std::vector<Path> units;
    for (const auto& item : scan.ours) units.push_back(first_link_below(walked_folder(ctx, item.unit), item.unit));
    drop_covered_units(units);

    clear_batch_leftovers(moved_out_path(ctx));
    auto batch = new_free_folder(moved_out_path(ctx), seconds);
    if (!batch) return std::unexpected(batch_folder_error(batch.error()));
    auto moved = move_into_folder(units, ctx.plutonium_root, *batch);
    // After a partial move, what moved stays in the batch. Only move_into_folder's error comes
    // back, and no log line is written.
    if (!moved) return std::unexpected(moved.error());

    const std::string to = os_text_lossy(*batch);
    append_log(ctx, "guard nerk-out: " + std::to_string(moved->size()) + " moved to " + to);
    Json answer = Json::object();
    answer["moved"] = moved->size();
    answer["to"] = to;
    answer["message"] = "Moved " + std::to_string(moved->size()) +
                        " offline-only item(s) out of your Plutonium folder into the app's own folder. Online Play "
                        "works again.";
    return answer;
}

std::expected<Json, AppError> guard_plugins_aside(const AppContext& ctx) {
    if (is_game_running(ctx)) return std::unexpected(game_running_refusal());
    const GuardScan scan = guard_scan(ctx);
    Json answer = Json::object();
    // With no plugins the answer is only a zero count, with no to field.
    if (scan.player_plugins.empty()) {
        answer["moved"] = 0;
        return answer;
    }

    clear_batch_leftovers(plugins_aside_path(ctx));
    auto batch = new_free_folder(plugins_aside_path(ctx), batch_name());
    if (!batch) return std::unexpected(batch_folder_error(batch.error()));
    // A linked folder under plugins goes as the link, once, however many plugins it holds.
    const Path plugins = plugins_folder_path(ctx);
    std::vector<Path> units;
    // Links are judged from the plugins folder down, so the plugins folder itself is never the
    // unit, even when it is a link.
    for (const auto& plugin : scan.player_plugins) units.push_back(first_link_below(plugins, plugin));
    drop_covered_units(units);

    auto moved = move_into_folder(units, ctx.plutonium_root, *batch);
    if (!moved) return std::unexpected(moved.error());
    append_log(ctx, "plugins aside: " + std::to_string(moved->size()));
    answer["moved"] = moved->size();
    answer["to"] = os_text_lossy(*batch);
    return answer;
}

}  // namespace zorvane
