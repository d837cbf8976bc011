#include "game/start_checks.hpp"

#include <algorithm>

#include "common/address.hpp"
#include "common/file_helpers.hpp"
#include "common/file_utils.hpp"
#include "common/json_stream.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"
#include "game/plutonium_state.hpp"

namespace zorvane {

namespace {

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

Path canonical_or_same(const Path& path) {
    auto resolved = platform::canonical(path);
    return resolved ? *resolved : path;
}

bool is_token(std::string_view text, std::size_t max, bool allow_dash_dot) {
    if (text.empty() || text.size() > max) return false;
    return std::all_of(text.begin(), text.end(), [&](char c) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return alnum || (allow_dash_dot && (c == '-' || c == '.'));
    });
}

std::string shown(const Path& path) { return os_text_lossy(path); }
std::string text_of(std::string_view text) { return os_text_lossy(text); }

}  // namespace

AppError not_plutonium_error(std::string_view detail) {
    return app_refusal(
        "not_plutonium",
        "The app starts only Plutonium's own programs, so nothing was started: " + std::string(detail) + ".",
        "Choose your Plutonium folder again on This app (the one that holds "
        "bin/plutonium-launcher-win32.exe), or reinstall Plutonium.");
}

AppError unnameable_plutonium_folder_error(const std::string& folder) {
    return app_refusal("plutonium_unnamed", unnameable_plutonium_folder_text(folder), "");
}

AppError not_own_update_error(std::string_view detail) {
    return app_refusal(
        "not_own_update",
        "The app starts only its own checked new version, so nothing was started: " + std::string(detail) + ".",
        "Try the update again from This app, or get the new version from the releases page.");
}

std::string lower_file_name(const Path& path) {
    if (!path.has_filename()) return {};
    return text::to_lower(os_text_lossy(path.filename()));
}

std::optional<std::string> find_steam_launch(std::string_view text) {
    const std::string lower = text::to_lower(text);
    if (lower.find("steam://") != std::string::npos) return "a Steam address (" + text_of(text) + ")";
    if (lower == "-applaunch" || lower == "+applaunch") return std::string("Steam's launch switch");
    std::vector<std::string_view> runs;
    std::string_view rest = lower;
    while (!rest.empty()) {
        auto start = rest.find_first_of("0123456789");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        auto end = rest.find_first_not_of("0123456789");
        runs.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    for (std::string_view id : steam_bo2_app_ids) {
        if (std::find(runs.begin(), runs.end(), id) != runs.end())
            return "Black Ops II's Steam app id " + std::string(id);
    }
    return std::nullopt;
}

bool has_plutonium_mark(const Path& file) {
    // A program, read whole: far more than Plutonium's launcher needs, far less than memory holds.
    constexpr std::uint64_t program_read_limit = 268'435'456;
    auto bytes = platform::read_file(file, program_read_limit);
    return bytes && bytes->find(plutonium_mark) != std::string::npos;
}

std::expected<void, AppError> check_plutonium_start(const LauncherStart& start) {
    const std::string p = shown(start.program);
    auto refuse = [](std::string detail) { return std::unexpected(not_plutonium_error(detail)); };

    const std::string name = lower_file_name(start.program);
    if (is_one_of(name, game_program_names))
        return refuse(p + " is Black Ops II's own program, which plays without Plutonium");
    if (name != plutonium_program_names[0])
        return refuse(p + " isn't Plutonium's " + std::string(plutonium_program_names[0]));
    if (start.game_folder &&
        path_below(canonical_or_same(start.program), canonical_or_same(*start.game_folder)).has_value())
        return refuse(p + " is inside Black Ops II's own folder");
    if (canonical_or_same(start.program.parent_path()) != canonical_or_same(start.bin_folder))
        return refuse(p + " isn't in " + shown(start.bin_folder) + ", where Plutonium keeps it");
    if (!platform::is_file(start.program)) return refuse(p + " isn't there");
    if (!has_plutonium_mark(start.program))
        return refuse(p + " doesn't carry Plutonium's own mark, so it isn't Plutonium's program");
    // Wine would look for the launcher in another folder and fail as if it were damaged.
    if (const Path folder = start.bin_folder.parent_path(); !plutonium_folder_nameable(folder))
        return std::unexpected(unnameable_plutonium_folder_error(shown(folder)));

    auto texts = start.args;
    texts.insert(texts.end(), start.command_line.begin(), start.command_line.end());
    for (const auto& text : texts) {
        if (auto steam = find_steam_launch(text)) return refuse("the start carries " + *steam);
        if (text.find("://") != std::string::npos && text != play_address)
            return refuse("the start carries the address " + text_of(text) + ", which isn't one the app passes");
    }
    for (const auto& [variable, value] : start.env) {
        if (is_one_of(std::string_view(variable), steam_app_id_variables))
            return refuse("the start sets " + text_of(variable) + ", Steam's app id");
        if (auto steam = find_steam_launch(value))
            return refuse("the start's " + text_of(variable) + " carries " + *steam);
    }
    return {};
}

std::expected<void, AppError> check_own_update_start(const UpdateStart& start) {
    const std::string p = shown(start.program);
    auto refuse = [](std::string detail) { return std::unexpected(not_own_update_error(detail)); };

    const std::string name = lower_file_name(start.program);
    if (is_one_of(name, game_program_names) || is_one_of(name, plutonium_program_names))
        return refuse(p + " is a game's program, not the app's");
    if (!is_token(start.tag, 32, true) || name != text::to_lower(new_version_file_name(start.app, start.tag)))
        return refuse(p + " isn't the app's new version " + text_of(start.tag));
    if (canonical_or_same(start.program.parent_path()) != canonical_or_same(start.app.parent_path()))
        return refuse(p + " isn't beside the app (" + shown(start.app) + ")");
    if (!platform::is_file(start.program)) return refuse(p + " isn't there");
    auto fingerprint = file_sha256_progress(start.program, [](std::uint64_t) {});
    if (start.sha256.size() != 64 || !fingerprint || !text::ascii_equal_ignoring_case(*fingerprint, start.sha256))
        return refuse(p + " isn't the file the update checked (its fingerprint differs)");
    if (start.args.size() != 2 || start.args[0] != "--finish-update" || !is_token(start.args[1], 64, false)) {
        std::string list = "[";
        for (std::size_t i = 0; i < start.args.size(); ++i) {
            if (i > 0) list += ", ";
            list += json::quoted(text_of(start.args[i]));
        }
        list += "]";
        return refuse("its start line is " + list + ", not the update's own");
    }
    return {};
}

}  // namespace zorvane
