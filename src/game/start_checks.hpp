#pragma once
// The checks every start of another program passes first. The app starts only Plutonium's own
// launcher in its bin folder, never Black Ops II itself, never with a Steam address, launch
// switch or app id, and only its own downloaded and checked new version.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "platform/fs.hpp"

namespace zorvane {

using Path = platform::Path;

struct LauncherStart {
    Path program;
    Path bin_folder;
    std::vector<std::string> args;
    // The program and its arguments as the start holds them.
    std::vector<std::string> command_line;
    // Variables the start sets explicitly; removed ones are not listed.
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<Path> game_folder;
};

struct UpdateStart {
    Path program;
    Path app;
    std::string tag;
    std::string sha256;
    std::vector<std::string> args;
};

// The launcher's address for playing Zombies: the only argument the app ever passes it.
inline constexpr std::string_view play_address = "plutonium://play/t6zm";
// Plutonium's mark: its web site's domain, somewhere in the bytes of its own programs.
inline constexpr std::string_view plutonium_mark = "plutonium.pw";

inline constexpr std::array<std::string_view, 8> game_program_names = {
    "t6zm", "t6mp", "t6zm.exe", "t6mp.exe", "t6sp.exe", "t6zmv41.exe", "t6mpv43.exe", "blackops2.exe"};
inline constexpr std::array<std::string_view, 2> plutonium_program_names = {"plutonium-launcher-win32.exe",
                                                                            "plutonium-bootstrapper-win32.exe"};
inline constexpr std::array<std::string_view, 3> steam_bo2_app_ids = {"202970", "202990", "212910"};
inline constexpr std::array<std::string_view, 4> steam_app_id_variables = {"SteamAppId", "SteamGameId",
                                                                           "STEAM_COMPAT_APP_ID", "SteamOverlayGameId"};

std::expected<void, AppError> check_plutonium_start(const LauncherStart& start);
std::expected<void, AppError> check_own_update_start(const UpdateStart& start);

// What Steam launch element the text carries (a Steam address, Steam's launch switch or one of
// Black Ops II's Steam app ids as a whole run of digits), or none.
std::optional<std::string> find_steam_launch(std::string_view text);
// The file holds Plutonium's mark anywhere in its bytes; false when it can't be read.
bool has_plutonium_mark(const Path& file);

AppError not_plutonium_error(std::string_view detail);
AppError not_own_update_error(std::string_view detail);
// Plutonium's launcher is in a folder no Windows name reaches, so Wine can't start it: the text says
// why and what to do.
AppError unnameable_plutonium_folder_error(const std::string& folder);

// The path's last component, lower-cased by full Unicode rules; empty without one.
std::string lower_file_name(const Path& path);

}  // namespace zorvane
