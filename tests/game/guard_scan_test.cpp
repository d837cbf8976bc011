/*
 * Tests guard_scan, which looks through the places the game loads files from under a Plutonium
 * folder. It returns ours, the offline-only hits each with a reason and a unit, and
 * player_plugins, the player's untagged plugins. guard_online_play_ok refuses when ours is
 * non-empty, naming the first unit relative to the Plutonium folder and counting the rest.
 * guard_scan_to_json serializes a scan and fails when a path has no text form. lan_only_gate
 * judges the files of a release before they are installed.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "game/guard_scan.hpp"
#include "support/guard_folders.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using namespace zorvane::test;
namespace fs = std::filesystem;

namespace {

// "{why} {path} -> {unit}", sorted.
std::vector<std::string> ours_lines(const GuardScan& scan) {
    // Sorting makes the comparison independent of the order in which the scan met the files.
    std::vector<std::string> lines;
    for (const auto& item : scan.ours)
        lines.push_back(item.why + " " + item.path.string() + " -> " + item.unit.string());
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

// A missing Plutonium folder is no error: the scan is empty, online play is allowed, and the JSON
// still carries both arrays.
TEST(GuardScan, MissingPlutoniumFolderScansEmpty) {
    TempDir dir;
    AppContext ctx;
    ctx.plutonium_root = dir / "none";
    const GuardScan scan = guard_scan(ctx);
    EXPECT_TRUE(scan.ours.empty());
    EXPECT_TRUE(scan.player_plugins.empty());
    EXPECT_TRUE(guard_online_play_ok(ctx));
    EXPECT_EQ(guard_scan_to_json(scan), Json::parse(R"({"ours": [], "player_plugins": []})"));
}

// In this layout, plugins are walked in depth and through a linked folder, while scripts are
// judged by name. At the top of the Plutonium folder, a folder whose name matches becomes a unit
// by itself, and CONFIG.JSON is skipped despite holding a known text, so that check ignores case.
// In games, only the top level is fingerprinted.
TEST(GuardScan, EveryPlaceTheGameLoadsFrom) {
    GuardPlace g;
    const Path& root = g.ctx.plutonium_root;
    // Plugins: the player's own, one carrying the tag, and a linked folder of the player's.
    write_text(g.plugins() / "sub" / "ordinary.dll", "mz");
    write_tagged_file(g.plugins() / "sub" / "tagged.dll", 64, 10);
    write_text(g.plugins() / "a.asi", "mz");
    write_text(g.dir / "shared" / "s1.dll", "1");
    write_text(g.dir / "shared" / "s2.dll", "2");
    fs::create_directory_symlink(g.dir / "shared", g.plugins() / "linked");
    // storage/t6: a LAN-only mod folder, a marker in another, the player's scripts.
    write_text(g.mods() / "X" / "mod.json", R"({"lan_only": true})");
    write_text(g.mods() / "X" / "zorvane-nerk.json", "");
    write_text(g.mods() / "Y" / "deep" / "zorvane-lan-only.json", "");
    write_text(g.mods() / "Z" / "mod.json", R"({"name": "fine"})");
    write_text(g.t6() / "scripts" / "zorvane_nerk_hook.gsc", "");
    write_text(g.t6() / "scripts" / "mine.gsc", "");
    // The top of the Plutonium folder, bin, games and the game folder.
    write_text(root / "zorvane-nerk-cache" / "inner.bin", "");
    write_text(root / "CONFIG.JSON", offline_fingerprint_text(1));  // config.json is never classified
    write_text(root / "notes.zvpatch", "");
    write_text(root / "bin" / "zorvane-x.asi", "");
    write_text(root / "games" / "t6" / "zorvane-nerk.json", "");  // below the top: not looked at
    write_text(root / "games" / "patch.bin", offline_fingerprint_text(2));
    write_text(g.game / "mod.json", R"({"lan_only": true})");  // a description at the top doesn't count
    write_text(g.game / "Zorvane.ASI", "");

    const GuardScan scan = guard_scan(g.ctx);
    // Which of mod X's two marks is met first depends on the listing order; its unit doesn't.
    std::vector<std::string> lines = ours_lines(scan);
    // Mod X's line is dropped because which of its two files is reported varies. Its single item
    // is checked by unit below.
    std::erase_if(lines, [&](const std::string& line) { return line.ends_with(" -> " + (g.mods() / "X").string()); });
    auto same = [](const Path& p) { return p.string() + " -> " + p.string(); };
    std::vector<std::string> expected{
        "fingerprint " + same(root / "games" / "patch.bin"),
        "marker " + (g.mods() / "Y" / "deep" / "zorvane-lan-only.json").string() + " -> " + (g.mods() / "Y").string(),
        "name " + same(g.game / "Zorvane.ASI"),
        "name " + same(g.t6() / "scripts" / "zorvane_nerk_hook.gsc"),
        "name " + same(root / "bin" / "zorvane-x.asi"),
        "name " + same(root / "notes.zvpatch"),
        "name " + same(root / "zorvane-nerk-cache"),
        "plugin_marker " + same(g.plugins() / "sub" / "tagged.dll"),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(
        std::count_if(scan.ours.begin(), scan.ours.end(), [&](const OursItem& i) { return i.unit == g.mods() / "X"; }),
        1);
    // Eight sorted lines plus mod X's one item make nine.
    EXPECT_EQ(scan.ours.size(), 9u);
    // Untagged plugins are listed sorted, with the linked folder's files under the link's path and
    // the tagged one left out.
    EXPECT_EQ(scan.player_plugins,
              (std::vector<Path>{g.plugins() / "a.asi", g.plugins() / "linked" / "s1.dll",
                                 g.plugins() / "linked" / "s2.dll", g.plugins() / "sub" / "ordinary.dll"}));

    // Each item serializes to three fields with "path" first, and plugins serialize as plain path
    // strings.
    auto json = guard_scan_to_json(scan);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["ours"][0].size(), 3u);
    EXPECT_EQ((*json)["ours"][0].begin().key(), "path");
    EXPECT_EQ((*json)["player_plugins"][0], (g.plugins() / "a.asi").string());
}

// An untagged plugin alone never blocks online play, and adding a tagged one refuses with the path
// relative to the Plutonium folder.
TEST(GuardScan, PluginsBlockOnlyWhenTheyAreOurs) {
    GuardPlace g;
    write_text(g.plugins() / "sub" / "ordinary.dll", "mz");
    EXPECT_TRUE(guard_online_play_ok(g.ctx));
    write_tagged_file(g.plugins() / "sub" / "tagged.dll", 64, 10);
    auto refused = guard_online_play_ok(g.ctx);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "nerk_in_online");
    EXPECT_TRUE(refused.error().refused);
    EXPECT_EQ(
        refused.error().message,
        "Online Play is off while offline-only files are in your normal Plutonium folder: plugins/sub/tagged.dll. "
        "Online, they could get your Plutonium account banned.");
    EXPECT_EQ(refused.error().fix,
              "Open Your setup and press Move them out: they go into the app's own folder, out of Plutonium's.");
}

// With three units, the first named is mods/X, ahead of the bin and game-folder hits, followed by
// "and 2 more". A hit outside the Plutonium folder is shown only as its quoted file name.
TEST(GuardScan, RefusalNamesTheFirstUnitAndHowManyMore) {
    {
        GuardPlace g;
        write_text(g.mods() / "X" / "zorvane-nerk.json", "");
        write_text(g.ctx.plutonium_root / "bin" / "zorvane-a.dll", "");
        write_text(g.game / "zorvane-b.dll", "");
        auto refused = guard_online_play_ok(g.ctx);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().message.find(": storage/t6/mods/X and 2 more. Online,") != std::string::npos)
            << refused.error().message;
    }
    {
        GuardPlace g;
        write_text(g.game / "zorvane-b.dll", "");
        auto refused = guard_online_play_ok(g.ctx);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().message.find(": \"zorvane-b.dll\". Online,") != std::string::npos)
            << refused.error().message;
    }
}

// A t6Path that is not absolute names no game folder, so a flagged file under the working folder
// is not found. The folder is removed before checking, so it is cleaned up whatever the result.
TEST(GuardScan, GameFolderOnlyByAFullPath) {
    GuardPlace g;
    write_text(g.ctx.plutonium_root / "config.json", R"({"token": "t", "t6Path": "relative"})");
    write_text(fs::current_path() / "relative" / "zorvane-x.dll", "");
    const bool found = !guard_scan(g.ctx).ours.empty();
    fs::remove_all(fs::current_path() / "relative");
    EXPECT_FALSE(found);
}

// Plutonium under Wine names the game folder "Z:\...": the guard still looks there, so an
// offline-only file in it blocks online play.
TEST(GuardScan, GameFolderNamedTheWayWineDoes) {
    GuardPlace g(PlutoniumKept::in_wine_prefix);
    write_text(g.game / "Zorvane.ASI", "");
    const GuardScan scan = guard_scan(g.ctx);
    ASSERT_EQ(scan.ours.size(), 1u);
    // The reported path is the canonical one on disk, not the Wine-style name from the settings.
    EXPECT_EQ(scan.ours[0].path, fs::canonical(g.game / "Zorvane.ASI"));
    EXPECT_EQ(scan.ours[0].why, "name");
    auto refused = guard_online_play_ok(g.ctx);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find(": \"Zorvane.ASI\". Online,"), std::string::npos) << refused.error().message;
}

// The plugin is still listed, but a path with no text form makes the whole JSON conversion fail
// rather than write a lossy name.
TEST(GuardScan, PathsWithoutTextFormHaveNoJson) {
    GuardPlace g;
    write_text(g.plugins() / std::string("odd-\xff.dll"), "");
    const GuardScan scan = guard_scan(g.ctx);
    ASSERT_EQ(scan.player_plugins.size(), 1u);
    EXPECT_FALSE(guard_scan_to_json(scan));
}

// Each listed file is read from staging when present there, and otherwise from the mod folder. A
// marker name refuses even when the file is missing, while broken JSON, missing files and non-JSON
// files pass, and a path leading out of both folders is never read.
TEST(LanOnlyGate, MarkersAndDescriptions) {
    TempDir dir;
    const Path staging = dir / "staging";
    const Path mod = dir / "mod";
    write_text(staging / "mod.json", R"({"name": "staged and fine"})");
    write_text(mod / "mod.json", R"({"lan_only": true})");  // the staged copy is the one read
    write_text(mod / "sub" / "yx-build.json", R"({"lock": {"lan_limits": ["x"]}})");
    write_text(staging / "broken" / "zorvane-release.json", "{");

    struct Case {
        std::vector<Path> files;
        std::string refusing;  // empty: the gate passes
    };
    for (const auto& c : std::vector<Case>{
             {{"mod.json", "broken/zorvane-release.json", "missing/mod.json", "mod.ff"}, ""},
             {{"mod.json", "sub/ZORVANE-LAN-ONLY.JSON"}, "sub/ZORVANE-LAN-ONLY.JSON"},  // need not exist
             {{"mod.json", "sub/yx-build.json"}, "sub/yx-build.json"},  // not staged: read in the mod folder
             {{"../mod/mod.json"}, ""},                                 // never read outside the two folders
         }) {
        auto gate = lan_only_gate(staging, mod, c.files);
        if (c.refusing.empty()) {
            EXPECT_TRUE(gate) << c.files.back();
            continue;
        }
        ASSERT_FALSE(gate);
        EXPECT_EQ(gate.error().code, "lan_only_build");
        EXPECT_TRUE(gate.error().refused);
        // The message quotes the refusing file exactly as it was given in the list.
        EXPECT_EQ(gate.error().message,
                  "This release is a LAN-only build (" + c.refusing +
                      " says so): it is made for offline play, which this app doesn't do, so it never goes into your "
                      "normal Plutonium folder. Nothing was changed there.");
        EXPECT_EQ(gate.error().fix,
                  "This app plays mods online only: a build made for offline play stays out of your Plutonium folder.");
    }
}

// A path is shown relative to the root, with doubled slashes ignored and a byte that isn't valid
// text replaced. Outside the root, only the quoted file name is shown, and "/pp/x" shows the root
// is matched by whole folder names. A path with no file name becomes "a folder".
TEST(DisplayPath, RelativeNameOrAFolder) {
    EXPECT_EQ(display_path("/p", "/p/storage/t6/mods/X"), "storage/t6/mods/X");
    EXPECT_EQ(display_path("/p/", "/p//a"), "a");
    EXPECT_EQ(display_path("/p", std::string("/p/odd-\xff")), "odd-\xef\xbf\xbd");
    EXPECT_EQ(display_path("/p", "/game/zorvane.dll"), "\"zorvane.dll\"");
    EXPECT_EQ(display_path("/p", "/pp/x"), "\"x\"");
    EXPECT_EQ(display_path("/p", "/p"), "\"p\"");
    EXPECT_EQ(display_path("/p", "/"), "a folder");
    EXPECT_EQ(display_path("/p", "/q/.."), "a folder");
}
