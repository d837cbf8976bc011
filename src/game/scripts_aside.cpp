#include "game/scripts_aside.hpp"

#include <algorithm>

#include "common/file_utils.hpp"
#include "common/path_helpers.hpp"
#include "modfiles/walks.hpp"
#include "game/moved_list.hpp"
#include "game/plutonium_state.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

// Only what this app could have written: kept inside the batch, from a place inside storage/t6. A
// link inside storage/t6 could lead the file anywhere, so the place it would really go, as far as
// it exists, must lie inside the real storage/t6 too.
bool may_go_back(const Moved& item, const Path& batch, const Path& storage_t6) {
    if (has_dot_components(item.to) || has_dot_components(item.from) || !item.from.is_absolute()) return false;
    if (!path_inside(item.to, batch) || !path_inside(item.from, storage_t6)) return false;
    return path_inside(canonicalize_existing_prefix(item.from), canonicalize_existing_prefix(storage_t6)).has_value();
}

AppError set_aside_error(std::string_view message, const platform::IoError& error) {
    return io_app_error("set_aside", message, error);
}

constexpr std::string_view no_folder = "Couldn't make the set-aside folder";
constexpr std::string_view no_list = "Couldn't save the list of moved files";

}  // namespace

std::vector<Path> find_global_scripts(const AppContext& ctx) {
    const Path t6 = storage_t6_path(ctx);
    std::vector<Path> found;
    collect_files(t6 / "scripts", found);
    collect_files(t6 / "raw", found);
    const Path scriptdata = t6 / "raw" / "scriptdata";
    std::erase_if(found, [&](const Path& path) { return path_inside(path, scriptdata).has_value(); });
    std::sort(found.begin(), found.end());
    return found;
}

std::expected<std::uint64_t, AppError> set_scripts_aside(const AppContext& ctx) {
    auto scripts = find_global_scripts(ctx);
    if (scripts.empty()) return 0;
    if (!running_game_processes(game_process_prefixes, !ctx.plutonium_looked_up).empty())
        return std::unexpected(app_error("game_running", "Close Black Ops II first, then try again."));

    clear_batch_leftovers(set_aside_path(ctx));
    const std::int64_t seconds = std::max<std::int64_t>(platform::unix_seconds(), 0);
    auto batch = new_free_folder(set_aside_path(ctx), std::to_string(seconds));
    if (!batch) return std::unexpected(set_aside_error(no_folder, batch.error()));
    const Path list_file = *batch / moved_list_name;
    const Path t6 = storage_t6_path(ctx);

    std::vector<Moved> list;
    for (const auto& script : scripts) {
        auto relative = path_inside(script, t6);
        if (!relative) continue;
        Path destination = free_destination_name(*batch / *relative, {});
        if (auto made = platform::create_folders(destination.parent_path()); !made)
            return std::unexpected(set_aside_error(no_folder, made.error()));
        // On record before it moves: whatever happens next, the list says where it came from.
        list.push_back(Moved{script, destination});
        if (auto recorded = write_moved_list(list_file, list); !recorded) {
            list.pop_back();
            return std::unexpected(set_aside_error(no_list, recorded.error()));
        }
        if (!safe_move(script, destination)) {
            list.pop_back();
            (void)write_moved_list(list_file, list);
        }
    }
    if (auto written = write_moved_list(list_file, list); !written)
        return std::unexpected(set_aside_error(no_list, written.error()));
    return list.size();
}

std::uint64_t put_scripts_back(const AppContext& ctx) {
    clear_batch_leftovers(set_aside_path(ctx));
    auto entries = platform::list_folder(set_aside_path(ctx));
    if (!entries) return 0;
    std::vector<Path> batches;
    // A link among the batches is no batch: what it leads to isn't the app's to move.
    for (const auto& entry : *entries) {
        if (platform::is_plain_folder(entry.path)) batches.push_back(entry.path);
    }
    std::sort(batches.begin(), batches.end());

    const Path t6 = storage_t6_path(ctx);
    std::uint64_t count = 0;
    for (const auto& batch : batches) {
        const Path list_file = batch / moved_list_name;
        // A list that can't be read or parsed leaves its batch as it is: its files stay findable.
        auto read = read_moved_list(list_file);
        if (!read.readable || !read.list) continue;
        std::vector<Moved> staying;
        for (const auto& item : *read.list) {
            if (!may_go_back(item, batch, t6) || platform::entry_exists(item.from)) {
                staying.push_back(item);
                continue;
            }
            // A copy across drives that a stop cut short left its working copy beside the place.
            clear_stopped_move_copy(item.from, item.to, ctx.plutonium_root);
            (void)platform::create_folders(item.from.parent_path());
            if (safe_move(item.to, item.from)) ++count;
            else staying.push_back(item);
        }
        if (staying.empty()) remove_batch_folder(batch, moved_list_name);
        else if (staying.size() != read.list->size()) (void)write_moved_list(list_file, staying);
    }
    return count;
}

}  // namespace zorvane
