/*
 * Answers questions about Plutonium and the running game without changing them; the one write is
 * plutonium-seen.json in the app folder. config.json is read whole, and its trimmed "token" and
 * "t6Path" texts feed plutonium_state and plutonium_t6_path. "t6Path" is mapped to a host path
 * through the Wine prefix that holds the Plutonium folder. remember_plutonium_folder and
 * plutonium_was_folder share plutonium-seen.json: the first writes the folder while it holds
 * Plutonium, and the second reads it back once it doesn't.
 */
#include "game/plutonium_state.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "platform/wine_paths.hpp"

namespace zorvane {

namespace {

// A JSON text that is not empty once white space is trimmed.
const std::string* filled_text(const Json& object, std::string_view key) {
    // The returned pointer leads into the object itself, so it is valid only while that object
    // lives unchanged.
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    const auto& text = it->get_ref<const std::string&>();
    if (text::trim_white_space(text).empty()) return nullptr;
    return &text;
}

Path seen_file(const AppContext& ctx) { return ctx.app_home / seen_file_name; }

// The game folder Plutonium's settings name, as a path here.
std::optional<Path> game_folder_here(const AppContext& ctx, std::string_view setting) {
    // The prefix is looked up afresh from the Plutonium folder on each call.
    return platform::wine_path_to_host(platform::wine_prefix_of(ctx.plutonium_root), setting);
}

}  // namespace

bool is_plutonium_folder(const Path& folder) {
    return platform::is_file(folder / "bin" / launcher_file_name) ||
           platform::is_file(folder / "bin" / bootstrapper_file_name);
}

bool plutonium_folder_nameable(const Path& folder) {
    // Inside a known prefix, a Windows form means yes and a backslash means no; any other failure
    // falls through to the name check below.
    if (auto prefix = platform::wine_prefix_of(folder)) {
        auto form = platform::host_path_to_wine(*prefix, folder);
        if (form) return true;
        if (form.error() == platform::NoWindowsForm::backslash) return false;
    }
    // A prefix Wine hasn't made yet gets z: at the root, which writes every name of the path.
    const Path real = platform::canonical(folder).value_or(folder);
    return std::none_of(real.begin(), real.end(),
                        [](const Path& name) { return name.native().find('\\') != std::string::npos; });
}

std::string unnameable_plutonium_folder_text(const std::string& folder) {
    return "Plutonium is in " + folder +
           ", but it can't run from there: a name in its path holds a backslash, which Windows programs read as a "
           "break between two folders. Move the Plutonium folder, or rename the folder with the backslash, then "
           "choose it on This app.";
}

std::optional<Json> read_plutonium_config(const Path& config) {
    // Every read failure collapses to none here, so a caller can't tell a missing file from an
    // unreadable one.
    return load_plutonium_config(config).value_or(std::nullopt);
}

std::expected<std::optional<Json>, platform::IoError> load_plutonium_config(const Path& config) {
    auto bytes = platform::read_file(config);
    if (!bytes) {
        // Only a missing file counts as no config; any other read failure goes up as the error.
        if (bytes.error().kind == platform::IoKind::not_found) return std::nullopt;
        return std::unexpected(bytes.error());
    }
    auto value = parse_json_bytes(std::string_view(*bytes));
    // Bytes that aren't JSON, or JSON of another kind such as an array, are none rather than an
    // error.
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(*value);
}

PlutoniumState plutonium_state(const AppContext& ctx) {
    PlutoniumState state;
    // These two facts are set before the config is read, so they stand even when config.json is
    // missing.
    state.installed = platform::is_file(launcher_path(ctx));
    state.played_once = platform::is_folder(storage_t6_path(ctx));
    auto config = read_plutonium_config(plutonium_config_path(ctx));
    if (!config) return state;
    state.config_found = true;
    // The token is only tested, never kept.
    state.signed_in = filled_text(*config, "token") != nullptr;
    if (const std::string* t6 = filled_text(*config, "t6Path")) {
        state.bo2_folder_set = true;
        const auto folder = game_folder_here(ctx, *t6);
        // bo2_folder_set with bo2_folder_ok false means the setting maps to no folder here, or to
        // one without zone/all/zm_transit.ff.
        state.bo2_folder_ok = folder && platform::is_file(*folder / "zone" / "all" / "zm_transit.ff");
    }
    return state;
}

std::optional<GameFolderSetting> plutonium_t6_path(const AppContext& ctx) {
    auto config = read_plutonium_config(plutonium_config_path(ctx));
    if (!config) return std::nullopt;
    const std::string* t6 = filled_text(*config, "t6Path");
    if (!t6) return std::nullopt;
    return GameFolderSetting{*t6, game_folder_here(ctx, *t6)};
}

std::vector<std::string> running_process_names() { return platform::running_process_names(); }

std::vector<std::string> matching_process_names(const std::vector<std::string>& names,
                                                std::span<const std::string_view> prefixes) {
    std::vector<std::string> kept;
    for (const auto& name : names) {
        // Prefixes are compared with the lower-cased name, so only lower-case prefixes can match;
        // "T6ZM.exe" and "t6zm.exe" both keep "t6zm.exe".
        std::string lower = text::ascii_lower(name);
        if (std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return lower.starts_with(p); }))
            kept.push_back(std::move(lower));
    }
    std::sort(kept.begin(), kept.end());
    // unique drops only adjacent repeats, so the sort above is what makes each name appear once.
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

std::vector<std::string> running_game_processes(std::span<const std::string_view> prefixes, bool folder_given) {
    // A Plutonium folder named for a test must not make a real game elsewhere count.
    if (folder_given && platform::env_var("ZORVANE_TEST_ANY_GAME") != std::optional<std::string>("1")) return {};
    return matching_process_names(running_process_names(), prefixes);
}

bool is_game_running(const AppContext& ctx) {
    // A context whose Plutonium folder wasn't looked up counts as a given folder, so only the test
    // variable lets it see the game.
    return !running_game_processes(game_process_prefixes, !ctx.plutonium_looked_up).empty();
}

std::optional<Path> launcher_runner() { return platform::find_program_on_path("wine"); }

// The context is not consulted: only whether wine is on PATH decides.
bool can_start_plutonium(const AppContext&) { return launcher_runner().has_value(); }

std::string play_label(const AppContext& ctx) { return can_start_plutonium(ctx) ? "Play" : "Get ready to play"; }

void remember_plutonium_folder(const AppContext& ctx) {
    if (!is_plutonium_folder(ctx.plutonium_root)) return;
    // Without the app folder nothing is written, and the old record stays.
    if (!platform::create_folders(ctx.app_home)) return;
    Json record = Json::object();
    record["path"] = ctx.plutonium_root.native();
    // A folder whose name isn't valid UTF-8 has no JSON form: the file stays as it was.
    auto text = to_json_compact(record);
    if (!text) return;
    (void)platform::write_file_replacing(seen_file(ctx), *text);
}

std::optional<Path> plutonium_was_folder(const AppContext& ctx) {
    // While the current folder holds Plutonium, the record isn't read at all.
    if (is_plutonium_folder(ctx.plutonium_root)) return std::nullopt;
    auto bytes = platform::read_file(seen_file(ctx));
    if (!bytes) return std::nullopt;
    auto value = parse_json_bytes(std::string_view(*bytes));
    if (!value || !value->is_object() || value->empty()) return std::nullopt;
    auto it = value->find("path");
    if (it == value->end() || !it->is_string()) return std::nullopt;
    // A blank path, or one holding a NUL, names no folder (it would lead into the working folder).
    const auto& text = it->get_ref<const std::string&>();
    if (text::trim_white_space(text).empty() || text.find('\0') != std::string::npos) return std::nullopt;
    Path was(text);
    // A remembered place that holds Plutonium again is none as well.
    if (is_plutonium_folder(was)) return std::nullopt;
    return was;
}

}  // namespace zorvane
