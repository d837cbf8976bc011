#pragma once
// What the program asks about Plutonium and the game before it touches anything: whether a folder
// holds Plutonium, six facts about the installation, whether Black Ops II runs, whether the app
// can start Plutonium's launcher, and where Plutonium was last seen. Nothing here fails: whatever
// can't be read counts as "no" or "none".
#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_result.hpp"
#include "platform/errors.hpp"

namespace zorvane {

// A running process whose lower-cased name begins with one of these counts as the game.
inline constexpr std::array<std::string_view, 2> game_process_prefixes = {"plutonium-boot", "t6zm"};

inline constexpr std::string_view launcher_file_name = "plutonium-launcher-win32.exe";
inline constexpr std::string_view bootstrapper_file_name = "plutonium-bootstrapper-win32.exe";
inline constexpr std::string_view seen_file_name = "plutonium-seen.json";

// bin/plutonium-launcher-win32.exe, else bin/plutonium-bootstrapper-win32.exe, is a regular file.
bool is_plutonium_folder(const Path& folder);

// Whether a Windows name reaches the folder in the Wine prefix it lies in. Not when a name in its
// path (past the drive that leads there) holds a backslash, which Wine, like every Windows program,
// reads as a break between two names: Plutonium kept there can't be started, as Wine looks for its
// launcher in another folder.
bool plutonium_folder_nameable(const Path& folder);
// What the player is told about a Plutonium folder no Windows name reaches, and what to do.
std::string unnameable_plutonium_folder_text(const std::string& folder);

// Plutonium's config.json as a JSON object (keys in the file's order); none when it can't be
// read, isn't JSON or isn't an object.
std::optional<Json> read_plutonium_config(const Path& config);
// The same, with the failure to read a file that is there (too big, no access) as the error: only
// a missing file, or one that isn't a JSON object, is none.
std::expected<std::optional<Json>, platform::IoError> load_plutonium_config(const Path& config);

PlutoniumState plutonium_state(const AppContext& ctx);

// config.json's "t6Path" exactly as stored, when it isn't blank, and the folder it names here:
// Plutonium runs under Wine, so a Windows path is read through the drives of the prefix that holds
// the Plutonium folder. No folder for a path that names no place here (a drive the prefix lacks,
// a UNC path).
struct GameFolderSetting {
    std::string text;
    std::optional<Path> path;
};
std::optional<GameFolderSetting> plutonium_t6_path(const AppContext& ctx);

std::vector<std::string> running_process_names();
// The names that begin with one of the prefixes once their ASCII letters are lower-cased: the
// lower-cased names, sorted by bytes, each once.
std::vector<std::string> matching_process_names(const std::vector<std::string>& names,
                                                std::span<const std::string_view> prefixes);
// As matching_process_names over the running processes. With a folder given, only when
// ZORVANE_TEST_ANY_GAME is exactly "1"; otherwise empty without looking.
std::vector<std::string> running_game_processes(std::span<const std::string_view> prefixes, bool folder_given);
bool is_game_running(const AppContext& ctx);

// The program that starts Plutonium's launcher here: `wine` found on PATH.
std::optional<Path> launcher_runner();
bool can_start_plutonium(const AppContext& ctx);
// "Play" when the app can start the launcher, else "Get ready to play".
std::string play_label(const AppContext& ctx);

// Writes plutonium-seen.json when the context's folder holds Plutonium. Never fails.
void remember_plutonium_folder(const AppContext& ctx);
// Where Plutonium was last seen, when the context's folder no longer holds it and that place
// doesn't either. A blank path (or one holding a NUL) in plutonium-seen.json is none.
std::optional<Path> plutonium_was_folder(const AppContext& ctx);

}  // namespace zorvane
