/*
 * Checks the guard's moves: taking marked units out with guard_move_nerk_out, taking the player's
 * plugins aside with guard_plugins_aside, and the move_into_folder underneath both. Each run makes
 * a batch folder named by the clock's seconds under app_home, and adds " (2)" when that name is
 * taken. Inside the root a unit keeps its relative path; outside it keeps its bare name.
 * moved.json records every move and is rewritten before each rename, through the platform's
 * replacing write. ScopedFaults hooks or fails filesystem operations to check that order and to
 * fake cross-drive copies and stops. clear_batch_leftovers later removes the working copies and
 * list siblings that a stop leaves behind, and is_same_or_inside decides what counts as inside a
 * folder.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "common/records_local.hpp"
#include "game/guard_moves.hpp"
#include "game/guard_scan.hpp"
#include "game/moved_list.hpp"
#include "support/fixed_clock.hpp"
#include "support/fs_faults.hpp"
#include "support/guard_folders.hpp"
#include "support/siblings.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using namespace zorvane::test;
namespace fs = std::filesystem;

namespace {

// Fixed clock seconds, and through std::to_string the name of the first batch folder.
constexpr long long now = 1700000000;

// Reads and parses a batch's list, taking for granted that it parses.
std::vector<Moved> list_of(const Path& batch) { return moved_list_from_json(read_text(batch / "moved.json")).value(); }

// Uses symlink_status so that the link itself is tested and not what it points at.
bool is_link(const Path& path) { return fs::is_symlink(fs::symlink_status(path)); }

}  // namespace

// A player's own plugin is not a unit to take out. With zero moves the answer has no "to" key and
// no moved-out folder is made.
TEST(NerkOut, NothingToMove) {
    GuardPlace g;
    write_text(g.plugins() / "mine.dll", "mz");
    auto answer = guard_move_nerk_out(g.ctx);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), R"({"moved":0,"message":"No offline-only files are in your Plutonium folder."})");
    EXPECT_FALSE(fs::exists(g.ctx.app_home / "moved-out"));
}

// Three kinds of unit, two inside the root and one beside the game, plus a player's plugin that
// must stay put.
TEST(NerkOut, MovesEveryUnitOnRecord) {
    GuardPlace g;
    FixedClock clock = FixedClock::at_seconds(now);
    write_tagged_file(g.plugins() / "sub" / "tagged.dll", 64, 0);
    write_text(g.mods() / "X" / "zorvane-nerk.json", "");
    write_text(g.mods() / "X" / "mod.ff", "ff");
    write_text(g.game / "zorvane-a.dll", "game");
    write_text(g.plugins() / "mine.dll", "mine");

    // Before each move the list already names the unit under way.
    std::vector<std::string> problems;
    ScopedFaults faults;
    // Skips the list's own renames, matched by is_sibling_of, and checks every other rename
    // against the last entry already written.
    faults.hook([&](platform::FsOp op, const Path& from, const Path& to) {
        if (op != platform::FsOp::rename || platform::is_sibling_of(from.filename().native(), "moved.json")) return;
        auto list = moved_list_from_json(read_text(g.moved_out(std::to_string(now)) / "moved.json"));
        if (!list || list->empty() || list->back().from != from || list->back().to != to)
            problems.push_back(from.string());
    });

    auto answer = guard_move_nerk_out(g.ctx);
    faults.hook(nullptr);
    ASSERT_TRUE(answer) << answer.error().message;
    // problems.front() is only read when the expectation fails, which means the vector is not
    // empty.
    EXPECT_TRUE(problems.empty()) << problems.front();
    const Path batch = g.moved_out(std::to_string(now));
    EXPECT_EQ((*answer)["moved"], 3);
    EXPECT_EQ((*answer)["to"], batch.string());
    EXPECT_EQ((*answer)["message"],
              "Moved 3 offline-only item(s) out of your Plutonium folder into the app's own folder. Online Play works "
              "again.");
    // Inside the root the unit keeps its relative path, so mods/X lands under storage/t6/mods/X in
    // the batch.
    EXPECT_EQ(read_text(batch / "storage" / "t6" / "mods" / "X" / "mod.ff"), "ff");
    EXPECT_TRUE(fs::exists(batch / "plugins" / "sub" / "tagged.dll"));
    EXPECT_EQ(read_text(batch / "zorvane-a.dll"), "game");  // outside Plutonium: its bare name
    EXPECT_FALSE(fs::exists(g.mods() / "X"));
    EXPECT_FALSE(fs::exists(g.game / "zorvane-a.dll"));
    EXPECT_EQ(read_text(g.plugins() / "mine.dll"), "mine");
    auto list = list_of(batch);
    ASSERT_EQ(list.size(), 3u);
    for (const auto& entry : list) EXPECT_FALSE(fs::exists(entry.from)) << entry.from;
    // The list is pretty-printed with a two-space indent.
    EXPECT_TRUE(read_text(batch / "moved.json").starts_with("[\n  {\n    \"from\": "));
    // The old fixed hidden sibling must not be left in the batch.
    EXPECT_FALSE(fs::exists(batch / ".moved.json.zorvane-new"));
    // The move is logged with its count and the batch's path.
    EXPECT_NE(read_text(g.ctx.app_home / "log.txt").find("guard nerk-out: 3 moved to " + batch.string()),
              std::string::npos);
    // With every unit gone, online play checks as ok again.
    EXPECT_TRUE(guard_online_play_ok(g.ctx));
}

// The list is the only record of where the player's files went: it is replaced whole through the
// platform's replacing write (flushed, then renamed), never through a fixed hidden sibling.
TEST(PluginsAside, TheListIsWrittenByTheReplacingWrite) {
    GuardPlace g;
    FixedClock clock = FixedClock::at_seconds(now);
    write_text(g.plugins() / "a.dll", "a");
    write_text(g.plugins() / "b.dll", "b");
    std::vector<std::string> fixed_sibling;
    std::size_t list_renames = 0;
    ScopedFaults faults;
    // Notes any use of the fixed sibling name, whether as source or target, and for each rename
    // onto moved.json checks that it comes from a replacing-write sibling.
    faults.hook([&](platform::FsOp op, const Path& from, const Path& to) {
        for (const Path& path : {from, to}) {
            if (path.filename() == ".moved.json.zorvane-new") fixed_sibling.push_back(path.string());
        }
        if (op != platform::FsOp::rename || to.filename() != "moved.json") return;
        ++list_renames;
        EXPECT_TRUE(platform::is_sibling_of(from.filename().native(), "moved.json")) << from;
    });
    auto answer = guard_plugins_aside(g.ctx);
    faults.hook(nullptr);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["moved"], 2);
    EXPECT_EQ(fixed_sibling, std::vector<std::string>{});
    // Two units means at least two list writes: the list is rewritten before each move.
    EXPECT_GE(list_renames, 2u);
    const Path batch = g.aside(std::to_string(now));
    EXPECT_EQ(list_of(batch).size(), 2u);
    // Entries are in move order, a before b, each pairing the old place with the new.
    EXPECT_EQ(read_text(batch / "moved.json"), R"([
  {
    "from": ")" + (g.plugins() / "a.dll").string() +
                                                   R"(",
    "to": ")" + (batch / "plugins" / "a.dll").string() +
                                                   R"("
  },
  {
    "from": ")" + (g.plugins() / "b.dll").string() +
                                                   R"(",
    "to": ")" + (batch / "plugins" / "b.dll").string() +
                                                   R"("
  }
])");
    // The batch holds only the list and the mirrored folder, with no temporary file left over.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(batch)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"moved.json", "plugins"}));
}

TEST(NerkOut, FromAGameFolderNamedTheWayWineDoes) {
    // The in_wine_prefix layout puts the game folder outside the root, so its file still lands
    // under its bare name.
    GuardPlace g(PlutoniumKept::in_wine_prefix);
    FixedClock clock = FixedClock::at_seconds(now);
    write_text(g.game / "zorvane-a.dll", "game");
    auto answer = guard_move_nerk_out(g.ctx);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["moved"], 1);
    EXPECT_FALSE(fs::exists(g.game / "zorvane-a.dll"));
    EXPECT_EQ(read_text(g.moved_out(std::to_string(now)) / "zorvane-a.dll"), "game");
}

TEST(NerkOut, ALinkedFolderGoesAsTheLink) {
    GuardPlace g;
    // The player's own folders, linked in: what they hold stays where it is.
    write_text(g.dir / "dev" / "X" / "zorvane-nerk.json", "");
    make_folders(g.mods());
    // The link, not the folder it reaches, sits under mods.
    fs::create_directory_symlink(g.dir / "dev" / "X", g.mods() / "X");
    write_text(g.dir / "shared" / "zorvane-helper.dll", "");
    write_text(g.dir / "shared" / "mine.gsc", "");
    fs::create_directory_symlink(g.dir / "shared", g.t6() / "scripts");

    auto answer = guard_move_nerk_out(g.ctx);
    ASSERT_TRUE(answer) << answer.error().message;
    // Each link counts as one unit and is moved as a link, so what it points at never moves.
    EXPECT_EQ((*answer)["moved"], 2);
    const Path batch = Path((*answer)["to"].get<std::string>());
    EXPECT_TRUE(is_link(batch / "storage" / "t6" / "mods" / "X"));
    EXPECT_TRUE(is_link(batch / "storage" / "t6" / "scripts"));
    EXPECT_TRUE(fs::exists(g.dir / "dev" / "X" / "zorvane-nerk.json"));
    EXPECT_TRUE(fs::exists(g.dir / "shared" / "zorvane-helper.dll"));
    // symlink_status so that a dangling link left behind would still be seen.
    EXPECT_FALSE(fs::exists(fs::symlink_status(g.mods() / "X")));
}

// A stop (a kill) while a file is copied across drives leaves the hidden working copy in its batch;
// the next run clears it as it moves the file, which was still whole in its place.
TEST(NerkOut, AWorkingCopyAStopLeftIsCleared) {
    // Thrown from the hook, it ends the run mid-move the way a kill would.
    struct Stopped {};
    GuardPlace g;
    FixedClock clock = FixedClock::at_seconds(now);
    write_text(g.game / "zorvane-a.dll", "game");
    {
        ScopedFaults faults;
        // EXDEV on the direct rename makes the move copy into a working copy first, then rename it
        // into place.
        faults.fail(platform::FsOp::rename, g.game / "zorvane-a.dll", EXDEV);
        faults.hook([](platform::FsOp op, const Path& from, const Path&) {
            // Stops exactly at the rename of the finished copy to its final name.
            if (op == platform::FsOp::rename && from.filename() == ".zorvane-a.dll.zorvane-part") throw Stopped{};
        });
        EXPECT_THROW((void)guard_move_nerk_out(g.ctx), Stopped);
    }
    const Path stopped = g.moved_out(std::to_string(now));
    // The stop leaves the full copy inside the first batch, and the source is still whole.
    ASSERT_EQ(read_text(stopped / ".zorvane-a.dll.zorvane-part"), "game");

    // The second run takes a new batch, because the first second's name is taken, and clears the
    // first batch's copy on the way.
    auto answer = guard_move_nerk_out(g.ctx);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["moved"], 1);
    EXPECT_FALSE(fs::exists(stopped / ".zorvane-a.dll.zorvane-part"));
    EXPECT_EQ(read_text(g.moved_out(std::to_string(now) + " (2)") / "zorvane-a.dll"), "game");
    EXPECT_FALSE(fs::exists(g.game / "zorvane-a.dll"));
}

// Only the working copy of an entry whose place is still empty goes, and only inside the batch itself.
TEST(ClearBatchLeftovers, OnlyCopiesOfMovesThatNeverReachedTheirPlace) {
    GuardPlace g;
    const Path batches = g.ctx.app_home / "moved-out";
    const Path batch = batches / "1";
    const Path elsewhere = g.dir / "elsewhere";
    const Path linked_batch = g.dir / "linked batch";
    write_text(batch / ".gone.dll.zorvane-part", "stopped");  // its place is empty: goes
    write_text(batch / "here.dll", "placed");
    write_text(batch / ".here.dll.zorvane-part", "another's");  // its place is taken: stays
    write_text(batch / ".listed.dll.zorvane-part", "kept");     // an entry's own place: stays
    make_folders(batch / ".folder.dll.zorvane-part");           // not a file: stays
    write_text(elsewhere / ".x.dll.zorvane-part", "someone's");
    fs::create_directory_symlink(elsewhere, batch / "through");  // reached through a link: stays
    // Entries cover each case: one whose place is empty, one whose place is taken, one listing the
    // copy's own name, a folder, a place reached through a link, and a place outside the batch.
    write_moved_json(batch, {{g.game / "gone.dll", batch / "gone.dll"},
                             {g.game / "here.dll", batch / "here.dll"},
                             {g.game / "listed.dll", batch / "listed.dll"},
                             {g.game / ".listed.dll.zorvane-part", batch / ".listed.dll.zorvane-part"},
                             {g.game / "folder.dll", batch / "folder.dll"},
                             {g.game / "x.dll", batch / "through" / "x.dll"},
                             {g.game / "out.dll", g.dir / "out.dll"}});
    write_text(g.dir / ".out.dll.zorvane-part", "outside the batch: stays");
    write_text(linked_batch / ".y.dll.zorvane-part", "a linked batch: stays");
    write_moved_json(linked_batch, {{g.game / "y.dll", linked_batch / "y.dll"}});
    // Batch 2 is a link to a folder elsewhere, so its list is not acted on.
    fs::create_directory_symlink(linked_batch, batches / "2");

    clear_batch_leftovers(batches);
    EXPECT_FALSE(fs::exists(batch / ".gone.dll.zorvane-part"));
    for (const Path& stays :
         {batch / ".here.dll.zorvane-part", batch / ".listed.dll.zorvane-part", batch / ".folder.dll.zorvane-part",
          elsewhere / ".x.dll.zorvane-part", g.dir / ".out.dll.zorvane-part", linked_batch / ".y.dll.zorvane-part"})
        EXPECT_TRUE(fs::exists(stays)) << stays;
}

// A folder moves across drives entry by entry, each file through a working copy inside the folder's
// new place. A stop leaves one there; the next run clears it, and nothing of the player's that only
// looks like one.
TEST(ClearBatchLeftovers, CopiesInsideAFolderThatWasMoving) {
    GuardPlace g;
    const Path batches = g.ctx.app_home / "moved-out";
    const Path batch = batches / "1";
    const Path from = g.mods() / "X";
    const Path to = batch / "storage" / "t6" / "mods" / "X";
    // b.ff is eight bytes and the stopped copy holds three of them, so the copy matches the start
    // of the source.
    write_text(from / "zone" / "b.ff", "bbbbbbbb");
    write_text(from / "zone" / "c.ff", "cccc");
    // A file of the player's that only looks like a working copy, still waiting to move.
    write_text(from / "zone" / ".d.ff.zorvane-part", "the player's, not moved yet");
    write_text(from / "zone" / "d.ff", "dddd");
    write_text(from / "zorvane-nerk.json", "");
    write_text(to / "a.ff", "moved before the stop");
    write_text(to / "zone" / ".b.ff.zorvane-part", "bbb");    // the copy under way: goes
    // "other" is not the start of "cccc", so this copy does not come from c.ff and stays.
    write_text(to / "zone" / ".c.ff.zorvane-part", "other");  // not the start of c.ff: stays
    write_text(to / "zone" / ".d.ff.zorvane-part", "dd");     // a file of that name is still to move: stays
    write_text(to / "zone" / ".gone.ff.zorvane-part", "g");   // no such file where it came from: stays
    write_text(to / ".a.ff.zorvane-part", "m");               // a.ff arrived: stays
    write_moved_json(batch, {{from, to}});

    clear_batch_leftovers(batches);
    EXPECT_FALSE(fs::exists(to / "zone" / ".b.ff.zorvane-part"));
    for (const Path& stays : {to / "zone" / ".c.ff.zorvane-part", to / "zone" / ".d.ff.zorvane-part",
                              to / "zone" / ".gone.ff.zorvane-part", to / ".a.ff.zorvane-part", to / "a.ff"})
        EXPECT_TRUE(fs::exists(stays)) << stays;
    // Clearing never touches the source folder.
    EXPECT_EQ(read_text(from / "zone" / "b.ff"), "bbbbbbbb");

    // Once the folder it came from is gone, the move is over: nothing in its new place is a copy.
    fs::remove_all(from);
    // An empty copy-named file is written again; with the source gone it counts as the player's
    // and stays.
    write_text(to / "zone" / ".c.ff.zorvane-part", "");
    clear_batch_leftovers(batches);
    EXPECT_TRUE(fs::exists(to / "zone" / ".c.ff.zorvane-part"));
}

// What a stop while the list was being written leaves: a sibling of the list (the replacing write's,
// or the fixed one older versions wrote through). The list that reads is the record, so they go.
TEST(ClearBatchLeftovers, HalfWrittenListsGo) {
    GuardPlace g;
    const Path batches = g.ctx.app_home / "plugins-aside";
    const Path batch = batches / "1";
    write_text(batch / "plugins" / "a.dll", "a");
    write_moved_json(batch, {{g.plugins() / "a.dll", batch / "plugins" / "a.dll"}});
    // Leaves a sibling of the list the way a stopped replacing write would, holding text that does
    // not parse.
    const Path sibling = leave_replacing_sibling(batch / "moved.json", "[");
    // The test needs a real sibling path to check that it is removed.
    ASSERT_FALSE(sibling.empty());
    write_text(batch / ".moved.json.zorvane-new", "[");
    // A batch whose list doesn't read keeps everything.
    const Path unread = batches / "2";
    // This batch has only a sibling and no readable list, so nothing in it can be judged.
    write_text(unread / ".moved.json.zorvane-new", "[]");

    clear_batch_leftovers(batches);
    EXPECT_FALSE(fs::exists(sibling));
    EXPECT_FALSE(fs::exists(batch / ".moved.json.zorvane-new"));
    // The readable list itself survives untouched.
    EXPECT_EQ(list_of(batch).size(), 1u);
    EXPECT_TRUE(fs::exists(unread / ".moved.json.zorvane-new"));
}

TEST(NerkOut, AUnitInsideAnotherGoesWithIt) {
    GuardPlace g;
    // Two tagged files and a marker folder, all inside X.
    write_tagged_file(g.mods() / "X" / "a" / "tagged.dll", 64, 0);
    write_text(g.mods() / "X" / "b" / "zorvane-nerk.json", "");
    write_tagged_file(g.mods() / "X" / "c" / "tagged.asi", 64, 0);
    auto answer = guard_move_nerk_out(g.ctx);
    ASSERT_TRUE(answer) << answer.error().message;
    // Units inside another are not moved on their own: the three finds become one move that takes
    // X whole.
    EXPECT_EQ((*answer)["moved"], 1);
    EXPECT_FALSE(fs::exists(g.mods() / "X"));
}

TEST(NerkOut, RefusedWhenTheBatchWouldGoThroughALinkOrIntoPlutonium) {
    {
        GuardPlace g;
        write_text(g.plugins() / "zorvane-a.dll", "");
        make_folders(g.ctx.app_home);
        make_folders(g.dir / "elsewhere");
        // moved-out is a link to another folder, so the batch would be written through it.
        fs::create_directory_symlink(g.dir / "elsewhere", g.ctx.app_home / "moved-out");
        auto r = guard_move_nerk_out(g.ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "moved_out_linked");
        EXPECT_TRUE(r.error().refused);
        EXPECT_EQ(r.error().message,
                  "The app's own folder for files moved out is a link to another folder, so the files weren't moved "
                  "there.");
        EXPECT_EQ(r.error().fix, "Delete that link in the app's folder, then press Move them out again.");
        // Refused before writing anything: the link's target stays empty and the unit stays in
        // place.
        EXPECT_TRUE(fs::is_empty(g.dir / "elsewhere"));
        EXPECT_TRUE(fs::exists(g.plugins() / "zorvane-a.dll"));
    }
    {
        GuardPlace g;
        write_text(g.plugins() / "zorvane-a.dll", "");
        AppContext inside = g.ctx;
        // An app home inside the root would put the batch back into the root.
        inside.app_home = g.ctx.plutonium_root / "App";
        EXPECT_EQ(guard_move_nerk_out(inside).error().code, "moved_out_linked");
        // Refused before the app home is created.
        EXPECT_FALSE(fs::exists(inside.app_home));
    }
}

TEST(GuardMoves, RefusedWhileTheGameRuns) {
    GuardPlace g;
    write_text(g.plugins() / "zorvane-a.dll", "");
    write_text(g.plugins() / "mine.dll", "");
    RunningGame game(g.dir / "game-bin");
    ASSERT_TRUE(game.started());
    g.env.set("ZORVANE_TEST_ANY_GAME", "1");
    // Both moves have the same signature, so one loop checks that each refuses the same way.
    for (auto* verb : {&guard_move_nerk_out, &guard_plugins_aside}) {
        auto r = (*verb)(g.ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "game_running");
        EXPECT_EQ(r.error().message, "Black Ops II is running.");
        EXPECT_EQ(r.error().fix, "Close it first, then try again.");
        EXPECT_TRUE(r.error().refused);
    }
    EXPECT_TRUE(fs::exists(g.plugins() / "zorvane-a.dll"));
    EXPECT_TRUE(fs::exists(g.plugins() / "mine.dll"));
    // The refusal comes before app_home is created.
    EXPECT_FALSE(fs::exists(g.ctx.app_home));
}

TEST(MoveIntoFolder, AFailureInTheMiddleLeavesTheListTrue) {
    GuardPlace g;
    const Path& root = g.ctx.plutonium_root;
    const Path batch = g.dir / "batch";
    make_folders(batch);
    const std::vector<Path> units = {root / "a.dll", root / "sub" / "b.dll", root / "c.dll"};
    for (const auto& unit : units) write_text(unit, unit.filename().string());
    ScopedFaults faults;
    // Only the middle unit's rename fails, with EACCES.
    faults.fail(platform::FsOp::rename, units[1], EACCES);

    // move_into_folder goes on past the failure: units are moved one by one and each failure is
    // collected.
    auto r = move_into_folder(units, root, batch);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "move_out_partial");
    // A partial move is a failure but not a refusal, and the failed name is given relative to the
    // root.
    EXPECT_FALSE(r.error().refused);
    EXPECT_TRUE(r.error().message.starts_with("Moved 2 of 3 into the app's own folder; couldn't move sub/b.dll ("))
        << r.error().message;
    EXPECT_TRUE(r.error().message.ends_with(").")) << r.error().message;
    EXPECT_EQ(r.error().fix,
              "Close any program that has it open and make sure you may change that folder, then press Move them out "
              "again.");
    auto list = list_of(batch);
    // The list holds only the two that moved, in order, so it stays true to the files.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].from, units[0]);
    EXPECT_EQ(list[1].from, units[2]);
    EXPECT_EQ(list[1].to, batch / "c.dll");
    EXPECT_TRUE(fs::exists(units[1]));
    EXPECT_EQ(read_text(batch / "c.dll"), "c.dll");
}

TEST(MoveIntoFolder, EveryFailureRemovesTheBatch) {
    GuardPlace g;
    const Path& root = g.ctx.plutonium_root;
    const Path batch = g.dir / "batch";
    make_folders(batch);
    // A name with no text form cannot be written into the list.
    write_text(root / std::string("odd-\xff.dll"), "odd");
    // The first can't be recorded (its name has no text form), the second is gone.
    auto r = move_into_folder({root / std::string("odd-\xff.dll"), root / "gone.dll"}, root, batch);
    ASSERT_FALSE(r);
    EXPECT_TRUE(
        r.error().message.starts_with("Moved 0 of 2 into the app's own folder; couldn't move odd-\xef\xbf\xbd.dll ("))
        << r.error().message;
    // Failures are joined with ", ", each followed by its reason in parentheses.
    EXPECT_NE(r.error().message.find(", gone.dll ("), std::string::npos);
    // With nothing moved, the batch is removed, even though the caller made it.
    EXPECT_FALSE(fs::exists(batch));
    EXPECT_EQ(read_text(root / std::string("odd-\xff.dll")), "odd");
}

TEST(MoveIntoFolder, NamesOutsidePlutoniumGetFreePlaces) {
    GuardPlace g;
    const Path batch = g.dir / "batch";
    // The batch already has a list, which the moves replace.
    write_text(batch / "moved.json", "[]");
    write_text(g.game / "zorvane.asi", "1");
    write_text(g.dir / "other" / "zorvane.asi", "2");
    write_text(g.game / "moved.json", "3");  // never given the list's own name
    auto r = move_into_folder({g.game / "zorvane.asi", g.dir / "other" / "zorvane.asi", g.game / "moved.json"},
                              g.ctx.plutonium_root, batch);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(read_text(batch / "zorvane.asi"), "1");
    // Bare names that collide get " (2)" before the extension.
    EXPECT_EQ(read_text(batch / "zorvane (2).asi"), "2");
    // moved.json is kept for the list, so the player's file of that name goes to "moved (2).json".
    EXPECT_EQ(read_text(batch / "moved (2).json"), "3");
    EXPECT_EQ(list_of(batch).size(), 3u);
}

TEST(PluginsAside, NothingToMove) {
    GuardPlace g;
    // A zorvane- name is counted as ours, so the player has no plugins to move.
    write_text(g.plugins() / "zorvane-a.dll", "");  // ours, not the player's
    auto answer = guard_plugins_aside(g.ctx);
    ASSERT_TRUE(answer);
    // Only "moved" is answered when nothing moves, and no plugins-aside folder is made.
    EXPECT_EQ(answer->dump(), R"({"moved":0})");
    EXPECT_FALSE(fs::exists(g.ctx.app_home / "plugins-aside"));
}

TEST(PluginsAside, ALinkedFolderMovesOnce) {
    GuardPlace g;
    FixedClock clock = FixedClock::at_seconds(now);
    for (const char* name : {"a.dll", "b.dll", "c.asi"}) write_text(g.dir / "shared" / name, name);
    write_text(g.plugins() / "own" / "d.dll", "d");
    fs::create_directory_symlink(g.dir / "shared", g.plugins() / "linked");
    make_folders(g.aside(std::to_string(now)));  // this second's name is taken

    auto answer = guard_plugins_aside(g.ctx);
    ASSERT_TRUE(answer) << answer.error().message;
    const Path batch = g.aside(std::to_string(now) + " (2)");
    // Two entries: the link as one, the own folder as another, even though the linked folder holds
    // three files.
    EXPECT_EQ(answer->dump(), R"({"moved":2,"to":)" + Json(batch.string()).dump() + "}");
    EXPECT_TRUE(is_link(batch / "plugins" / "linked"));
    // A plain folder moves with its content.
    EXPECT_EQ(read_text(batch / "plugins" / "own" / "d.dll"), "d");
    EXPECT_EQ(read_text(g.dir / "shared" / "a.dll"), "a.dll");
    EXPECT_FALSE(fs::exists(fs::symlink_status(g.plugins() / "linked")));
    auto list = list_of(batch);
    ASSERT_EQ(list.size(), 2u);
    // Here the link comes first in the list, before own.
    EXPECT_EQ(list[0].from, g.plugins() / "linked");
    EXPECT_EQ(list[0].to, batch / "plugins" / "linked");
    EXPECT_FALSE(fs::exists(batch / ".moved.json.zorvane-new"));
}

TEST(IsSameOrInside, Table) {
    TempDir dir;
    make_folders(dir / "real" / "inner");
    fs::create_directory_symlink(dir / "real", dir / "via");
    struct Case {
        Path path, folder;
        bool inside;
    };
    // Cases cover: a folder being the same as itself, case differences, links on either side, a
    // longer sibling name such as realm that is not inside real, a parent that is not inside its
    // child, paths that do not exist, and the filesystem root.
    for (const auto& c : std::vector<Case>{
             {dir / "real", dir / "real", true},
             {dir / "real" / "inner" / "x", dir / "real", true},
             {dir / "REAL" / "Inner", dir / "real", true},
             {dir / "via" / "inner", dir / "real", true},
             {dir / "real" / "inner", dir / "via", true},
             {dir / "realm", dir / "real", false},
             {dir / "real", dir / "real" / "inner", false},
             {dir / "missing" / "x", dir / "missing", true},
             {dir / "real", Path("/"), true},
         }) {
        EXPECT_EQ(is_same_or_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    }
}
