// A crash at any step of install, update and remove loses nothing. For each step of the table, the
// crash helper (the program's command layer) runs the operation on a fresh world and stops dead right
// before that file step, either ending itself or killed by this test. Then: every file of the player's
// is at its place or in Your files as a journal says; a new start of the program (the command host)
// answers the status and runs the same operation again, which succeeds and leaves the mod folder whole.
#include <gtest/gtest.h>

#include <cctype>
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
    bool two_drives;   // the app folder lies on another drive than Plutonium's
    const char* what;  // the step of the operation
    const char* rule;  // --stop OP:PART:N without HOW: the N-th file step of that kind touching PART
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
        // A second drive for the app folder, where the system has one.
        if (fs::is_directory("/dev/shm")) {
            other_drive = new TempDir("/dev/shm");
            if (same_drive(other_drive->path(), scratch->path())) {
                delete other_drive;
                other_drive = nullptr;
            }
        }
        for (const bool two : {false, true}) {
            if (two && !other_drive) continue;
            // The starting worlds, each made at the world's own paths (records hold absolute paths) and
            // put aside whole; a row copies them back with their times.
            World world = world_at(two);
            world.make_plutonium({in_the_way, notes});
            put_aside(world, "install", two);
            world.make_plutonium({in_the_way, notes});
            site->newest("1.0.0");
            auto installed = world.run("command_host", switches, {install_call(1)});
            ASSERT_EQ(installed.answers[1]["ok"], true) << installed.out;
            world.put(edited_main);
            world.put(own_sound);
            put_aside(world, "installed", two);
        }
    }
    static void TearDownTestSuite() {
        delete site;
        delete other_drive;
        delete scratch;
    }

    static World world_at(bool two_drives) {
        if (!two_drives) return World(scratch->path() / "world");
        return World(scratch->path() / "world", other_drive->path() / "app");
    }
    static fs::path aside(const std::string& name, bool two_drives, bool app) {
        const std::string suffix = (two_drives ? "-two" : "") + std::string(app ? "-app" : "");
        return (app ? other_drive->path() : scratch->path()) / ("base-" + name + suffix);
    }
    static void put_aside(const World& world, const std::string& name, bool two_drives) {
        fs::rename(world.root(), aside(name, two_drives, false));
        if (two_drives) fs::rename(world.app(), aside(name, two_drives, true));
    }

    // A fresh copy of the starting world for the operation.
    static World fresh(Op op, bool two_drives = false) {
        World world = world_at(two_drives);
        fs::remove_all(world.root());
        fs::remove_all(world.app());
        const std::string name = op == Op::install ? "install" : "installed";
        auto copy = [](const fs::path& from, const fs::path& to) {
            const std::string command = "cp -a '" + from.string() + "' '" + to.string() + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        };
        copy(aside(name, two_drives, false), world.root());
        if (two_drives) copy(aside(name, two_drives, true), world.app());
        site->newest(op == Op::update ? "1.1.0" : "1.0.0");
        return world;
    }

    static std::vector<PlayerFile> players(Op op) {
        if (op == Op::install) return {in_the_way, notes};
        return {in_the_way, notes, edited_main, own_sound};
    }

    static inline TempDir* scratch = nullptr;
    static inline TempDir* other_drive = nullptr;
    static inline ReleaseSite* site = nullptr;
    static inline std::string switches;
};

Json call_of(Op op, std::uint64_t id) { return op == Op::remove ? remove_call(id) : install_call(id); }

// Every file step of the three operations that changes something, in the order the operation takes
// them (DISABLED_TraceEachOperation lists them). The rule is --stop's: the N-th step of that kind one of
// whose paths contains the text.
const Step steps[] = {
    {Op::install, false, "the first file arrives in the staging folder", "write:/downloads/1.0.0/:1", How::exit, false},
    {Op::install, false, "a staged file takes its name", "rename:/downloads/1.0.0/mod.ff.zorvane-tmp-:1", How::kill,
     false},
    {Op::install, false, "the unfinished mark is written", "rename:installed/ruel.json:1", How::exit, false},
    {Op::install, false, "the journal is written before the first keep", "rename:kept.json:1", How::kill, true},
    {Op::install, false, "the player's file not in the release goes to Your files", "rename:my notes.txt:1", How::exit,
     true},
    {Op::install, false, "the first file is placed", "rename:mods/vr_transit_morvil/mod.ff:1", How::kill, true},
    {Op::install, false, "the player's file in the way goes to Your files",
     "rename:mods/vr_transit_morvil/scripts/zm/vesk_hud.gsc:1", How::exit, true},
    {Op::install, false, "the release's file takes its place",
     "rename:mods/vr_transit_morvil/scripts/zm/vesk_hud.gsc:2", How::kill, true},
    {Op::install, false, "mod.json is placed last", "rename:mods/vr_transit_morvil/mod.json:1", How::exit, true},
    {Op::install, false, "empty folders are pruned", "remove:mods/vr_transit_morvil/sound:1", How::kill, true},
    {Op::install, false, "the journal is written at the end", "rename:kept.json:4", How::exit, true},
    {Op::install, false, "the staging folder is deleted", "remove:/downloads/1.0.0:1", How::kill, true},
    {Op::install, false, "the installed record is written", "rename:installed/ruel.json:2", How::exit, true},
    {Op::install, false, "Plutonium's folder is remembered", "write:plutonium-seen.json:1", How::kill, false},
    {Op::install, false, "the game settings are written", "rename:plutonium_zm.cfg:1", How::exit, false},
    {Op::install, false, "the busy note is removed", "remove:busy.json:1", How::kill, false},

    {Op::update, false, "the first changed file arrives in the staging folder", "write:/downloads/1.1.0/:1", How::exit,
     false},
    {Op::update, false, "a staged file takes its name", "rename:/downloads/1.1.0/mod.ff.zorvane-tmp-:1", How::kill,
     false},
    {Op::update, false, "the unfinished mark is written", "rename:installed/ruel.json:1", How::exit, false},
    {Op::update, false, "the dropped file of 1.0.0 is deleted", "remove:sound/a.wav:1", How::kill, true},
    {Op::update, false, "the player's file not in 1.1.0 goes to Your files", "rename:sound/mine.wav:1", How::exit,
     true},
    {Op::update, false, "the first changed file is placed", "rename:mods/vr_transit_morvil/mod.ff:1", How::kill, true},
    {Op::update, false, "the mod's file the player edited goes to Your files",
     "rename:mods/vr_transit_morvil/scripts/zm/vesk_main.gsc:1", How::exit, true},
    {Op::update, false, "the release's copy takes its place",
     "rename:mods/vr_transit_morvil/scripts/zm/vesk_main.gsc:2", How::kill, true},
    {Op::update, false, "the new file is placed", "rename:vesk_bank.gsc:2", How::exit, true},
    {Op::update, false, "mod.json is placed last", "rename:mods/vr_transit_morvil/mod.json:1", How::kill, true},
    {Op::update, false, "empty folders are pruned", "remove:mods/vr_transit_morvil/sound:2", How::exit, true},
    {Op::update, false, "the staging folder is deleted", "remove:/downloads/1.1.0:1", How::kill, true},
    {Op::update, false, "the installed record is written", "rename:installed/ruel.json:2", How::exit, true},
    {Op::update, false, "the busy note is removed", "remove:busy.json:1", How::kill, false},

    {Op::remove, false, "the downloads folder is deleted", "remove:/app/downloads:1", How::exit, false},
    {Op::remove, false, "the first of the mod's own files is deleted", "remove:mods/vr_transit_morvil/mod.ff:1",
     How::kill, false},
    {Op::remove, false, "the journal is written before the first keep", "rename:kept.json:1", How::exit, false},
    {Op::remove, false, "the mod's file the player edited goes to Your files", "rename:scripts/zm/vesk_main.gsc:1",
     How::kill, false},
    {Op::remove, false, "the player's own file goes to Your files", "rename:sound/mine.wav:1", How::exit, false},
    {Op::remove, false, "the last of the mod's own files is deleted", "remove:zone/en.ff:1", How::kill, false},
    {Op::remove, false, "empty folders are pruned", "remove:mods/vr_transit_morvil/zone:2", How::exit, false},
    {Op::remove, false, "the mod folder itself is deleted", "remove:mods/vr_transit_morvil:10", How::kill, false},
    {Op::remove, false, "the journal is written at the end", "rename:kept.json:4", How::exit, false},
    {Op::remove, false, "the installed record is deleted", "remove:installed/ruel.json:1", How::kill, false},
    {Op::remove, false, "the busy note is removed", "remove:busy.json:1", How::exit, false},

    // With the app folder on another drive, moves go through hidden working copies.
    {Op::install, true, "the player's file is copied towards Your files", "copy:notes/my notes.txt:1", How::kill, true},
    {Op::install, true, "the working copy in Your files takes the file's name", "rename:.my notes.txt.zorvane-part:1",
     How::exit, true},
    {Op::install, true, "the player's file is deleted once its copy is whole", "remove:notes/my notes.txt:1", How::kill,
     true},
    {Op::install, true, "a staged file is copied beside its place", "copy:.mod.ff.zorvane-new:1", How::exit, true},
    {Op::install, true, "the copy takes the file's place", "rename:.mod.ff.zorvane-new:1", How::kill, true},
    {Op::install, true, "the staged file is deleted once placed", "remove:downloads/1.0.0/mod.ff:1", How::exit, true},
    {Op::install, true, "the player's file in the way: its working copy takes the name",
     "rename:.vesk_hud.gsc.zorvane-part:1", How::kill, true},
    {Op::install, true, "mod.json's copy takes its place", "rename:.mod.json.zorvane-new:1", How::exit, true},
    {Op::update, true, "the edited file's working copy takes its name in Your files",
     "rename:.vesk_main.gsc.zorvane-part:1", How::kill, true},
    {Op::update, true, "the edited file is deleted once its copy is whole",
     "remove:mods/vr_transit_morvil/scripts/zm/vesk_main.gsc:1", How::exit, true},
    {Op::update, true, "the new file's copy takes its place", "rename:.vesk_bank.gsc.zorvane-new:1", How::kill, true},
    {Op::remove, true, "the edited file is copied towards Your files", "copy:scripts/zm/vesk_main.gsc:1", How::exit,
     false},
    {Op::remove, true, "the player's file's working copy takes its name", "rename:.mine.wav.zorvane-part:1", How::kill,
     false},
    {Op::remove, true, "the player's file is deleted once its copy is whole", "remove:sound/mine.wav:1", How::exit,
     false},
};

class CrashAtStep : public CrashSuite, public ::testing::WithParamInterface<Step> {};

TEST_P(CrashAtStep, LosesNothingAndTheNextRunFinishes) {
    const Step& step = GetParam();
    SCOPED_TRACE(std::string(op_text(step.op)) + ": " + step.what);
    if (step.two_drives && !other_drive) GTEST_SKIP() << "no second drive (/dev/shm) here";
    World world = fresh(step.op, step.two_drives);
    const auto players = CrashSuite::players(step.op);

    const std::string rule = std::string(step.rule) + (step.how == How::exit ? ":exit" : ":kill");
    auto crashed =
        world.run("crash_helper", switches + " --stop '" + rule + "'", {call_of(step.op, 1)}, step.how == How::kill);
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
    for (const auto& left : files_under(world.your_files())) {
        EXPECT_EQ(left.find(".zorvane-part"), std::string::npos) << "a working copy left in Your files: " << left;
    }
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
    return std::string(op_text(info.param.op)) + (info.param.two_drives ? "_two_drives_" : "_") +
           std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, CrashAtStep, ::testing::ValuesIn(steps), step_name);

// The guard's and the set-aside's moves across drives go through hidden working copies as well. A
// kill while one is copied leaves it where the copy was going (the batch, a folder moving entry by
// entry, the player's plugins or scripts folder); the next run clears it there, and every file of
// the player's is whole at its place or where a batch's list says.
struct MoveStep {
    const char* what;
    std::vector<const char*> before;  // commands run whole first
    const char* killed;               // the command killed at the step
    const char* rule;                 // --stop's OP:PART:N
    const char* again;                // the command of the next run
};

Json move_call(std::uint64_t id, const std::string& command) {
    if (command.starts_with("guard "))
        return {{"id", id}, {"cmd", "guard_call"}, {"args", {{"verb", command.substr(6)}}}};
    return {{"id", id}, {"cmd", command}, {"args", Json::object()}};
}

const MoveStep move_steps[] = {
    {"plugins-back: the plugin is copied into the plugins folder",
     {"guard plugins-aside"},
     "guard plugins-back",
     "copy:.big_plugin.dll.zorvane-part:1",
     "guard plugins-back"},
    {"plugins-aside: the copy in the batch takes its name",
     {},
     "guard plugins-aside",
     "rename:.big_plugin.dll.zorvane-part:1",
     "guard plugins-aside"},
    {"nerk-out: a file of the moving folder takes its name",
     {},
     "guard nerk-out",
     "rename:.mod.ff.zorvane-part:1",
     "guard nerk-out"},
    {"scripts_aside: the script is copied into the batch",
     {},
     "scripts_aside",
     "copy:.mine.gsc.zorvane-part:1",
     "scripts_aside"},
    {"scripts_aside, then put back", {}, "scripts_aside", "copy:.mine.gsc.zorvane-part:1", "scripts_back"},
    {"scripts_back: the copy beside the script's place takes its name",
     {"scripts_aside"},
     "scripts_back",
     "rename:.mine.gsc.zorvane-part:1",
     "scripts_back"},
};

// The player's files of these rows: their places below Plutonium's folder and their contents.
const std::vector<std::pair<std::string, std::string>> movers_files = {
    {"plugins/big_plugin.dll", std::string(3000, 'p')},
    {"storage/t6/scripts/mine.gsc", "init() { my_script(); }\n"},
    {"storage/t6/mods/offline/zorvane-nerk.json", "{}"},
    {"storage/t6/mods/offline/mod.ff", std::string(2000, 'f')},
};

// Whether the file is whole at its place, or where an entry of a batch's list (for it or a folder
// above it) says it went.
bool whole_somewhere(const World& world, const fs::path& place, const std::string& content) {
    if (fs::is_regular_file(place) && read_text(place) == content) return true;
    std::error_code ec;
    for (const char* batches : {"plugins-aside", "set-aside", "moved-out"}) {
        if (!fs::exists(world.app() / batches, ec)) continue;
        for (const auto& batch : fs::directory_iterator(world.app() / batches, ec)) {
            auto list = parse_json_text(read_text(batch.path() / "moved.json"));
            if (!list || !list->is_array()) continue;
            for (const auto& item : *list) {
                const auto rel = place.lexically_relative(item.value("from", std::string()));
                if (rel.empty() || rel.native().starts_with("..")) continue;
                const fs::path now =
                    rel == "." ? fs::path(item.value("to", std::string())) : item.value("to", std::string()) / rel;
                if (fs::is_regular_file(now) && read_text(now) == content) return true;
            }
        }
    }
    return false;
}

void PrintTo(const MoveStep& step, std::ostream* out) { *out << step.what; }

class CrashAtMoveStep : public ::testing::TestWithParam<MoveStep> {};

TEST_P(CrashAtMoveStep, TheNextRunLeavesNoWorkingCopy) {
    const MoveStep& step = GetParam();
    SCOPED_TRACE(step.what);
    const TempDir scratch;
    const TempDir other("/dev/shm");
    if (same_drive(other.path(), scratch.path())) GTEST_SKIP() << "no second drive (/dev/shm) here";
    const World world(scratch / "world", other / "app");
    world.make_plutonium({});
    for (const auto& [place, content] : movers_files) write_text(world.plutonium() / place, content);

    std::uint64_t id = 0;
    for (const char* command : step.before) {
        auto run = world.run("command_host", "", {move_call(++id, command)});
        ASSERT_EQ(run.answers[id]["ok"], true) << run.out;
    }
    auto crashed =
        world.run("crash_helper", std::string("--stop '") + step.rule + ":kill'", {move_call(++id, step.killed)}, true);
    ASSERT_TRUE(crashed.at_step.has_value()) << "the step was never reached: " << crashed.out;
    EXPECT_TRUE(!crashed.exited && crashed.code == SIGKILL) << crashed.out;
    auto left = [&] {
        std::vector<std::string> copies;
        for (const fs::path& folder : {world.plutonium(), world.app()}) {
            for (const auto& file : files_under(folder)) {
                if (file.find(".zorvane-part") != std::string::npos) copies.push_back((folder / file).string());
            }
        }
        return copies;
    };
    ASSERT_FALSE(left().empty()) << "the kill left no working copy: " << crashed.out;

    auto again = world.run("command_host", "", {move_call(++id, step.again)});
    ASSERT_EQ(again.answers[id]["ok"], true) << again.out;
    EXPECT_EQ(left(), std::vector<std::string>{}) << again.out;
    for (const auto& [place, content] : movers_files) {
        EXPECT_TRUE(whole_somewhere(world, world.plutonium() / place, content)) << place << " is lost";
    }
}

std::string move_step_name(const ::testing::TestParamInfo<MoveStep>& info) {
    std::string name = std::string(info.param.killed) + "_" + std::to_string(info.index);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryMove, CrashAtMoveStep, ::testing::ValuesIn(move_steps), move_step_name);

// Plutonium's config.json is written through a sibling renamed over it. A stop between the two left
// the sibling in the player's Plutonium folder for good: the next write removes it. (A launch line
// left out by a Play cut short is put back by stop-waiting, which writes config.json.)
TEST(CrashAtConfigWrite, TheNextWriteRemovesTheSiblingLeftBehind) {
    const TempDir scratch;
    const World world(scratch / "world");
    world.make_plutonium({});
    const fs::path config = world.plutonium() / "config.json";
    const Json before = parse_json_text(read_text(config)).value();
    Json during = before;
    const std::string ours = "+set fs_game mods/vr_transit_morvil +set logfile 1";
    during["launchArgs"] = {{"t6zm", ours}};
    write_text(config, during.dump());
    write_text(world.app() / "launch-args.json",
               Json{{"ours", ours}, {"prev", nullptr}, {"config", config.string()}}.dump());
    auto siblings = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(world.plutonium())) {
            if (entry.path().filename().string().starts_with("config.json."))
                names.push_back(entry.path().filename().string());
        }
        return names;
    };
    const Json stop = {{"id", 1}, {"cmd", "stop_launch"}, {"args", Json::object()}};

    auto crashed = world.run("crash_helper", "--stop 'rename:config.json.zorvane-tmp-:1:exit'", {stop});
    ASSERT_TRUE(crashed.at_step.has_value()) << crashed.out;
    EXPECT_EQ(siblings().size(), 1u) << crashed.out;
    EXPECT_EQ(parse_json_text(read_text(config)).value(), during);

    auto again = world.run("command_host", "", {stop});
    ASSERT_EQ(again.answers[1]["ok"], true) << again.out;
    EXPECT_EQ(siblings(), std::vector<std::string>{}) << again.out;
    EXPECT_EQ(parse_json_text(read_text(config)).value(), before);
    EXPECT_FALSE(fs::exists(world.app() / "launch-args.json"));
}

// busy.json is replaced through a sibling too: a kill between its write and its rename left the
// sibling in the app folder for good. The next command that says what it is doing there removes it.
TEST(CrashAtBusyNoteWrite, TheNextCommandLeavesNoSibling) {
    const TempDir scratch;
    const World world(scratch / "world");
    world.make_plutonium({});
    auto siblings = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(world.app())) {
            if (entry.path().filename().string().find(".zorvane-tmp-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        }
        return names;
    };
    const Json doctor = {{"id", 1}, {"cmd", "run_doctor"}, {"args", {{"fix", false}}}};

    auto crashed = world.run("crash_helper", "--stop 'rename:busy.json.zorvane-tmp-:1:kill'", {doctor}, true);
    ASSERT_TRUE(crashed.at_step.has_value()) << crashed.out;
    ASSERT_EQ(siblings().size(), 1u) << crashed.out;
    EXPECT_TRUE(siblings()[0].starts_with("busy.json.zorvane-tmp-")) << siblings()[0];

    auto again = world.run("command_host", "", {doctor});
    ASSERT_EQ(again.answers[1]["ok"], true) << again.out;
    EXPECT_EQ(siblings(), std::vector<std::string>{}) << again.out;
    EXPECT_FALSE(fs::exists(world.app() / "busy.json"));
}

// Writes the file steps of each operation run whole into the build's tests folder, for writing rows.
TEST_F(CrashSuite, DISABLED_TraceEachOperation) {
    for (const bool two : {false, true}) {
        for (Op op : {Op::install, Op::update, Op::remove}) {
            if (two && !other_drive) continue;
            World world = fresh(op, two);
            const fs::path trace = fs::read_symlink("/proc/self/exe").parent_path() /
                                   (std::string("crash-trace-") + op_text(op) + (two ? "-two-drives" : "") + ".txt");
            fs::remove(trace);
            auto run = world.run("crash_helper", switches + " --trace '" + trace.string() + "'", {call_of(op, 1)});
            std::cout << op_text(op) << ": " << run.out << "-> " << trace << "\n";
        }
    }
}

}  // namespace
}  // namespace zorvane::test::crash
