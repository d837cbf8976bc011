/*
 * Gathers the offline-only finds from every place Plutonium loads from and builds two refusals on
 * them. guard_scan walks the plugins and storage folders in depth; files in the plugins folder
 * that match no rule become the player's plugins. It then tests the top-level Plutonium entries
 * against fixed name patterns. Last, it classifies only the files directly in bin, games, the
 * Plutonium folder and the game folder. guard_online_play_ok refuses while any find remains, and
 * lan_only_gate checks a release's own files before install.
 */
#include "game/guard_scan.hpp"

#include <algorithm>
#include <array>

#include "common/file_utils.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"
#include "game/plutonium_state.hpp"

namespace zorvane {

namespace {

// Fixed here whatever the rules say: entries at the top of the Plutonium folder.
constexpr std::array<std::string_view, 2> top_entry_patterns = {"zorvane-nerk*", "zorvane_nerk*"};

std::string lan_only_refusal_message(const Path& file) {
    return "This release is a LAN-only build (" + os_text_lossy(file) +
           " says so): it is made for offline play, which this app doesn't do, so it never goes into your normal "
           "Plutonium folder. Nothing was changed there.";
}

AppError lan_only_refusal(const Path& file) {
    return app_refusal("lan_only_build", lan_only_refusal_message(file),
                       "This app plays mods online only: a build made for offline play stays out of your Plutonium "
                       "folder.");
}

}  // namespace

std::optional<Json> guard_scan_to_json(const GuardScan& scan) {
    auto value = rec::to_value(scan);
    if (!value) return std::nullopt;
    return std::move(*value);
}

Path plugins_folder_path(const AppContext& ctx) { return ctx.plutonium_root / "plugins"; }

Path plugins_aside_path(const AppContext& ctx) { return ctx.app_home / "plugins-aside"; }

GuardScan guard_scan(const AppContext& ctx) {
    // The rules are parsed anew on each scan; guard_rules throws if the built-in text doesn't
    // parse.
    const NerkRules rules = guard_rules();
    const Path& root = ctx.plutonium_root;
    GuardScan scan;

    std::vector<Path> files;
    walk_folder_capped(plugins_folder_path(ctx), files);
    for (const auto& file : files) {
        // Each file under plugins is either a find or a player plugin; the storage walk below
        // keeps only the finds.
        if (auto why = classify_nerk_file(file, rules)) add_ours_item(ctx, file, *why, scan.ours);
        else scan.player_plugins.push_back(file);
    }

    files.clear();
    walk_folder_capped(storage_t6_path(ctx), files);
    for (const auto& file : files) {
        if (auto why = classify_nerk_file(file, rules)) add_ours_item(ctx, file, *why, scan.ours);
    }

    // An unreadable Plutonium folder skips this step without any error.
    if (auto entries = platform::list_folder(root)) {
        for (const auto& entry : *entries) {
            const std::string name = os_text_lossy(std::string_view(entry.name));
            // Files and folders alike match these fixed patterns, always with the reason why_name,
            // whatever patterns the rules hold.
            if (std::any_of(top_entry_patterns.begin(), top_entry_patterns.end(),
                            [&](std::string_view pattern) { return glob_match_ci(pattern, name); }))
                add_ours_item(ctx, root / entry.name, why_name, scan.ours);
        }
    }

    // Only files directly in these folders are tested, never their subfolders.
    std::vector<Path> top = list_top_files(root / "bin");
    std::ranges::move(list_top_files(root / "games"), std::back_inserter(top));
    for (auto& file : list_top_files(root)) {
        // Plutonium's own config.json at the top level is never classified.
        if (!text::ascii_equal_ignoring_case(os_text_lossy(file.filename()), "config.json"))
            top.push_back(std::move(file));
    }
    // Only a full path names a folder: a relative one would be read against the app's own working folder.
    if (auto game = plutonium_t6_path(ctx); game && game->path && game->path->is_absolute())
        std::ranges::move(list_top_files(*game->path), std::back_inserter(top));
    for (const auto& file : top) {
        // A mod description at the top of these folders doesn't count.
        auto why = classify_nerk_file(file, rules);
        if (why && *why != why_lan_only) add_ours_item(ctx, file, *why, scan.ours);
    }

    // Player plugins are sorted into path order, while ours keeps walk order, so the unit named
    // first in the refusal depends on the walk.
    std::sort(scan.player_plugins.begin(), scan.player_plugins.end(), path_order_less);
    return scan;
}

std::expected<void, AppError> guard_online_play_ok(const AppContext& ctx) {
    const GuardScan scan = guard_scan(ctx);
    if (scan.ours.empty()) return {};
    std::string more;
    // With three finds the message names the first unit followed by " and 2 more".
    if (scan.ours.size() > 1) more = " and " + std::to_string(scan.ours.size() - 1) + " more";
    return std::unexpected(
        app_refusal("nerk_in_online",
                    "Online Play is off while offline-only files are in your normal Plutonium folder: " +
                        display_path(ctx.plutonium_root, scan.ours.front().unit) + more +
                        ". Online, they could get your Plutonium account banned.",
                    "Open Your setup and press Move them out: they go into the app's own folder, out of Plutonium's."));
}

std::expected<void, AppError> lan_only_gate(const Path& staging, const Path& mod_folder, std::span<const Path> files) {
    const NerkRules rules = guard_rules();
    for (const auto& file : files) {
        const std::string name = os_text_lossy(file.filename());
        if (name.empty() || name == "." || name == "..") continue;
        // A release that carries a marker file is a LAN-only build, whatever the file holds.
        if (std::any_of(rules.marker_files.begin(), rules.marker_files.end(),
                        [&](const std::string& marker) { return text::ascii_equal_ignoring_case(marker, name); }))
            return std::unexpected(lan_only_refusal(file));
        // Only names the LAN-only test knows are read as descriptions; marker names were handled
        // above.
        if (!is_lan_only_description_name(name)) continue;
        // Only a path inside the mod folder is read: joined onto the folders it must stay below them.
        if (file.is_absolute() || has_dot_components(file)) continue;
        Path place = staging / file;
        // A path that isn't a regular file in staging is read from the mod folder instead.
        if (auto meta = platform::metadata(place); !meta || !meta->is_file()) place = mod_folder / file;
        // A description that can't be read or parsed, or that sets no flag, lets the release
        // through.
        if (auto value = read_description_json(place); value && release_says_lan_only(*value))
            return std::unexpected(lan_only_refusal(file));
    }
    return {};
}

std::string display_path(const Path& base, const Path& path) {
    // A path below the base shows its parts joined by "/", so mods/x below the base shows as
    // "mods/x" on every platform.
    if (auto rest = path_inside(path, base)) {
        std::string shown;
        for (const auto& part : *rest) {
            if (!shown.empty()) shown += '/';
            shown += os_text_lossy(part);
        }
        return shown;
    }
    const Path name = path.filename();
    // An empty name, "." or ".." gives no useful file name, so the text falls back to "a folder".
    if (!name.empty() && name != "." && name != "..") return "\"" + os_text_lossy(name) + "\"";
    return "a folder";
}

}  // namespace zorvane
