#pragma once
// The game's settings files (plutonium_zm.cfg): the mod's own, made from the player's normal one
// when missing, and the normal one, both given the skinned-mesh cache setting that stops bodies
// flickering in big hordes. Settings files are handled as bytes: lines split at line feeds, nothing
// decoded, every other line written back exactly as it was.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "common/context.hpp"

namespace zorvane {

inline constexpr std::string_view skinned_cache_key = "r_skinnedCacheScale";
inline constexpr std::string_view skinned_cache_value = "10";

// Gives both settings files the setting (the mod's made from the normal one when missing); one
// sentence per change, or the error "profile".
Result<std::vector<std::string>> apply_game_settings(const AppContext& ctx);

// The files that still lack the setting: "Embra" for the mod's (also when missing), then "normal"
// for the normal one when it is a regular file.
std::vector<std::string> skinned_cache_places(const AppContext& ctx);

// True when the file can't be read or its setting is anything but exactly "10".
bool settings_need_skinned_fix(const Path& file);

// The value of the last "seta {key} value" line for the key (ASCII case ignored), quotes taken off.
std::optional<std::string> cfg_value(std::string_view text, std::string_view key);

// Every line of the key replaced by `seta {key} "{value}"` (the line added at the end when there is
// none); the text's line ending (CRLF when it has one anywhere) kept, with one after the last line.
std::string set_cfg_value(std::string_view text, std::string_view key, std::string_view value);

// Replaces the file whole with the text (through a sibling renamed over it).
Result<void> write_settings_file(const Path& file, std::string_view text);

}  // namespace zorvane
