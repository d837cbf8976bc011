// A crash at any step of install, update and remove loses nothing. For each step of the table, the
// crash helper (the program's command layer) runs the operation on a fresh world and stops dead right
// before that file step, either ending itself or killed by this test. Then: every file of the player's
// is at its place or in Your files as a journal says; a new start of the program (the command host)
// answers the status and runs the same operation again, which succeeds and leaves the mod folder whole.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "crash_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zorvane::test::crash {
namespace {

enum class Op { install, update, remove };
enum class How { exit, kill };

struct Step {
    Op op;
    const char* what;   // the step of the operation
    const char* rule;   // --stop OP:PART:N without HOW: the N-th file step of that kind touching PART
    How how;
    bool unfinished_after;  // status after the crash reports the unfinished mark
};

const char* op_text(Op op) { return op == Op::install ? "install" : op == Op::update ? "update" : "remove"; }

// The player's files: before the first install one lies where the release puts a file of its own;
// after it, the player edits one of the mod's files and adds others.
const PlayerFile in_the_way{"scripts/zm/vesk_hud.gsc", "my own hud\n"};
const PlayerFile notes{"notes/my notes.txt", "round 31\n"};
const PlayerFile edited_main{"scripts/zm/vesk_main.gsc", "main() { my_tweak(); }\n"};
const PlayerFile own_sound{"sound/mine.wav", "RIFF mine"};

class CrashSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = new TempDir();
        site = new ReleaseSite();
        site->publish(release_1_0_0(), "1.0.0");
        site->publish(release_1_1_0(), "1.1.0");
        switches = site_switches(*site, scratch->path());
        // The starting worlds, each made at the world's own path (records hold absolute paths) and put
        // aside whole; a row copies one back with its times.
        World world(scratch->path() / "world");
        world.make_plutonium({in_the_way, notes});
        fs::rename(world.root(), scratch->path() / "base-install");
        world.make_plutonium({in_the_way, notes});
        site->newest("1.0.0");
        auto installed = world.run("command_host", switches, {install_call(1)});
        ASSERT_EQ(installed.answers[1]["ok"], true) << installed.out;
        world.put(edited_main);
        world.put(own_sound);
        fs::rename(world.root(), scratch->path() / "base-installed");
    }
    static void TearDownTestSuite() {
        delete site;
        delete scratch;
    }

    // A fresh copy of the starting world for the operation.
    static World fresh(Op op) {
        World world(scratch->path() / "world");
        fs::remove_all(world.root());
        const fs::path base = scratch->path() / (op == Op::install ? "base-install" : "base-installed");
        const std::string copy = "cp -a '" + base.string() + "' '" + world.root().string() + "'";
        EXPECT_EQ(std::system(copy.c_str()), 0);
        site->newest(op == Op::update ? "1.1.0" : "1.0.0");
        return world;
    }

    static std::vector<PlayerFile> players(Op op) {
        if (op == Op::install) return {in_the_way, notes};
        return {in_the_way, notes, edited_main, own_sound};
    }

    static inline TempDir* scratch = nullptr;
    static inline ReleaseSite* site = nullptr;
    static inline std::string switches;
};

Json call_of(Op op, std::uint64_t id) { return op == Op::remove ? remove_call(id) : install_call(id); }

// Every file step of the three operations that changes something, in the order the operation takes
// them (DISABLED_TraceEachOperation lists them). The rule is --stop's: the N-th step of that kind one of
// whose paths contains the text.
const Step steps[] = {
    {Op::install, "the first file arrives in the staging folder", "write:/downloads/1.0.0/:1", How::exit, false},
    {Op::install, "a staged file takes its name", "rename:/downloads/1.0.0/mod.ff.part:1", How::kill, false},
    {Op::install, "the unfinished mark is written", "rename:installed/ruel.json:1", How::exit, false},
    {Op::install, "the journal is written before the first keep", "rename:kept.json:1", How::kill, true},
    {Op::install, "the player's file not in the release goes to Your files", "rename:my notes.txt:1", How::exit, true},
    {Op::install, "the first file is placed", "rename:mods/vr_transit_morvil/mod.ff:1", How::kill, true},
    {Op::install, "the player's file in the way goes to Your files", "rename:mods/vr_transit_morvil/scripts/zm/vesk_hud.gsc:1", How::exit, true},
    {Op::install, "the release's file takes its place", "rename:mods/vr_transit_morvil/scripts/zm/vesk_hud.gsc:2", How::kill, true},
    {Op::install, "mod.json is placed last", "rename:mods/vr_transit_morvil/mod.json:1", How::exit, true},
    {Op::install, "empty folders are pruned", "remove:mods/vr_transit_morvil/sound:1", How::kill, true},
    {Op::install, "the journal is written at the end", "rename:kept.json:4", How::exit, true},
    {Op::install, "the staging folder is deleted", "remove:/downloads/1.0.0:1", How::kill, true},
    {Op::install, "the installed record is written", "rename:installed/ruel.json:2", How::exit, true},
    {Op::install, "Plutonium's folder is remembered", "write:plutonium-seen.json:1", How::kill, false},
    {Op::install, "the game settings are written", "rename:plutonium_zm.cfg:1", How::exit, false},
    {Op::install, "the busy note is removed", "remove:busy.json:1", How::kill, false},

    {Op::update, "the first changed file arrives in the staging folder", "write:/downloads/1.1.0/:1", How::exit, false},
    {Op::update, "a staged file takes its name", "rename:/downloads/1.1.0/mod.ff.part:1", How::kill, false},
    {Op::update, "the unfinished mark is written", "rename:installed/ruel.json:1", How::exit, false},
    {Op::update, "the dropped file of 1.0.0 is deleted", "remove:sound/a.wav:1", How::kill, true},
    {Op::update, "the player's file not in 1.1.0 goes to Your files", "rename:sound/mine.wav:1", How::exit, true},
    {Op::update, "the first changed file is placed", "rename:mods/vr_transit_morvil/mod.ff:1", How::kill, true},
    {Op::update, "the mod's file the player edited goes to Your files", "rename:mods/vr_transit_morvil/scripts/zm/vesk_main.gsc:1", How::exit, true},
    {Op::update, "the release's copy takes its place", "rename:mods/vr_transit_morvil/scripts/zm/vesk_main.gsc:2", How::kill, true},
    {Op::update, "the new file is placed", "rename:vesk_bank.gsc:2", How::exit, true},
    {Op::update, "mod.json is placed last", "rename:mods/vr_transit_morvil/mod.json:1", How::kill, true},
    {Op::update, "empty folders are pruned", "remove:mods/vr_transit_morvil/sound:2", How::exit, true},
    {Op::update, "the staging folder is deleted", "remove:/downloads/1.1.0:1", How::kill, true},
    {Op::update, "the installed record is written", "rename:installed/ruel.json:2", How::exit, true},
    {Op::update, "the busy note is removed", "remove:busy.json:1", How::kill, false},

    {Op::remove, "the downloads folder is deleted", "remove:/app/downloads:1", How::exit, false},
    {Op::remove, "the first of the mod's own files is deleted", "remove:mods/vr_transit_morvil/mod.ff:1", How::kill, false},
    {Op::remove, "the journal is written before the first keep", "rename:kept.json:1", How::exit, false},
    {Op::remove, "the mod's file the player edited goes to Your files", "rename:scripts/zm/vesk_main.gsc:1", How::kill, false},
    {Op::remove, "the player's own file goes to Your files", "rename:sound/mine.wav:1", How::exit, false},
    {Op::remove, "the last of the mod's own files is deleted", "remove:zone/en.ff:1", How::kill, false},
    {Op::remove, "empty folders are pruned", "remove:mods/vr_transit_morvil/zone:2", How::exit, false},
    {Op::remove, "the mod folder itself is deleted", "remove:mods/vr_transit_morvil:10", How::kill, false},
    {Op::remove, "the journal is written at the end", "rename:kept.json:4", How::exit, false},
    {Op::remove, "the installed record is deleted", "remove:installed/ruel.json:1", How::kill, false},
    {Op::remove, "the busy note is removed", "remove:busy.json:1", How::exit, false},
};

class CrashAtStep : public CrashSuite, public ::testing::WithParamInterface<Step> {};

TEST_P(CrashAtStep, LosesNothingAndTheNextRunFinishes) {
    const Step& step = GetParam();
    SCOPED_TRACE(std::string(op_text(step.op)) + ": " + step.what);
    World world = fresh(step.op);
    const auto players = CrashSuite::players(step.op);

    const std::string rule = std::string(step.rule) + (step.how == How::exit ? ":exit" : ":kill");
    auto crashed = world.run("crash_helper", switches + " --stop '" + rule + "'", {call_of(step.op, 1)}, step.how == How::kill);
    ASSERT_TRUE(crashed.at_step.has_value()) << "the step was never reached: " << crashed.out;
    if (step.how == How::exit) EXPECT_TRUE(crashed.exited && crashed.code == 86) << crashed.out;
    else EXPECT_TRUE(!crashed.exited && crashed.code == SIGKILL) << crashed.out;
    EXPECT_FALSE(crashed.answers.contains(1)) << "it stopped before answering: " << crashed.out;
    for (const auto& problem : lost_player_files(world, players)) ADD_FAILURE() << "after the crash: " << problem;

    // The next start: the status tells what was left half done; the same operation then finishes.
    // (One start per call: the command host runs the calls of one start side by side.)
    auto status_before = world.run("command_host", switches, {status_call(1)});
    ASSERT_EQ(status_before.answers[1]["ok"], true) << status_before.out;
    const Json& before = status_before.answers[1]["value"];
    const bool unfinished = before.contains("files_check") && before["files_check"].value("unfinished", false);
    EXPECT_EQ(unfinished, step.unfinished_after) << before.dump();
    auto again = world.run("command_host", switches, {call_of(step.op, 2)});
    ASSERT_EQ(again.answers[2]["ok"], true) << again.out;
    auto status_after = world.run("command_host", switches, {status_call(3)});
    const Json& after = status_after.answers[3]["value"];
    for (const auto& problem : lost_player_files(world, players)) ADD_FAILURE() << "after the second run: " << problem;
    EXPECT_FALSE(fs::exists(world.app() / "downloads" / "1.0.0"));
    EXPECT_FALSE(fs::exists(world.app() / "downloads" / "1.1.0"));
    if (step.op == Op::remove) {
        EXPECT_FALSE(fs::exists(world.mod_folder()));
        EXPECT_TRUE(after["installed"].is_null()) << after.dump();
    } else {
        const auto release = step.op == Op::install ? release_1_0_0() : release_1_1_0();
        for (const auto& problem : mod_folder_problems(world, release, {})) ADD_FAILURE() << problem;
        EXPECT_EQ(after["installed"], step.op == Op::install ? "1.0.0" : "1.1.0") << after.dump();
        ASSERT_TRUE(after.contains("files_check")) << after.dump();
        EXPECT_FALSE(after["files_check"].value("unfinished", false)) << after.dump();
        EXPECT_EQ(after["files_check"]["missing"], Json::array()) << after.dump();
        EXPECT_EQ(after["files_check"]["changed"], Json::array()) << after.dump();
    }
}

std::string step_name(const ::testing::TestParamInfo<Step>& info) {
    std::string name = std::string(op_text(info.param.op)) + "_" + std::to_string(info.index);
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, CrashAtStep, ::testing::ValuesIn(steps), step_name);

// Writes the file steps of each operation run whole into the build's tests folder, for writing rows.
TEST_F(CrashSuite, DISABLED_TraceEachOperation) {
    for (Op op : {Op::install, Op::update, Op::remove}) {
        World world = fresh(op);
        const fs::path trace = fs::read_symlink("/proc/self/exe").parent_path() / (std::string("crash-trace-") + op_text(op) + ".txt");
        fs::remove(trace);
        auto run = world.run("crash_helper", switches + " --trace '" + trace.string() + "'", {call_of(op, 1)});
        std::cout << op_text(op) << ": " << run.out << "-> " << trace << "\n";
    }
}

}  // namespace
}  // namespace zorvane::test::crash
