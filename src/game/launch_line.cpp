#include "game/launch_line.hpp"

#include <mutex>

#include "common/records_local.hpp"
#include "common/text.hpp"
#include "game/plutonium_state.hpp"
#include "platform/fs.hpp"

namespace zorvane {

namespace {

using text::ascii_equal_ignoring_case;

// config.json holds the player's login token: one reader-editor-writer at a time in this process,
// so two edits never interleave and none is lost.
std::recursive_mutex& config_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

AppError config_write_error(const platform::IoError& error) {
    return io_app_error("config_write", "Couldn't write Plutonium's settings", error);
}

}  // namespace

std::string make_launch_line(std::string_view folder_name, std::string_view old_line) {
    auto tokens = text::split_white_space(old_line);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < tokens.size();) {
        if (ascii_equal_ignoring_case(tokens[i], "+set") && i + 1 < tokens.size() &&
            ascii_equal_ignoring_case(tokens[i + 1], "fs_game")) {
            i += 3;
        } else if (ascii_equal_ignoring_case(tokens[i], "+fs_game")) {
            i += 2;
        } else {
            kept.push_back(tokens[i]);
            ++i;
        }
    }
    std::string line = "+set fs_game mods/" + std::string(folder_name);
    bool has_logfile = false;
    for (const auto& token : kept) has_logfile = has_logfile || ascii_equal_ignoring_case(token, "logfile");
    if (!has_logfile) line += " +set logfile 1";
    for (const auto& token : kept) line += " " + token;
    return line;
}

Json remove_key_moving_last(const Json& object, std::string_view key) {
    if (!object.is_object() || !object.contains(key)) return object;
    const auto last = std::prev(object.end());
    Json out = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == key) {
            if (it != last) out[last.key()] = last.value();
        } else if (it != last) {
            out[it.key()] = it.value();
        }
    }
    return out;
}

std::expected<void, AppError> write_plutonium_config(const Path& config, const Json& object) {
    std::lock_guard lock(config_mutex());
    auto text = to_json_compact(object);
    if (!text)
        return std::unexpected(config_write_error(platform::IoError::own(platform::IoKind::other, text.error())));
    // The player's link stays: the rename goes over the file it leads to.
    Path target = config;
    if (auto meta = platform::symlink_metadata(config); meta && meta->is_link()) {
        auto resolved = platform::canonical(config);
        if (!resolved) return std::unexpected(config_write_error(resolved.error()));
        target = std::move(*resolved);
    }
    // It holds the player's login token: the new file keeps the old one's permission bits.
    if (auto written = platform::write_file_replacing(target, *text); !written)
        return std::unexpected(config_write_error(written.error()));
    return {};
}

std::expected<void, AppError> set_launch_line(const AppContext& ctx) {
    std::lock_guard lock(config_mutex());
    if (platform::entry_exists(launch_note_path(ctx))) {
        // The note below must capture the player's line, not one the app left behind.
        if (auto restored = restore_launch_line(ctx); !restored) return std::unexpected(restored.error());
    }
    const Path config_path = plutonium_config_path(ctx);
    auto loaded = load_plutonium_config(config_path);
    // There but unreadable (bigger than the program reads, no access) is no missing file.
    if (!loaded) {
        return std::unexpected(
            io_app_error("no_config", "Couldn't read config.json, Plutonium's settings file", loaded.error()));
    }
    auto& config = *loaded;
    if (!config) {
        return std::unexpected(app_error("no_config",
                                         "Plutonium's settings file is missing. Open Plutonium once and "
                                         "sign in, then press " +
                                             play_label(ctx) + " again."));
    }
    auto found = config->find("launchArgs");
    Json prev = found == config->end() ? Json(nullptr) : *found;
    Json args = prev.is_object() ? prev : Json::object();
    std::string old;
    if (auto line = args.find("t6zm"); line != args.end() && line->is_string()) old = line->get<std::string>();
    std::string ours = make_launch_line(ctx.edition().slot, old);
    args["t6zm"] = ours;
    (*config)["launchArgs"] = std::move(args);

    if (auto made = platform::create_folders(ctx.app_home); !made)
        return std::unexpected(io_app_error("app_folder", "Couldn't make the app's folder", made.error()));
    LaunchNote note{ours, std::move(prev), config_path};
    auto note_text = launch_note_to_json(note);
    if (!note_text) {
        return std::unexpected(io_app_error("app_folder", "Couldn't save the launch note",
                                            platform::IoError::own(platform::IoKind::other, note_text.error())));
    }
    // The note goes first: a crash before config.json is written leaves a note whose line isn't
    // there, which the next restore simply deletes. A link at its name is replaced, never written
    // through.
    if (auto written = platform::write_file_replacing(launch_note_path(ctx), *note_text); !written)
        return std::unexpected(io_app_error("app_folder", "Couldn't save the launch note", written.error()));
    return write_plutonium_config(config_path, *config);
}

std::expected<bool, AppError> restore_launch_note(const AppContext& ctx, const Path& note_path) {
    std::lock_guard lock(config_mutex());
    auto bytes = platform::read_file(note_path);
    if (!bytes) return false;
    auto note = launch_note_from_json(*bytes);

    Path target = plutonium_config_path(ctx);
    // A note goes back to the folder it came from, even when another Plutonium folder is chosen now;
    // only a full path names one (a relative one would lead into the working folder).
    if (note && note->config && note->config->is_absolute() && note->config->filename().native() == "config.json")
        target = *note->config;

    if (note) {
        if (auto config = read_plutonium_config(target)) {
            auto args = config->find("launchArgs");
            bool ours = false;
            if (args != config->end() && args->is_object()) {
                auto line = args->find("t6zm");
                ours = line != args->end() && line->is_string() && line->get_ref<const std::string&>() == note->ours;
            }
            if (ours) {
                Json restored = note->prev.is_null() ? remove_key_moving_last(*config, "launchArgs") : *config;
                if (!note->prev.is_null()) restored["launchArgs"] = note->prev;
                if (auto written = write_plutonium_config(target, restored); !written)
                    return std::unexpected(written.error());
            }
        }
    }
    (void)platform::remove_file(note_path);
    return true;
}

std::expected<bool, AppError> restore_launch_line(const AppContext& ctx) {
    bool handled = false;
    if (auto legacy = legacy_launch_note_path(ctx)) {
        auto restored = restore_launch_note(ctx, *legacy);
        if (!restored) return std::unexpected(restored.error());
        handled = *restored;
    }
    auto restored = restore_launch_note(ctx, launch_note_path(ctx));
    if (!restored) return std::unexpected(restored.error());
    return handled || *restored;
}

bool launch_note_exists(const AppContext& ctx) {
    auto meta = platform::metadata(launch_note_path(ctx));
    if (meta && meta->is_file()) return true;
    return legacy_launch_note_path(ctx).has_value();
}

}  // namespace zorvane
