/*
 * Tests moving set-aside plugins back into Plutonium's plugins folder and listing what is still
 * set aside. Each test builds a GuardPlace, whose ctx gives plutonium_root and app_home, whose
 * plugins() is the plugins folder and whose aside(name) is one batch folder; a batch holds the
 * kept copies and a moved.json list of {from, kept} pairs. guard_plugins_aside fills a batch named
 * after the clock's seconds, plugins_back answers JSON with a put_back count and the refused
 * destinations, and set_aside_list reports each listed entry with its taken flag and why text.
 * ScopedFaults injects rename failures and hooks that throw, standing in for a stop mid-copy.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "common/records_local.hpp"
#include "game/guard_back.hpp"
#include "game/guard_moves.hpp"
#include "game/guard_rules.hpp"
#include "support/fixed_clock.hpp"
#include "support/fs_faults.hpp"
#include "support/guard_folders.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using namespace zorvane::test;
namespace fs = std::filesystem;

namespace {

// The exact why text set_aside_list gives for an entry whose place in the plugins folder is
// already occupied; several tests compare against it.
const std::string taken_why =
    "a file of that name is in your Plutonium folder now, and Put back never writes over it: move or rename that "
    "one, then press Put back again";

// Reads a batch's moved.json back; value() throws if the list can't be read or parsed, so call it
// only where the list must still exist.
std::vector<Moved> list_of(const Path& batch) { return moved_list_from_json(read_text(batch / "moved.json")).value(); }

}  // namespace

// With no aside folder nothing goes back, and app_home must not be created just by looking.
TEST(PluginsBack, NoAsideFolder) {
    GuardPlace g;
    EXPECT_EQ(plugins_back(g.ctx).dump(), R"({"put_back":0,"refused":[]})");
    EXPECT_FALSE(fs::exists(g.ctx.app_home));
    EXPECT_TRUE(set_aside_list(g.ctx).empty());
}

// The clock at 1700000000 makes the batch folder "1700000000".
TEST(PluginsBack, AsideAndBackWithATakenPlace) {
    GuardPlace g;
    FixedClock clock = FixedClock::at_seconds(1700000000);
    write_text(g.plugins() / "a.dll", "a");
    write_text(g.plugins() / "sub" / "b.dll", "b");
    // Both plugins move, including the one in a subfolder, so nested paths are kept under
    // batch/plugins.
    ASSERT_EQ(guard_plugins_aside(g.ctx).value()["moved"], 2);
    const Path batch = g.aside("1700000000");
    // A new file at a.dll's place makes that entry taken.
    write_text(g.plugins() / "a.dll", "the player's new one");

    auto items = set_aside_list(g.ctx);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].file, "plugins/a.dll");
    EXPECT_EQ(items[0].kept, (batch / "plugins" / "a.dll").string());
    EXPECT_TRUE(items[0].taken);
    EXPECT_EQ(items[0].why, taken_why);
    EXPECT_EQ(items[1].file, "plugins/sub/b.dll");
    EXPECT_FALSE(items[1].taken);
    EXPECT_EQ(items[1].why, "");

    // Taken stays in its batch without being refused; the other goes back.
    EXPECT_EQ(plugins_back(g.ctx).dump(), R"({"put_back":1,"refused":[]})");
    EXPECT_EQ(read_text(g.plugins() / "sub" / "b.dll"), "b");
    EXPECT_EQ(read_text(g.plugins() / "a.dll"), "the player's new one");
    // Only the entry that went back leaves the list; the taken one keeps its original destination
    // in from.
    ASSERT_EQ(list_of(batch).size(), 1u);
    EXPECT_EQ(list_of(batch)[0].from, g.plugins() / "a.dll");

    // Once the place is free, the next run puts the kept copy back.
    fs::remove(g.plugins() / "a.dll");
    EXPECT_EQ(plugins_back(g.ctx).dump(), R"({"put_back":1,"refused":[]})");
    EXPECT_EQ(read_text(g.plugins() / "a.dll"), "a");
    EXPECT_FALSE(fs::exists(batch));  // every entry went back: the batch and its list go
    EXPECT_TRUE(set_aside_list(g.ctx).empty());
}

// Every entry but the last tries to write outside the plugins folder, read from outside the batch,
// or restore something that isn't a plain plugin file; only kept.dll may go back.
TEST(PluginsBack, HostileListsAreRefused) {
    GuardPlace g;
    const Path batch = g.aside("5");
    const Path plugins = g.plugins();
    write_text(batch / "plugins" / "kept.dll", "kept");
    write_text(batch / "plugins" / "evil.dll", "evil");
    write_text(batch / "plugins" / "zorvane-x.dll", "ours");
    make_folders(batch / "plugins" / "folder.dll");
    write_text(g.dir / "outside.dll", "outside");
    write_text(g.dir / "elsewhere" / "keep.txt", "");
    make_folders(plugins);
    // A link inside plugins pointing elsewhere, so a path that looks inside plugins lands outside.
    fs::create_directory_symlink(g.dir / "elsewhere", plugins / "linked");
    make_folders(g.dir / "kept-elsewhere");
    // A link inside the batch pointing out, so a kept path that looks inside the batch reads
    // someone else's file.
    fs::create_directory_symlink(g.dir / "kept-elsewhere", batch / "escape");
    write_text(g.dir / "kept-elsewhere" / "x.dll", "not the batch's");

    const std::vector<std::pair<Path, Path>> entries = {
        {g.ctx.plutonium_root / "bin" / "evil.exe", batch / "plugins" / "evil.dll"},  // not into plugins
        {plugins / ".." / "bin" / "evil.exe", batch / "plugins" / "evil.dll"},        // climbs out
        {Path("Plutonium/plugins/evil.dll"), batch / "plugins" / "evil.dll"},         // not a full path
        {plugins / "linked" / "evil.dll", batch / "plugins" / "evil.dll"},            // through a link out
        {plugins / "stolen.dll", g.dir / "outside.dll"},                              // kept outside the batch
        {plugins / "stolen.dll", batch / ".." / ".." / ".." / "outside.dll"},
        {plugins / "stolen.dll", batch / "escape" / "x.dll"},         // kept through a link out
        {plugins / "stolen.dll", batch / "plugins" / "deleted.dll"},  // kept copy gone
        {plugins / "stolen.dll", batch / "plugins" / "folder.dll"},   // a folder
        {plugins / "ours.dll", batch / "plugins" / "zorvane-x.dll"},  // one of ours
        {plugins / "kept.dll", batch / "plugins" / "kept.dll"},
    };
    write_moved_json(batch, entries);

    const Json answer = plugins_back(g.ctx);
    EXPECT_EQ(answer["put_back"], 1);
    Json expected_refused = Json::array();
    // Refused destinations come back in list order, so the expected array is every entry but the
    // last, by its from path.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) expected_refused.push_back(entries[i].first.string());
    EXPECT_EQ(answer["refused"], expected_refused);
    EXPECT_EQ(read_text(plugins / "kept.dll"), "kept");
    EXPECT_FALSE(fs::exists(g.ctx.plutonium_root / "bin" / "evil.exe"));
    EXPECT_FALSE(fs::exists(plugins / "stolen.dll"));
    EXPECT_FALSE(fs::exists(plugins / "ours.dll"));
    EXPECT_FALSE(fs::exists(g.dir / "elsewhere" / "evil.dll"));
    EXPECT_EQ(read_text(g.dir / "outside.dll"), "outside");
    EXPECT_EQ(read_text(g.dir / "kept-elsewhere" / "x.dll"), "not the batch's");
    // Refused entries stay in the list; only kept.dll's entry is removed.
    EXPECT_EQ(list_of(batch).size(), entries.size() - 1);
    // The log records the refusal count, 10 here, in one line.
    EXPECT_NE(read_text(g.ctx.app_home / "log.txt")
                  .find("plugins back: 10 entr(ies) refused (outside plugins, not from the aside folder, or ours)"),
              std::string::npos);

    // What the doctor's list says of each kind; a kept copy that is gone isn't listed.
    std::map<std::string, std::string> why_by_kept;
    for (const auto& item : set_aside_list(g.ctx)) why_by_kept[item.file + " <- " + item.kept] = item.why;
    // Two fewer than the list: kept.dll went back, and the entry whose kept copy was deleted isn't
    // listed.
    EXPECT_EQ(why_by_kept.size(), entries.size() - 2);
    EXPECT_EQ(why_by_kept["plugins/ours.dll <- " + (batch / "plugins" / "zorvane-x.dll").string()],
              "its name or contents are those of the app's own offline files, which never go into your Plutonium "
              "folder");
    EXPECT_EQ(why_by_kept["plugins/linked/evil.dll <- " + (batch / "plugins" / "evil.dll").string()],
              "the folder it came from is a link to a folder outside your Plutonium folder, and Put back puts files "
              "only into your plugins folder");
    EXPECT_EQ(why_by_kept["plugins/stolen.dll <- " + (batch / "plugins" / "folder.dll").string()],
              "what the app keeps of it isn't a file or a link it can put back");
}

// Three batches keep a.dll; "1700000000 (2)" wins, so suffixed batches of the same second count as
// newer and "99" as oldest. After it goes back the place is taken, so the other two wait.
TEST(PluginsBack, NewestBatchFirstAndBrokenBatches) {
    GuardPlace g;
    const Path place = g.plugins() / "a.dll";
    for (const char* name : {"1700000000", "1700000000 (2)", "99"}) {
        write_text(g.aside(name) / "plugins" / "a.dll", name);
        write_moved_json(g.aside(name), {{place, g.aside(name) / "plugins" / "a.dll"}});
    }
    // moved.json here is a folder: the batch can't be read and is left entirely as it is, b.dll
    // included.
    write_text(g.aside("1") / "moved.json" / "x", "a folder, not a list");  // unreadable: left alone
    write_text(g.aside("1") / "plugins" / "b.dll", "b");
    // A list that parses to nothing usable is treated as empty: the list file is removed but c.dll
    // stays.
    write_text(g.aside("2") / "moved.json", "[{\"from\": 1}]");  // unparsable: counts as empty
    write_text(g.aside("2") / "plugins" / "c.dll", "c");
    // A plain file among the batch folders is skipped, not removed.
    write_text(g.aside("3"), "a file among the batches");

    EXPECT_EQ(plugins_back(g.ctx).dump(), R"({"put_back":1,"refused":[]})");
    EXPECT_EQ(read_text(place), "1700000000 (2)");
    EXPECT_EQ(list_of(g.aside("1700000000")).size(), 1u);
    EXPECT_EQ(list_of(g.aside("99")).size(), 1u);
    EXPECT_FALSE(fs::exists(g.aside("1700000000 (2)")));
    EXPECT_TRUE(fs::exists(g.aside("1") / "moved.json" / "x"));
    EXPECT_FALSE(fs::exists(g.aside("2") / "moved.json"));
    EXPECT_EQ(read_text(g.aside("2") / "plugins" / "c.dll"), "c");
    EXPECT_TRUE(fs::exists(g.aside("3")));

    // The older entries wait on the taken place.
    auto items = set_aside_list(g.ctx);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].taken);
    EXPECT_EQ(items[0].why, taken_why);
    // The two kept paths compare as text, so the "1700000000" batch sorts before "99".
    EXPECT_LT(items[0].kept, items[1].kept);
}

// A batch that is a link to a folder elsewhere is no batch: nothing goes back from it, its list stays
// and the doctor's list doesn't name it.
TEST(PluginsBack, ALinkedBatchIsLeftAlone) {
    GuardPlace g;
    const Path outside = g.dir / "someone's folder";
    write_text(outside / "plugins" / "theirs.dll", "theirs");
    // The list names the aside path as kept, so following the link would make the entry look like
    // it belongs to the batch.
    write_moved_json(outside, {{g.plugins() / "theirs.dll", g.aside("9") / "plugins" / "theirs.dll"}});
    const std::string list = read_text(outside / "moved.json");
    make_folders(g.aside("9").parent_path());
    fs::create_directory_symlink(outside, g.aside("9"));

    EXPECT_EQ(plugins_back(g.ctx).dump(), R"({"put_back":0,"refused":[]})");
    EXPECT_FALSE(fs::exists(g.plugins() / "theirs.dll"));
    EXPECT_EQ(read_text(outside / "plugins" / "theirs.dll"), "theirs");
    EXPECT_EQ(read_text(outside / "moved.json"), list);
    EXPECT_TRUE(fs::is_symlink(g.aside("9")));
    EXPECT_TRUE(set_aside_list(g.ctx).empty());
}

// A stop (a kill) in the middle of setting a plugin aside across drives leaves the hidden working
// copy in the batch and the plugin in its place. The next run clears the copy, and Put back counts
// the plugin as back instead of refusing it.
TEST(PluginsBack, AMoveAcrossDrivesThatStoppedLeavesNothingBehind) {
    // Thrown from a fault hook to end the call as a kill would, with no cleanup of the part file.
    struct Stopped {};
    for (const bool aside_again : {false, true}) {
        SCOPED_TRACE(aside_again ? "set aside again, then put back" : "put back");
        GuardPlace g;
        FixedClock clock = FixedClock::at_seconds(1700000000);
        write_text(g.plugins() / "a.dll", "a");
        {
            ScopedFaults faults;
            // EXDEV on the direct rename forces the copy route: write .a.dll.zorvane-part in the
            // batch, then rename it; the hook throws at that second rename.
            faults.fail(platform::FsOp::rename, g.plugins() / "a.dll", EXDEV);
            faults.hook([](platform::FsOp op, const Path& from, const Path&) {
                if (op == platform::FsOp::rename && from.filename() == ".a.dll.zorvane-part") throw Stopped{};
            });
            EXPECT_THROW((void)guard_plugins_aside(g.ctx), Stopped);
        }
        const Path batch = g.aside("1700000000");
        // The list was written before the copy, so it already names a.dll even though the plugin
        // never left.
        ASSERT_EQ(read_text(batch / "plugins" / ".a.dll.zorvane-part"), "a");
        ASSERT_EQ(list_of(batch).size(), 1u);

        if (aside_again) {
            // a.dll is still in place, so setting aside again moves it into a new "(2)" batch and
            // clears the old part file.
            ASSERT_EQ(guard_plugins_aside(g.ctx).value()["moved"], 1);
            EXPECT_FALSE(fs::exists(batch / "plugins" / ".a.dll.zorvane-part"));
            EXPECT_EQ(read_text(g.aside("1700000000 (2)") / "plugins" / "a.dll"), "a");
        }
        // Either way exactly one counts as back: without setting aside again, the plugin never
        // left its place and is counted back, not refused as taken.
        EXPECT_EQ(plugins_back(g.ctx).dump(), R"({"put_back":1,"refused":[]})");
        EXPECT_EQ(read_text(g.plugins() / "a.dll"), "a");
        EXPECT_FALSE(fs::exists(g.ctx.app_home / "plugins-aside" / "1700000000"));
        EXPECT_FALSE(fs::exists(g.ctx.app_home / "plugins-aside" / "1700000000 (2)"));
    }
}

// A stop while Put back copies a plugin across drives leaves the working copy beside the plugin's
// place in Plutonium's plugins folder and the plugin whole in its batch. The next run clears it and
// puts the plugin back; a file of that name that isn't the start of the plugin is the player's.
TEST(PluginsBack, AWorkingCopyAStopLeftInPluginsIsCleared) {
    struct Stopped {};
    GuardPlace g;
    FixedClock clock = FixedClock::at_seconds(1700000000);
    write_text(g.plugins() / "a.dll", "aaaa");
    write_text(g.plugins() / "b.dll", "bbbb");
    ASSERT_EQ(guard_plugins_aside(g.ctx).value()["moved"], 2);
    const Path batch = g.aside("1700000000");
    {
        ScopedFaults faults;
        // The same copy route in reverse: the part file is written beside a.dll's place in
        // plugins, and the stop leaves it there.
        faults.fail(platform::FsOp::rename, batch / "plugins" / "a.dll", EXDEV);
        faults.hook([](platform::FsOp op, const Path& from, const Path&) {
            if (op == platform::FsOp::rename && from.filename() == ".a.dll.zorvane-part") throw Stopped{};
        });
        EXPECT_THROW((void)plugins_back(g.ctx), Stopped);
    }
    ASSERT_EQ(read_text(g.plugins() / ".a.dll.zorvane-part"), "aaaa");
    ASSERT_FALSE(fs::exists(g.plugins() / "a.dll"));
    // A file with b's part name whose contents aren't the start of b's kept copy belongs to the
    // player and must survive.
    write_text(g.plugins() / ".b.dll.zorvane-part", "the player's own");

    // Both go back: a's stale part file is cleared first, b's look-alike is left alone.
    EXPECT_EQ(plugins_back(g.ctx).dump(), R"({"put_back":2,"refused":[]})");
    EXPECT_EQ(read_text(g.plugins() / "a.dll"), "aaaa");
    EXPECT_EQ(read_text(g.plugins() / "b.dll"), "bbbb");
    EXPECT_FALSE(fs::exists(g.plugins() / ".a.dll.zorvane-part"));
    EXPECT_EQ(read_text(g.plugins() / ".b.dll.zorvane-part"), "the player's own");
    EXPECT_FALSE(fs::exists(batch));
}

// Script batches sit under set-aside and plugin batches under plugins-aside; the list merges both
// and sorts by the file path shown.
TEST(SetAsideList, ScriptsAndPluginsSorted) {
    GuardPlace g;
    const Path scripts = g.ctx.app_home / "set-aside" / "7";
    write_text(scripts / "scripts" / "z.gsc", "z");
    write_text(scripts / "scripts" / "b.gsc", "b");
    write_text(g.t6() / "scripts" / "b.gsc", "the player's");
    // gone.gsc has no kept copy, so it is left out of the list.
    write_moved_json(scripts, {{g.t6() / "scripts" / "z.gsc", scripts / "scripts" / "z.gsc"},
                               {g.t6() / "scripts" / "b.gsc", scripts / "scripts" / "b.gsc"},
                               {g.t6() / "scripts" / "gone.gsc", scripts / "scripts" / "gone.gsc"}});
    const Path plugins = g.aside("8");
    write_text(plugins / "plugins" / "p.dll", "p");
    write_moved_json(plugins, {{g.plugins() / "p.dll", plugins / "plugins" / "p.dll"}});

    auto items = set_aside_list(g.ctx);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].file, "plugins/p.dll");
    EXPECT_EQ(items[1].file, "storage/t6/scripts/b.gsc");
    EXPECT_TRUE(items[1].taken);
    EXPECT_EQ(items[1].why, taken_why);
    EXPECT_EQ(items[2].file, "storage/t6/scripts/z.gsc");
    EXPECT_EQ(items[2].why, "");
    // The record serializes its fields as file, kept, taken, why.
    EXPECT_EQ(rec::to_value(items[2]).value().dump(), R"({"file":"storage/t6/scripts/z.gsc","kept":)" +
                                                          Json((scripts / "scripts" / "z.gsc").string()).dump() +
                                                          R"(,"taken":false,"why":""})");
}

// put_back_status answers with the first check that fails, in the order outside, not_kept, ours,
// taken, and nullopt when the entry may go back.
TEST(PutBackStatus, OrderOfTheTests) {
    GuardPlace g;
    const Path batch = g.aside("1");
    const NerkRules rules = guard_rules();
    // The rules count a kept file of this name as the app's own.
    write_text(batch / "zorvane-nerk.json", "");
    write_text(g.plugins() / "taken.dll", "");
    // Outside before not kept, not kept before ours, ours before taken.
    EXPECT_EQ(put_back_status({g.dir / "x.dll", batch / "missing.dll"}, batch, g.plugins(), rules), "outside");
    EXPECT_EQ(put_back_status({g.plugins() / "x.dll", batch / "missing.dll"}, batch, g.plugins(), rules), "not_kept");
    EXPECT_EQ(put_back_status({g.plugins() / "taken.dll", batch / "zorvane-nerk.json"}, batch, g.plugins(), rules),
              "ours");
    write_text(batch / "fine.dll", "");
    EXPECT_EQ(put_back_status({g.plugins() / "taken.dll", batch / "fine.dll"}, batch, g.plugins(), rules), "taken");
    // A destination in a subfolder that doesn't exist yet is still fine.
    EXPECT_EQ(put_back_status({g.plugins() / "new" / "x.dll", batch / "fine.dll"}, batch, g.plugins(), rules),
              std::nullopt);
    // A dangling link at the destination counts as taken: the name is occupied even though its
    // target isn't.
    fs::create_symlink(g.dir / "gone", g.plugins() / "dangling.dll");
    EXPECT_EQ(put_back_status({g.plugins() / "dangling.dll", batch / "fine.dll"}, batch, g.plugins(), rules), "taken");
}
