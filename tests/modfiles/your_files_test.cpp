/*
 * Checks keep_own_files, which moves a player's file or folder out of a mod folder into a batch
 * folder under the label's Your files folder. Each move is recorded in the batch's kept.json
 * journal. The clock is fixed, so a job's first batch is named stamp. ScopedFaults makes chosen
 * renames and writes fail, or, through a hook, stops the job at any file-system step as a crash
 * would. clear_keep_leftovers is checked to drop half-done work while sparing the player's files,
 * and a last test covers the texts built from kept names and times.
 */
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "modfiles/your_files.hpp"
#include "support/fixed_clock.hpp"
#include "support/fs_faults.hpp"
#include "support/siblings.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::platform::FsOp;
using zorvane::test::FixedClock;
using zorvane::test::LiveSibling;
using zorvane::test::read_text;
using zorvane::test::ScopedFaults;
using zorvane::test::sibling_name;
using zorvane::test::TempDir;
using zorvane::test::write_text;

namespace {

// label names both the folder under Your files and the job, and stamp is the batch name that
// moment gives under the fixed clock.
constexpr std::string_view label = "Embra of the Wakent";
constexpr std::int64_t moment = 1'797'106'566;  // 2026-12-12 20:16:06 UTC
const std::string stamp = "2026-12-12 20.16.06 UTC";

// Gives an empty list when kept.json's text does not parse, is not an object, or its kept list
// does not read. An absent journal and an empty one therefore look alike to the tests.
std::vector<Kept> journal_items(const platform::Path& batch) {
    auto doc = parse_json_text(read_text(batch / "kept.json"));
    if (!doc || !doc->is_object()) return {};
    auto items = kept_list_from_value((*doc)["kept"]);
    return items ? *items : std::vector<Kept>{};
}

// Members start in declaration order, so app and mod are built from dir and the clock is fixed
// before keep_job runs. The job holds no batch folder until its first move.
class YourFiles : public ::testing::Test {
protected:
    TempDir dir;
    platform::Path app = dir / "app";
    platform::Path mod = dir / "mods" / "vr_transit_morvil";
    FixedClock clock = FixedClock::at_seconds(moment);
    KeepJob job = keep_job(app, label, mod);

    platform::Path batch(const std::string& name = stamp) const { return app / "Your files" / label / name; }
};

}  // namespace

TEST_F(YourFiles, MovesWithAJournal) {
    write_text(mod / "player.txt", "mine");
    write_text(mod / "sub/a.txt", "a");
    write_text(mod / "dir/x.gsc", "xx");
    auto moved = keep_own_files(job, mod / "player.txt", "not part of Embra of the Wakent 1.0.0");
    ASSERT_TRUE(moved) << moved.error().message;
    // keep_own_files returns where the item landed, here directly under the batch with its
    // relative path kept.
    EXPECT_EQ(*moved, batch() / "player.txt");
    // A folder moves as a whole, its content with it, and its old place is gone.
    ASSERT_TRUE(keep_own_files(job, mod / "dir", "in the way of the mod's own files"));
    EXPECT_EQ(read_text(batch() / "dir/x.gsc"), "xx");
    EXPECT_FALSE(std::filesystem::exists(mod / "dir"));

    // Moving sub/a.txt where the batch already holds one gives sub/a (2).txt.
    ASSERT_TRUE(keep_own_files(job, mod / "sub/a.txt", "changed since the app put it there"));
    write_text(mod / "sub/a.txt", "again");
    moved = keep_own_files(job, mod / "sub/a.txt", "changed since the app put it there");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, batch() / "sub/a (2).txt");

    // In the journal, from is relative to the mod folder and to is absolute. bytes sums the
    // content below an item, so dir counts x.gsc's 2 bytes. Items stay in move order.
    const std::string b = batch().string();
    EXPECT_EQ(read_text(batch() / "kept.json"), R"({
  "from": ")" + mod.string() + R"(",
  "kept": [
    {
      "from": "player.txt",
      "to": ")" + b + R"(/player.txt",
      "bytes": 4,
      "why": "not part of Embra of the Wakent 1.0.0"
    },
    {
      "from": "dir",
      "to": ")" + b + R"(/dir",
      "bytes": 2,
      "why": "in the way of the mod's own files"
    },
    {
      "from": "sub/a.txt",
      "to": ")" + b + R"(/sub/a.txt",
      "bytes": 1,
      "why": "changed since the app put it there"
    },
    {
      "from": "sub/a.txt",
      "to": ")" + b + R"(/sub/a (2).txt",
      "bytes": 5,
      "why": "changed since the app put it there"
    }
  ]
})");
    // No sibling left from the journal's writes may remain in the batch.
    for (const auto& entry : std::filesystem::directory_iterator(batch()))
        EXPECT_EQ(entry.path().filename().string().find(".zorvane-tmp-"), std::string::npos) << entry.path();
    EXPECT_EQ(your_files_folder(app, label), app / "Your files" / label);
    // A label that never had files kept has no folder, so the lookup gives nullopt.
    EXPECT_EQ(your_files_folder(app, "other"), std::nullopt);
}

// Names at the top of the mod folder that clash, ignoring case, with the batch's kept.json or the
// files its write uses get " (2)" before the extension. A folder so named is renamed once, and
// every entry below it follows. The earlier sibling form is left as named.
TEST_F(YourFiles, NamesLikeTheJournalsAtTheTop) {
    write_text(mod / "Kept.JSON", "top");
    write_text(mod / "kept.json/one.txt", "1");
    write_text(mod / "kept.json/two.txt", "2");
    write_text(mod / ".kept.json.part", "part");
    // Named like a sibling the journal's write left when its writer ended: such a sibling goes. The form
    // earlier versions gave siblings is no longer swept, so a file of that name keeps it.
    const std::string sibling = sibling_name("kept.json");
    write_text(mod / sibling, "mine");
    const std::string earlier_form = "kept.json.tmp-" + std::to_string((1u << 22) + 4321) + "-0";
    write_text(mod / earlier_form, "mine too");
    auto moved = keep_own_files(job, mod / "Kept.JSON", "why");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, batch() / "Kept (2).JSON");
    moved = keep_own_files(job, mod / "kept.json/one.txt", "why");
    ASSERT_TRUE(moved);
    // Kept (2).JSON is another name on this system's case-sensitive folders.
    EXPECT_EQ(*moved, batch() / "kept (2).json/one.txt");
    moved = keep_own_files(job, mod / "kept.json/two.txt", "why");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, batch() / "kept (2).json/two.txt");  // the same folder for every entry below it
    moved = keep_own_files(job, mod / ".kept.json.part", "why");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, batch() / ".kept.json (2).part");
    moved = keep_own_files(job, mod / sibling, "why");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, batch() / "kept.json (2).zorvane-tmp-0123456789abcdef");
    auto kept_as_named = keep_own_files(job, mod / earlier_form, "why");
    ASSERT_TRUE(kept_as_named);
    EXPECT_EQ(*kept_as_named, batch() / earlier_form);
    // The journal is written out after all six moves, so it should hold six items, and both
    // contents come through under their new names unchanged.
    ASSERT_TRUE(write_kept_list(job));
    EXPECT_EQ(read_text(*moved), "mine");
    EXPECT_EQ(read_text(*kept_as_named), "mine too");
    EXPECT_EQ(journal_items(batch()).size(), 6u);
}

TEST_F(YourFiles, BatchFolders) {
    write_text(mod / "a", "a");
    write_text(mod / "b", "b");
    ASSERT_TRUE(keep_own_files(job, mod / "a", "why"));
    // A second job in the same second, and a third.
    KeepJob second = keep_job(app, label, mod);
    ASSERT_TRUE(keep_own_files(second, mod / "b", "why"));
    // Under the same second's stamp, the second job takes " (2)" rather than sharing the first
    // batch.
    EXPECT_EQ(second.batch_folder, batch(stamp + " (2)"));
    EXPECT_TRUE(std::filesystem::exists(batch(stamp + " (2)") / "b"));

    // Your files inside the folder the files come from: nothing moves, the label's folder stays.
    write_text(mod / "c", "c");
    KeepJob inside = keep_job(mod / "app", label, mod);
    auto refused = keep_own_files(inside, mod / "c", "why");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "keep_inside");
    // The refusal names the label's full Your files folder.
    EXPECT_EQ(refused.error().message, "The folder for your files (" + (mod / "app/Your files" / label).string() +
                                           ") is inside the folder they come from, so nothing was moved.");
    EXPECT_TRUE(std::filesystem::is_directory(mod / "app/Your files" / label));
    EXPECT_TRUE(std::filesystem::is_empty(mod / "app/Your files" / label));
    EXPECT_TRUE(std::filesystem::exists(mod / "c"));
}

TEST_F(YourFiles, AFailedJournalWriteMovesNothing) {
    ScopedFaults faults;
    write_text(mod / "a", "a");
    write_text(mod / "b", "b");
    // The journal is written before the move, so a failed write leaves the file in place. The
    // error carries code keep along with both texts.
    faults.fail(FsOp::write, batch() / "kept.json", EIO);
    auto failed = keep_own_files(job, mod / "a", "why");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "keep");
    EXPECT_EQ(failed.error().message,
              "Couldn't write the list of your files (Input/output error (os error 5)). "
              "Nothing was moved, and nothing of yours was deleted.");
    EXPECT_EQ(failed.error().fix,
              "Check that the app's own folder (Your files in it) can be written, then press again.");
    EXPECT_TRUE(std::filesystem::exists(mod / "a"));
    EXPECT_FALSE(std::filesystem::exists(batch()));  // no empty batch folder behind
    // The job keeps neither a batch folder nor items, so the next try starts fresh.
    EXPECT_FALSE(job.batch_folder);
    EXPECT_TRUE(job.items.empty());

    // On a later move the batch folder stays with the earlier items.
    platform::clear_faults();
    ASSERT_TRUE(keep_own_files(job, mod / "a", "why"));
    // Once a batch has an item, a failed write for the next move keeps the batch, its one item on
    // disk and in the journal, and b in place.
    faults.fail(FsOp::write, batch() / "kept.json", EIO);
    ASSERT_FALSE(keep_own_files(job, mod / "b", "why"));
    EXPECT_TRUE(std::filesystem::exists(mod / "b"));
    EXPECT_EQ(job.items.size(), 1u);
    EXPECT_EQ(journal_items(batch()).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(batch() / "a"));
}

TEST_F(YourFiles, AFailedMoveSaysWhy) {
    ScopedFaults faults;
    struct Case {
        int err;
        std::string message;
    };
    const std::vector<Case> cases = {
        {EIO,
         "Couldn't move f.txt out of the mod's folder into Your files (Input/output error (os error 5)). Nothing "
         "of yours was deleted."},
        {EBUSY,
         "Couldn't move f.txt out of the mod's folder into Your files: another program has it open. Close that "
         "program (the game, an editor), then press again; nothing of yours was deleted."},
    };
    // Each error gets its own message. EIO quotes the system's text, while EBUSY tells the player
    // to close the program holding the file.
    for (const auto& c : cases) {
        write_text(mod / "sub/f.txt", "f");
        faults.fail(FsOp::rename, mod / "sub/f.txt", c.err);
        auto failed = keep_own_files(job, mod / "sub/f.txt", "why");
        // Faults are lifted at once so the reads that check the outcome run normally.
        platform::clear_faults();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, "keep");
        EXPECT_EQ(failed.error().message, c.message);
        EXPECT_EQ(failed.error().fix, "");
        // Nothing arrived, so the journal forgets the item.
        EXPECT_TRUE(job.items.empty());
        EXPECT_TRUE(journal_items(batch()).empty());
        EXPECT_EQ(read_text(mod / "sub/f.txt"), "f");
    }

    // A folder that moved only in part across drives stays in the journal, marked moving.
    write_text(mod / "dir/1.txt", "1");
    write_text(mod / "dir/2.txt", "2");
    // The EXDEV on the folder's rename sends the move down the across-drive path, which moves
    // entries one by one. The EIO on dir/2.txt shows this: 1.txt reaches the batch and 2.txt stays
    // home.
    faults.fail(FsOp::rename, mod / "dir", EXDEV);
    faults.fail(FsOp::rename, mod / "dir/2.txt", EIO);
    ASSERT_FALSE(keep_own_files(job, mod / "dir", "why"));
    auto items = journal_items(batch());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].moving);
    EXPECT_EQ(kept_item_labels(job.items), std::vector<std::string>{"part of dir"});
    EXPECT_EQ(read_text(batch() / "dir/1.txt"), "1");
    EXPECT_EQ(read_text(mod / "dir/2.txt"), "2");
}

// Stops the job at its n-th file-system step, as a crash would, then checks that every file of the
// player's is at its old place or where the journal says it went, before and after the next job tidies.
TEST_F(YourFiles, ACrashAnywhereLeavesEveryFileFindable) {
    // Crash is thrown from the hook to break the job off mid-step, and the catch below ends that
    // round.
    struct Crash {};
    const std::map<std::string, std::string> files = {
        {"a.txt", "aaa"}, {"sub/b.txt", "bb"}, {"dir/c.txt", "c"}, {"dir/deep/d.txt", "dddd"}};
    const std::vector<std::string> moves = {"a.txt", "sub/b.txt", "dir"};

    auto findable = [&](const std::string& why) {
        std::vector<Kept> items;
        // Only the first batch folder is read, as each round runs one job. A file counts as found
        // at its old place with its content, at an item's to, or below a folder item's to.
        if (auto batches = platform::list_folder(app / "Your files" / label); batches && !batches->empty()) {
            items = journal_items(batches->front().path);
        }
        for (const auto& [relative, content] : files) {
            if (std::filesystem::exists(mod / relative) && read_text(mod / relative) == content) continue;
            bool found = false;
            for (const auto& item : items) {
                if (relative == item.from) found = found || read_text(item.to) == content;
                if (relative.starts_with(item.from + "/")) {
                    found =
                        found || read_text(platform::Path(item.to) / relative.substr(item.from.size() + 1)) == content;
                }
            }
            EXPECT_TRUE(found) << relative << " lost " << why;
        }
    };

    // In the second pass every move's rename fails with EXDEV, so the longer across-drive path is
    // crashed at each point too.
    for (bool across : {false, true}) {
        int steps = 0;
        // crash_at grows until a round finishes with no crash, and steps then holds how many
        // file-system steps the whole job took.
        for (int crash_at = 1;; ++crash_at) {
            TempDir round;
            // The fixture's app and mod point into this round's folder, so findable looks there.
            app = round / "app";
            mod = round / "mod";
            for (const auto& [relative, content] : files) write_text(mod / relative, content);
            KeepJob crashing = keep_job(app, label, mod);
            ScopedFaults faults;
            if (across) {
                for (const auto& m : moves) faults.fail(FsOp::rename, mod / m, EXDEV);
            }
            int step = 0;
            faults.hook([&](FsOp, const platform::Path&, const platform::Path&) {
                if (++step == crash_at) throw Crash{};
            });
            bool crashed = false;
            try {
                for (const auto& m : moves) ASSERT_TRUE(keep_own_files(crashing, mod / m, "why"));
            } catch (const Crash&) {
                crashed = true;
            }
            // The hook and faults are removed before the checks, so findable and the tidy run
            // against the disk as the crash left it.
            faults.hook(nullptr);
            platform::clear_faults();
            const std::string why =
                std::string(across ? "across drives" : "on one drive") + " at step " + std::to_string(crash_at);
            findable(why);
            clear_keep_leftovers(app / "Your files" / label);
            findable(why + ", after tidying");
            if (!crashed) {
                steps = crash_at - 1;
                break;
            }
        }
        // The step counts show the crashes reached well into the job: more than 20 steps across
        // drives and more than 8 on one drive.
        EXPECT_GT(steps, across ? 20 : 8);
    }
}

TEST_F(YourFiles, ClearLeftovers) {
    // Given a folder that doesn't exist, it simply returns.
    clear_keep_leftovers(dir / "missing");
    const platform::Path b = batch();
    write_text(b / ".kept.json.part", "{");
    // A journal write whose writer ended before its rename; one a writer still holds; a player's file
    // named as earlier versions named siblings.
    const std::string ended = sibling_name("kept.json");
    const std::string running = sibling_name("kept.json", "1111111111111111");
    const std::string players = "kept.json.tmp-99999-0";
    write_text(b / ended, "{");
    const LiveSibling writing(b / running, "{");
    ASSERT_TRUE(writing.held());
    write_text(b / players, "mine");
    write_text(b / ".gone.txt.zorvane-part", "half a copy");
    write_text(b / ".named.txt.zorvane-part", "an item's own");
    write_text(b / ".other.txt (2).zorvane-part", "numbered");
    write_text(b / "here.txt", "arrived");
    write_text(b / ".here.txt.zorvane-part", "stays: here.txt arrived");
    // In this journal, gone.txt and here.txt are moving items whose part files differ only in
    // whether the target arrived. named.txt's part is itself an item, and other.txt's part carries
    // an extra (2). The last three items point outside the batch or through a link.
    write_text(b / "kept.json", R"({"from": "/m", "kept": [
        {"from": "gone.txt", "to": ")" +
                                    (b / "gone.txt").string() + R"(", "bytes": 1, "why": "w", "moving": true},
        {"from": "named.txt", "to": ")" +
                                    (b / "named.txt").string() + R"(", "bytes": 1, "why": "w", "moving": true},
        {"from": ".named.txt.zorvane-part", "to": ")" +
                                    (b / ".named.txt.zorvane-part").string() + R"(", "bytes": 1, "why": "w"},
        {"from": "other.txt", "to": ")" +
                                    (b / "other.txt").string() + R"(", "bytes": 1, "why": "w", "moving": true},
        {"from": "here.txt", "to": ")" +
                                    (b / "here.txt").string() + R"(", "bytes": 1, "why": "w", "moving": true},
        {"from": "elsewhere", "to": ")" +
                                    (dir / "elsewhere").string() + R"(", "bytes": 1, "why": "w", "moving": true},
        {"from": "out", "to": ")" + (b / "../out").string() +
                                    R"(", "bytes": 1, "why": "w", "moving": true},
        {"from": "linked/work.txt", "to": ")" +
                                    (b / "linked" / "work.txt").string() +
                                    R"(", "bytes": 1, "why": "w", "moving": true}]})");
    // A link inside the batch (a hand-edited journal names a place through it) leads out of Your files.
    write_text(dir / "work" / ".work.txt.zorvane-part", "a working file of the player's, elsewhere");
    std::filesystem::create_symlink(dir / "work", b / "linked");
    write_text(dir / ".elsewhere.zorvane-part", "not in this batch");
    write_text(b.parent_path() / ".out.zorvane-part", "not in this batch either");
    // Only the journal's .part, the ended sibling and gone.txt's part, whose target never arrived,
    // go. Everything else stays: the held sibling, the player's earlier-form file, an item's own
    // file, a part fitting no item, the part of an arrived item, and anything outside the batch or
    // behind a link.
    clear_keep_leftovers(app / "Your files" / label);
    EXPECT_FALSE(std::filesystem::exists(b / ".kept.json.part"));
    EXPECT_FALSE(std::filesystem::exists(b / ended));
    EXPECT_TRUE(std::filesystem::exists(b / running));
    EXPECT_EQ(read_text(b / players), "mine");
    EXPECT_FALSE(std::filesystem::exists(b / ".gone.txt.zorvane-part"));
    EXPECT_TRUE(std::filesystem::exists(b / ".named.txt.zorvane-part"));
    EXPECT_TRUE(std::filesystem::exists(b / ".other.txt (2).zorvane-part"));
    EXPECT_TRUE(std::filesystem::exists(b / ".here.txt.zorvane-part"));
    EXPECT_TRUE(std::filesystem::exists(dir / ".elsewhere.zorvane-part"));
    EXPECT_TRUE(std::filesystem::exists(b.parent_path() / ".out.zorvane-part"));
    EXPECT_TRUE(std::filesystem::exists(dir / "work" / ".work.txt.zorvane-part"));
    EXPECT_TRUE(std::filesystem::exists(b / "kept.json"));
}

// name_list_text shows only last names, joined with commas and "and", and shows three at most
// before counting the rest, so five names give three and 2 more. kept_display_names switches to
// whole paths once two last names clash ignoring case, and lists all five without cutting.
TEST(YourFilesTexts, NamesAndStamps) {
    EXPECT_EQ(name_list_text({}), "");
    EXPECT_EQ(name_list_text({"a/x.txt"}), "x.txt");
    EXPECT_EQ(name_list_text({"a/x.txt", "y"}), "x.txt and y");
    EXPECT_EQ(name_list_text({"a", "b", "c"}), "a, b and c");
    EXPECT_EQ(name_list_text({"a/x.txt", "b/y.txt", "z.txt", "q/r.txt", "s.txt"}), "x.txt, y.txt, z.txt and 2 more");

    EXPECT_EQ(kept_display_names({}), "");
    EXPECT_EQ(kept_display_names({"a/x.txt"}), "x.txt");
    EXPECT_EQ(kept_display_names({"a/x.txt", "b/X.TXT", "y.txt"}), "a/x.txt, b/X.TXT and y.txt");
    EXPECT_EQ(kept_display_names({"1", "2", "3", "4", "5"}), "1, 2, 3, 4 and 5");

    const std::vector<Kept> items = {{"a", "/t/a", 1, "w", false}, {"b/c", "/t/b/c", 1, "w", true}};
    EXPECT_EQ(kept_item_paths(items), (std::vector<std::string>{"a", "b/c"}));
    // An item still marked moving is labelled as part of its path.
    EXPECT_EQ(kept_item_labels(items), (std::vector<std::string>{"a", "part of b/c"}));

    EXPECT_EQ(utc_folder_name(134'415'801'660'000'000), "2026-12-12 20.16.06 UTC");
    // Every input from 0 up to 9'999'999 past the large constant gives this same first name, as
    // does a clock set to -5 seconds.
    EXPECT_EQ(utc_folder_name(0), "1970-01-01 00.00.00 UTC");
    EXPECT_EQ(utc_folder_name(116'444'736'000'000'000 - 1), "1970-01-01 00.00.00 UTC");
    EXPECT_EQ(utc_folder_name(116'444'736'000'000'000 + 9'999'999), "1970-01-01 00.00.00 UTC");
    FixedClock before_1970 = FixedClock::at_seconds(-5);
    EXPECT_EQ(utc_folder_name(precise_system_time()), "1970-01-01 00.00.00 UTC");
}
