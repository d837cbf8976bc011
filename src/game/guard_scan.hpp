#pragma once
// The guard's scan of every place Plutonium and Black Ops II load from, and the two checks built on
// it: online play is refused while the maker's offline-only files are in reach, and a LAN-only
// build never goes into the mod folder. Each call reads the folders afresh; nothing is kept.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "game/guard_rules.hpp"

namespace zorvane {

struct GuardScan {
    std::vector<OursItem> ours;        // in the order found, no two with the same unit
    std::vector<Path> player_plugins;  // the other files under the plugins folder, in path order

    static constexpr std::string_view record_name = "GuardScan";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("ours", &GuardScan::ours),
            rec::required("player_plugins", &GuardScan::player_plugins),
        };
    }
};

// {"ours": [{"path", "why", "unit"}...], "player_plugins": [...]}; none when a path has no text form.
std::optional<Json> guard_scan_to_json(const GuardScan& scan);

GuardScan guard_scan(const AppContext& ctx);

// Nothing, or the refusal "nerk_in_online". Client plugins never block online play.
std::expected<void, AppError> guard_online_play_ok(const AppContext& ctx);

// Nothing, or the refusal "lan_only_build". `files` are the release's paths inside the mod folder;
// each is read from the staging folder when staged there, else from the mod folder.
std::expected<void, AppError> lan_only_gate(const Path& staging, const Path& mod_folder, std::span<const Path> files);

// The path below the base with "/" between its names; else its file name in double quotes; else
// "a folder".
std::string display_path(const Path& base, const Path& path);

Path plugins_folder_path(const AppContext& ctx);
Path plugins_aside_path(const AppContext& ctx);

}  // namespace zorvane
