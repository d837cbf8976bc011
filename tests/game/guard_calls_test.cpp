/*
 * Checks the guard area's call surface and its doctor report. area_call takes an area, a verb and
 * a Json argument, and answers either Json or an error carrying code, refused, message and fix.
 * guard_doctor_report turns the same checks into findings and, when asked to fix, moves files.
 * Each test builds its folders through GuardPlace, or points the roots through ScopedEnv. The
 * order of calls matters: online-play-ok stays refused until nerk-out has moved the marked folder
 * away.
 */
#include <gtest/gtest.h>

#include "game/guard_calls.hpp"
#include "support/fixed_clock.hpp"
#include "support/guard_folders.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using namespace zorvane::test;
namespace fs = std::filesystem;

// Matching is exact: a capitalised area name is refused like an unknown one. Verbs are spelled
// with hyphens, so the underscore form "nerk_out" is refused even though the doctor's action uses
// it.
TEST(AreaCall, RefusesOtherAreasAndVerbs) {
    GuardPlace g;
    auto lan = area_call("lan", "status", Json::object({{"mod", "x"}}));
    ASSERT_FALSE(lan);
    EXPECT_EQ(lan.error().code, "no_such_area");
    EXPECT_TRUE(lan.error().refused);
    EXPECT_EQ(lan.error().message, "There is no area \"lan\".");
    EXPECT_EQ(lan.error().fix, "Use one of: guard.");
    EXPECT_EQ(area_call("Guard", "scan", nullptr).error().code, "no_such_area");

    for (const char* verb : {"Scan", "nerk_out", ""}) {
        auto r = area_call("guard", verb, nullptr);
        ASSERT_FALSE(r) << verb;
        EXPECT_EQ(r.error().code, "unknown_verb");
        EXPECT_TRUE(r.error().refused);
        EXPECT_EQ(r.error().message, "The guard area has no verb \"" + std::string(verb) + "\".");
        EXPECT_EQ(r.error().fix, "Use scan, online-play-ok, nerk-out, plugins-aside or plugins-back.");
    }
}

// A root that was never created is not an error. Each verb gives an empty answer, and the
// argument, whatever its type, does not change that.
TEST(AreaCall, MissingPlutoniumFolder) {
    TempDir dir;
    // Both roots point at paths under the temp folder that nothing creates.
    ScopedEnv env({{"RUEL_PLUTONIUM_ROOT", (dir / "none").string()}, {"RUEL_APP_HOME", (dir / "app").string()}});
    // The dump puts keys in order, so the expected text is fixed.
    EXPECT_EQ(area_call("guard", "scan", nullptr).value().dump(), R"({"ours":[],"player_plugins":[]})");
    EXPECT_EQ(area_call("guard", "online-play-ok", Json(7)).value().dump(), R"({"online_play":"ok"})");
    EXPECT_EQ(area_call("guard", "plugins-back", Json::object()).value().dump(), R"({"put_back":0,"refused":[]})");
    // With nothing to move, no verb creates the app's home.
    EXPECT_FALSE(fs::exists(dir / "app"));
}

TEST(AreaCall, TheFiveVerbsOnTheResolvedFolders) {
    GuardPlace g;
    // Holds the time still for as long as the clock is in scope, so batch names stay the same
    // across calls.
    FixedClock clock = FixedClock::at_seconds(1700000000);
    write_text(g.plugins() / "mine.dll", "mine");
    // An empty marker file makes its whole folder the unit: "path" is the marker and "unit" is the
    // folder.
    write_text(g.mods() / "X" / "zorvane-nerk.json", "");

    auto scan = area_call("guard", "scan", nullptr).value();
    ASSERT_EQ(scan["ours"].size(), 1u);
    EXPECT_EQ(scan["ours"][0].dump(), Json::object({{"path", (g.mods() / "X" / "zorvane-nerk.json").string()},
                                                    {"why", "marker"},
                                                    {"unit", (g.mods() / "X").string()}})
                                          .dump());
    EXPECT_EQ(scan["player_plugins"], Json::array({(g.plugins() / "mine.dll").string()}));

    // The refusal uses the same code as the doctor finding's id.
    EXPECT_EQ(area_call("guard", "online-play-ok", nullptr).error().code, "nerk_in_online");
    // "moved" counts units, not files: folder X counts once.
    EXPECT_EQ(area_call("guard", "nerk-out", nullptr).value()["moved"], 1);
    EXPECT_EQ(area_call("guard", "online-play-ok", nullptr).value().dump(), R"({"online_play":"ok"})");
    EXPECT_EQ(area_call("guard", "plugins-aside", nullptr).value()["moved"], 1);
    EXPECT_FALSE(fs::exists(g.plugins() / "mine.dll"));
    // Put back restores the content byte for byte, and nothing is refused.
    EXPECT_EQ(area_call("guard", "plugins-back", nullptr).value().dump(), R"({"put_back":1,"refused":[]})");
    EXPECT_EQ(read_text(g.plugins() / "mine.dll"), "mine");

    // Once a name in the plugins folder has no text form, scan answers null instead of an error.
    write_text(g.plugins() / std::string("odd-\xff.dll"), "");
    EXPECT_TRUE(area_call("guard", "scan", nullptr).value().is_null());
}

TEST(GuardDoctor, FindingsWithoutFixMoveNothing) {
    GuardPlace g;
    // With nothing found, only the one ok finding is reported; client_plugins appears only once
    // plugin files exist.
    auto clean = guard_doctor_report(g.ctx, false);
    ASSERT_EQ(clean.findings.size(), 1u);
    EXPECT_EQ(clean.findings[0].id, "nerk_in_online");
    EXPECT_EQ(clean.findings[0].state, "ok");
    EXPECT_EQ(clean.findings[0].title, "No offline-only files in your normal Plutonium folder");
    EXPECT_EQ(clean.findings[0].detail, "");
    EXPECT_EQ(clean.findings[0].action, "none");
    EXPECT_TRUE(clean.fixed.empty());

    // Eight files go in bin and one beside the game, but the detail names only the first six, with
    // no count of the rest.
    for (int i = 1; i <= 8; ++i)
        write_text(g.ctx.plutonium_root / "bin" / ("zorvane-" + std::to_string(i) + ".dll"), "");
    write_text(g.game / "zorvane-game.asi", "");
    write_text(g.plugins() / "b.dll", "");
    write_text(g.plugins() / "a.dll", "");
    auto section = guard_doctor_report(g.ctx, false);
    ASSERT_EQ(section.findings.size(), 2u);
    const Finding& nerk = section.findings[0];
    EXPECT_EQ(nerk.state, "problem");
    EXPECT_EQ(nerk.title, "Offline-only files are in your normal Plutonium folder");
    // Paths inside the root are shown relative to it, with forward slashes.
    EXPECT_EQ(nerk.detail,
              "Online Play is off until they move out: bin/zorvane-1.dll, bin/zorvane-2.dll, bin/zorvane-3.dll, "
              "bin/zorvane-4.dll, bin/zorvane-5.dll, bin/zorvane-6.dll. They belong out of your Plutonium folder; "
              "online they could get your Plutonium account banned.");
    EXPECT_EQ(nerk.action, "nerk_out");
    const Finding& plugins = section.findings[1];
    EXPECT_EQ(plugins.id, "client_plugins");
    EXPECT_EQ(plugins.state, "note");
    EXPECT_EQ(plugins.title, "2 client plugin file(s) in your Plutonium folder");
    // The names come sorted, a before b, even though b was written first.
    EXPECT_EQ(plugins.detail,
              "Plutonium loads these into every game it starts: plugins/a.dll, plugins/b.dll. Client plugins can get a "
              "Plutonium account banned when you play online. If you didn't mean to have them, move them out (Put "
              "back brings them back).");
    EXPECT_EQ(plugins.action, "plugins_aside");
    EXPECT_TRUE(section.fixed.empty());
    // Without fix the report only reads: the file stays and no batch folder is made.
    EXPECT_TRUE(fs::exists(g.ctx.plutonium_root / "bin" / "zorvane-1.dll"));
    EXPECT_FALSE(fs::exists(g.ctx.app_home / "moved-out"));
}

TEST(GuardDoctor, OutsidePlutoniumTheWholePathIsNamed) {
    GuardPlace g;
    write_text(g.game / "zorvane-game.asi", "");
    // The game folder is outside the root, so its file is named by its full path.
    EXPECT_EQ(guard_doctor_report(g.ctx, false).findings[0].detail,
              "Online Play is off until they move out: " + (g.game / "zorvane-game.asi").string() +
                  ". They belong out of your Plutonium folder; online they could get your Plutonium account banned.");
}

TEST(GuardDoctor, FixMovesThemOut) {
    GuardPlace g;
    write_text(g.ctx.plutonium_root / "bin" / "zorvane-1.dll", "");
    write_text(g.plugins() / "a.dll", "");
    // With fix, the move runs and the nerk finding is then reported as ok.
    auto section = guard_doctor_report(g.ctx, true);
    ASSERT_EQ(section.fixed.size(), 1u);
    EXPECT_EQ(section.fixed[0],
              "Moved 1 offline-only item(s) out of your Plutonium folder into the app's own folder. Online Play works "
              "again.");
    ASSERT_EQ(section.findings.size(), 2u);
    EXPECT_EQ(section.findings[0].state, "ok");
    EXPECT_EQ(section.findings[1].id, "client_plugins");  // plugins are only ever noted
    EXPECT_TRUE(fs::exists(g.plugins() / "a.dll"));
}

TEST(GuardDoctor, FixWhileTheGameRunsKeepsTheProblem) {
    GuardPlace g;
    write_text(g.ctx.plutonium_root / "bin" / "zorvane-1.dll", "");
    // A process is started from game-bin, and the environment switch is set so that the report
    // treats it as the game running.
    RunningGame game(g.dir / "game-bin");
    ASSERT_TRUE(game.started());
    g.env.set("ZORVANE_TEST_ANY_GAME", "1");
    auto section = guard_doctor_report(g.ctx, true);
    // A running game blocks the fix: nothing is moved and the finding stays a problem.
    EXPECT_TRUE(section.fixed.empty());
    ASSERT_EQ(section.findings.size(), 1u);
    EXPECT_EQ(section.findings[0].state, "problem");
    EXPECT_TRUE(fs::exists(g.ctx.plutonium_root / "bin" / "zorvane-1.dll"));
}
