/*
 * Tests finding the global .gsc scripts under a Plutonium root's storage/t6, moving them into
 * batch folders under the app home's set-aside folder, and moving them back. Each batch mirrors
 * the scripts' places below t6 and holds a moved.json list of from/to pairs. set_scripts_aside
 * records what it moved there, and put_scripts_back works only from lists it accepts, dropping
 * finished entries and emptied batches. ScopedFaults injects failures and stops to show what a
 * failed or interrupted run leaves on record. Hostile, broken and linked batches show what
 * put_scripts_back refuses.
 */
#include <signal.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "common/records_local.hpp"
#include "game/scripts_aside.hpp"
#include "platform/process.hpp"
#include "support/guard_folders.hpp"
#include "support/fake_folders.hpp"
#include "support/fixed_clock.hpp"
#include "support/fs_faults.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using namespace zorvane::test;

namespace {

// A fresh fixture per test: a temporary folder holding a fake Plutonium root at plu and an app
// home at app. t6 points at the root's storage/t6, where scripts live.
struct Scripts {
    TempDir dir;
    AppContext ctx;
    Path t6;
    // Fixed at the second that batch() names by default, and the tests expect their first batch
    // under that name.
    FixedClock clock = FixedClock::at_seconds(1700000000);

    Scripts() {
        ctx.plutonium_root = dir / "plu";
        ctx.app_home = dir / "app";
        ctx.plutonium_looked_up = false;  // named for the test: a real game elsewhere doesn't count
        make_fake_plutonium(ctx.plutonium_root, FakeLauncher::script_with_mark);
        t6 = ctx.plutonium_root / "storage" / "t6";
    }
    // Batches sit in app/set-aside, named by second. Another batch in the same second gets " (2)"
    // appended, which the tests pass in.
    Path batch(const std::string& name = "1700000000") const { return ctx.app_home / "set-aside" / name; }
    // Reads a batch's moved.json back into from/to pairs, the same list put_scripts_back works
    // from.
    std::vector<Moved> list_of(const Path& batch_folder) const {
        return moved_list_from_json(read_text(batch_folder / "moved.json")).value();
    }
};

}  // namespace

TEST(GlobalScripts, FoundSortedWithoutScriptdata) {
    Scripts s;
    write_text(s.t6 / "scripts" / "zm" / "b.gsc", "b");
    write_text(s.t6 / "scripts" / "a.gsc", "a");
    write_text(s.t6 / "raw" / "x.gsc", "x");
    write_text(s.t6 / "raw" / "scriptdata" / "keep.txt", "k");
    write_text(s.t6 / "raw" / "ScriptData" / "counts.gsc", "c");  // letter case counts
    write_text(s.t6 / "mods" / "m" / "mod.ff", "m");
    std::filesystem::create_symlink(s.t6 / "scripts" / "a.gsc", s.t6 / "scripts" / "link.gsc");
    // Only .gsc files are found, in path order: raw/ScriptData/counts.gsc comes before raw/x.gsc
    // because S sorts before x. The lower-case scriptdata folder is skipped, the .ff file under
    // mods is no script, and the link is not listed.
    EXPECT_EQ(find_global_scripts(s.ctx),
              (std::vector<Path>{s.t6 / "raw" / "ScriptData" / "counts.gsc", s.t6 / "raw" / "x.gsc",
                                 s.t6 / "scripts" / "a.gsc", s.t6 / "scripts" / "zm" / "b.gsc"}));
}

TEST(ScriptsAside, NothingToMove) {
    Scripts s;
    // Only a file under the skipped scriptdata folder, so there is nothing to move.
    write_text(s.t6 / "raw" / "scriptdata" / "only.txt", "k");
    auto r = set_scripts_aside(s.ctx);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0u);
    // With a count of zero, not even the set-aside folder is made.
    EXPECT_FALSE(std::filesystem::exists(s.ctx.app_home / "set-aside"));
    EXPECT_EQ(put_scripts_back(s.ctx), 0u);  // no set-aside folder
}

TEST(ScriptsAside, AsideAndBack) {
    Scripts s;
    write_text(s.t6 / "scripts" / "zm" / "b.gsc", "b");
    write_text(s.t6 / "raw" / "x.gsc", "x");
    auto r = set_scripts_aside(s.ctx);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 2u);
    EXPECT_FALSE(std::filesystem::exists(s.t6 / "scripts" / "zm" / "b.gsc"));
    EXPECT_EQ(read_text(s.batch() / "scripts" / "zm" / "b.gsc"), "b");
    auto list = s.list_of(s.batch());
    ASSERT_EQ(list.size(), 2u);
    // The list follows the sorted order, so raw/x.gsc comes first and the zm script second. Each
    // to mirrors the from's place below t6 inside the batch.
    EXPECT_EQ(list[1].from, s.t6 / "scripts" / "zm" / "b.gsc");
    EXPECT_EQ(list[1].to, s.batch() / "scripts" / "zm" / "b.gsc");
    // moved.json is written as JSON indented by two spaces.
    EXPECT_TRUE(read_text(s.batch() / "moved.json").starts_with("[\n  {\n    \"from\": "));
    EXPECT_FALSE(std::filesystem::exists(s.batch() / ".moved.json.zorvane-new"));

    // A second run in the same second makes its own batch.
    write_text(s.t6 / "scripts" / "c.gsc", "c");
    ASSERT_EQ(set_scripts_aside(s.ctx).value(), 1u);
    EXPECT_TRUE(std::filesystem::exists(s.batch("1700000000 (2)") / "scripts" / "c.gsc"));

    // The player puts a new file at an old place: that one stays aside.
    write_text(s.t6 / "raw" / "x.gsc", "new");
    // Two come back: b.gsc from the first batch and c.gsc from the second. x.gsc stays in its
    // batch because a file already holds its place, and its entry stays on the list.
    EXPECT_EQ(put_scripts_back(s.ctx), 2u);
    EXPECT_EQ(read_text(s.t6 / "scripts" / "zm" / "b.gsc"), "b");
    EXPECT_EQ(read_text(s.t6 / "raw" / "x.gsc"), "new");
    auto left = s.list_of(s.batch());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].from, s.t6 / "raw" / "x.gsc");
    EXPECT_FALSE(std::filesystem::exists(s.batch("1700000000 (2)")));  // finished batches go

    std::filesystem::remove(s.t6 / "raw" / "x.gsc");
    // With the place free again, x.gsc returns. Its batch empties and is removed, leaving
    // set-aside present but empty.
    EXPECT_EQ(put_scripts_back(s.ctx), 1u);
    EXPECT_EQ(read_text(s.t6 / "raw" / "x.gsc"), "x");
    EXPECT_TRUE(std::filesystem::is_empty(s.ctx.app_home / "set-aside"));
}

TEST(ScriptsAside, BatchNameTakenGetsTheNextNumber) {
    Scripts s;
    write_text(s.t6 / "scripts" / "a.gsc", "a");
    // A folder named for this second already holds a file, so the run takes the (2) name rather
    // than mixing with it.
    write_text(s.batch() / "scripts" / "a.gsc", "already");  // a folder of this second exists
    ASSERT_EQ(set_scripts_aside(s.ctx).value(), 1u);
    EXPECT_EQ(read_text(s.batch("1700000000 (2)") / "scripts" / "a.gsc"), "a");
}

TEST(ScriptsAside, RefusedWhileTheGameRuns) {
    Scripts s;
    write_text(s.t6 / "scripts" / "a.gsc", "a");
    // The game and the environment variable live only inside the lambda, so both are gone before
    // the results are checked.
    auto r = [&] {
        zorvane::test::RunningGame game(s.dir.path());
        EXPECT_TRUE(game.started());
        // With looked_up false, a running copy counts only through this variable.
        ScopedEnv env(std::map<std::string, std::string>{{"ZORVANE_TEST_ANY_GAME", "1"}});
        return set_scripts_aside(s.ctx);
    }();
    ASSERT_FALSE(r);
    // The refusal comes before anything moves: it has its own code and message, the script stays,
    // and no set-aside folder is made.
    EXPECT_EQ(r.error().code, "game_running");
    EXPECT_EQ(r.error().message, "Close Black Ops II first, then try again.");
    EXPECT_TRUE(std::filesystem::exists(s.t6 / "scripts" / "a.gsc"));
    EXPECT_FALSE(std::filesystem::exists(s.ctx.app_home / "set-aside"));
}

TEST(ScriptsAside, FailuresKeepEveryMovedScriptOnRecord) {
    {
        // One script that can't move stays and isn't counted.
        Scripts s;
        write_text(s.t6 / "scripts" / "a.gsc", "a");
        write_text(s.t6 / "scripts" / "b.gsc", "b");
        ScopedFaults faults;
        // Only the rename of a.gsc fails, with a permission error. The run goes on to b.gsc and
        // counts only that.
        faults.fail(platform::FsOp::rename, s.t6 / "scripts" / "a.gsc", EACCES);
        ASSERT_EQ(set_scripts_aside(s.ctx).value(), 1u);
        EXPECT_TRUE(std::filesystem::exists(s.t6 / "scripts" / "a.gsc"));
        auto list = s.list_of(s.batch());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].from, s.t6 / "scripts" / "b.gsc");
    }
    {
        // A destination folder that can't be made ends the run; what moved before is on record.
        Scripts s;
        write_text(s.t6 / "raw" / "a.gsc", "a");
        write_text(s.t6 / "scripts" / "b.gsc", "b");
        // Once the first script has moved, a file takes the place of the batch's scripts folder.
        ScopedFaults faults;
        // Here to is batch/raw/a.gsc, so two parent_path steps give the batch folder. The file
        // written as scripts there blocks the folder b.gsc needs.
        faults.hook([&](platform::FsOp op, const Path& from, const Path& to) {
            if (op == platform::FsOp::rename && from == s.t6 / "raw" / "a.gsc")
                write_text(to.parent_path().parent_path() / "scripts", "in the way");
        });
        auto r = set_scripts_aside(s.ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "set_aside");
        EXPECT_TRUE(r.error().message.starts_with("Couldn't make the set-aside folder (")) << r.error().message;
        auto list = s.list_of(s.batch());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].from, s.t6 / "raw" / "a.gsc");
        EXPECT_TRUE(std::filesystem::exists(s.t6 / "scripts" / "b.gsc"));
        // With the hook off and the blocking file gone, the script already on record comes back.
        faults.hook(nullptr);
        std::filesystem::remove(s.batch() / "scripts");
        EXPECT_EQ(put_scripts_back(s.ctx), 1u);
        EXPECT_EQ(read_text(s.t6 / "raw" / "a.gsc"), "a");
    }
    {
        // The list can't be written: nothing is moved without its record.
        Scripts s;
        write_text(s.t6 / "scripts" / "a.gsc", "a");
        ScopedFaults faults;
        // Opening moved.json fails as if the disk were full, and the run fails with the list's
        // message.
        faults.fail(platform::FsOp::open, s.batch() / "moved.json", ENOSPC);
        auto r = set_scripts_aside(s.ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "set_aside");
        EXPECT_TRUE(r.error().message.starts_with("Couldn't save the list of moved files (")) << r.error().message;
        EXPECT_TRUE(std::filesystem::exists(s.t6 / "scripts" / "a.gsc"));
    }
    {
        // A script whose name has no text form can't be recorded, so it isn't moved.
        Scripts s;
        write_text(s.t6 / "scripts" / std::string("odd-\xff.gsc"), "a");
        auto r = set_scripts_aside(s.ctx);
        ASSERT_FALSE(r);
        // The same list message as a write failure, and the script stays where it was.
        EXPECT_TRUE(r.error().message.starts_with("Couldn't save the list of moved files ("));
        EXPECT_TRUE(std::filesystem::exists(s.t6 / "scripts" / std::string("odd-\xff.gsc")));
    }
}

// A stop while a script is copied across drives leaves the working copy where the copy was going:
// in the set-aside batch when setting aside, beside the script's place when putting back. The next
// run of either clears it.
TEST(ScriptsAside, AStopAcrossDrivesLeavesNoWorkingCopy) {
    struct Stopped {};
    // The rename of the source fails with EXDEV, as between drives, so the move goes through a
    // .a.gsc.zorvane-part copy. The hook throws when that part file is renamed, and the part file
    // still exists afterwards, so the stop leaves a complete working copy.
    auto stop_at_copy = [](ScopedFaults& faults, const Path& source) {
        faults.fail(platform::FsOp::rename, source, EXDEV);
        faults.hook([](platform::FsOp op, const Path& from, const Path&) {
            if (op == platform::FsOp::rename && from.filename() == ".a.gsc.zorvane-part") throw Stopped{};
        });
    };
    {
        SCOPED_TRACE("aside");
        Scripts s;
        write_text(s.t6 / "scripts" / "a.gsc", "a script");
        {
            ScopedFaults faults;
            stop_at_copy(faults, s.t6 / "scripts" / "a.gsc");
            // The inner scope ends the faults, so the next call runs normally.
            EXPECT_THROW((void)set_scripts_aside(s.ctx), Stopped);
        }
        // The working copy sits in the batch where a.gsc was going, holding the script's full
        // content.
        ASSERT_EQ(read_text(s.batch() / "scripts" / ".a.gsc.zorvane-part"), "a script");
        // The part file is cleared, and a.gsc, never removed from its place, reads the same.
        put_scripts_back(s.ctx);
        EXPECT_FALSE(std::filesystem::exists(s.batch() / "scripts" / ".a.gsc.zorvane-part"));
        EXPECT_EQ(read_text(s.t6 / "scripts" / "a.gsc"), "a script");
    }
    {
        SCOPED_TRACE("back");
        Scripts s;
        write_text(s.t6 / "scripts" / "a.gsc", "a script");
        ASSERT_EQ(set_scripts_aside(s.ctx).value(), 1u);
        {
            ScopedFaults faults;
            // Now the batch's copy is the source, so the stop leaves the part file beside the
            // script's place in t6.
            stop_at_copy(faults, s.batch() / "scripts" / "a.gsc");
            EXPECT_THROW((void)put_scripts_back(s.ctx), Stopped);
        }
        ASSERT_EQ(read_text(s.t6 / "scripts" / ".a.gsc.zorvane-part"), "a script");
        // The next run removes the part file, moves a.gsc back, counts it, and removes the emptied
        // batch.
        EXPECT_EQ(put_scripts_back(s.ctx), 1u);
        EXPECT_FALSE(std::filesystem::exists(s.t6 / "scripts" / ".a.gsc.zorvane-part"));
        EXPECT_EQ(read_text(s.t6 / "scripts" / "a.gsc"), "a script");
        EXPECT_FALSE(std::filesystem::exists(s.batch()));
    }
}

TEST(ScriptsBack, HostileAndBrokenLists) {
    Scripts s;
    const Path batch = s.batch("1");
    write_text(batch / "scripts" / "ok.gsc", "ok");
    write_text(batch / "scripts" / "evil.gsc", "evil");
    write_text(s.dir / "outside.gsc", "outside");
    make_folders(s.dir / "elsewhere");
    make_folders(s.t6 / "raw");
    std::filesystem::create_symlink(s.dir / "elsewhere", s.t6 / "raw" / "linked");
    // Builds one list entry from two paths as text; the paths here hold no quotes.
    auto entry = [](const Path& from, const Path& to) {
        return "{\"from\":\"" + from.string() + "\",\"to\":\"" + to.string() + "\"}";
    };
    const std::vector<std::string> hostile = {
        entry(s.dir / "plu" / "bin" / "evil.exe", batch / "scripts" / "evil.gsc"),    // from outside storage/t6
        entry(s.t6 / ".." / ".." / "bin" / "x.exe", batch / "scripts" / "evil.gsc"),  // climbs out with ..
        entry(Path("plu/storage/t6/scripts/r.gsc"), batch / "scripts" / "evil.gsc"),  // not a full path
        entry(s.t6 / "scripts" / "stolen.gsc", s.dir / "outside.gsc"),                // kept outside the batch
        entry(s.t6 / "scripts" / "stolen.gsc", batch / ".." / ".." / ".." / "outside.gsc"),
        entry(s.t6, batch / "scripts" / "evil.gsc"),                                  // storage/t6 itself
        entry(s.t6 / "raw" / "linked" / "evil.gsc", batch / "scripts" / "evil.gsc"),  // through a link out of it
    };
    std::string list = "[";
    for (const auto& h : hostile) list += h + ",";
    list += entry(s.t6 / "scripts" / "ok.gsc", batch / "scripts" / "ok.gsc") + "]";
    write_text(batch / "moved.json", list);

    // Unreadable and unparsable lists leave their batches alone.
    write_text(s.batch("2") / "moved.json" / "x", "a folder, not a list");
    write_text(s.batch("2") / "scripts" / "kept.gsc", "kept");
    write_text(s.batch("3") / "moved.json", "[{\"from\":1}]");
    write_text(s.batch("3") / "scripts" / "kept.gsc", "kept");
    write_text(s.batch("4"), "a file among the batches");
    make_folders(s.batch("5"));

    // Only ok.gsc returns. Nothing is written at any hostile place, the link's target stays empty,
    // and batch 1's list keeps exactly the rejected entries.
    EXPECT_EQ(put_scripts_back(s.ctx), 1u);
    EXPECT_EQ(read_text(s.t6 / "scripts" / "ok.gsc"), "ok");
    EXPECT_FALSE(std::filesystem::exists(s.dir / "plu" / "bin" / "evil.exe"));
    EXPECT_FALSE(std::filesystem::exists(s.t6 / "scripts" / "stolen.gsc"));
    EXPECT_EQ(read_text(s.dir / "outside.gsc"), "outside");
    EXPECT_TRUE(std::filesystem::is_empty(s.dir / "elsewhere"));
    EXPECT_EQ(s.list_of(batch).size(), hostile.size());
    EXPECT_TRUE(std::filesystem::exists(s.batch("2") / "scripts" / "kept.gsc"));
    EXPECT_EQ(read_text(s.batch("3") / "moved.json"), "[{\"from\":1}]");
    EXPECT_TRUE(std::filesystem::exists(s.batch("3") / "scripts" / "kept.gsc"));
    EXPECT_TRUE(std::filesystem::exists(s.batch("4")));
    EXPECT_TRUE(std::filesystem::exists(s.batch("5")));

    // An empty list: the batch is finished and goes.
    write_text(s.batch("5") / "moved.json", "[]");
    EXPECT_EQ(put_scripts_back(s.ctx), 0u);
    EXPECT_FALSE(std::filesystem::exists(s.batch("5")));
}

// A batch that is a link to a folder elsewhere is no batch: its files and list stay where they are.
TEST(ScriptsBack, ALinkedBatchIsLeftAlone) {
    Scripts s;
    const Path outside = s.dir / "someone's folder";
    write_text(outside / "scripts" / "theirs.gsc", "theirs");
    const std::string list = "[{\"from\":\"" + (s.t6 / "scripts" / "theirs.gsc").string() + "\",\"to\":\"" +
                             (s.batch("9") / "scripts" / "theirs.gsc").string() + "\"}]";
    write_text(outside / "moved.json", list);
    make_folders(s.batch("9").parent_path());
    // Batch 9 is a directory link to a folder outside set-aside that holds a list and a script
    // laid out like a batch.
    std::filesystem::create_directory_symlink(outside, s.batch("9"));

    // Nothing comes back, and the outside files, the list and the link itself are left as found.
    EXPECT_EQ(put_scripts_back(s.ctx), 0u);
    EXPECT_FALSE(std::filesystem::exists(s.t6 / "scripts" / "theirs.gsc"));
    EXPECT_EQ(read_text(outside / "scripts" / "theirs.gsc"), "theirs");
    EXPECT_EQ(read_text(outside / "moved.json"), list);
    EXPECT_TRUE(std::filesystem::is_symlink(s.batch("9")));
}

TEST(ScriptsBack, OlderBatchFirst) {
    Scripts s;
    // Two batches of one second both claim scripts/a.gsc, each holding its own batch name as
    // content.
    for (const char* name : {"1700000000", "1700000000 (2)"}) {
        write_text(s.batch(name) / "scripts" / "a.gsc", name);
        write_text(s.batch(name) / "moved.json", "[{\"from\":\"" + (s.t6 / "scripts" / "a.gsc").string() +
                                                     "\",\"to\":\"" + (s.batch(name) / "scripts" / "a.gsc").string() +
                                                     "\"}]");
    }
    // The plain-named batch goes first, so its a.gsc takes the place. The (2) batch then finds the
    // place taken and keeps its entry.
    EXPECT_EQ(put_scripts_back(s.ctx), 1u);
    EXPECT_EQ(read_text(s.t6 / "scripts" / "a.gsc"), "1700000000");
    EXPECT_EQ(s.list_of(s.batch("1700000000 (2)")).size(), 1u);
}
