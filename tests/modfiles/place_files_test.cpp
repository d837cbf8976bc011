/*
 * Tests place_files, which moves a release's staged files into the mod folder, and
 * put_file_in_place, which puts a single file. The main test starts from a recorded 1.0.0 install
 * the player has since changed. check_files decides what 2.0.0 must place, those files are staged,
 * and they are placed using an index of the old install and a keep job. The keep job sets aside
 * whatever the app cannot show is its own. Hooks on the file-system layer record the rename order,
 * inject failures and change a file mid-copy.
 */
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modfiles/change_plan.hpp"
#include "modfiles/check_files.hpp"
#include "modfiles/place_files.hpp"
#include "support/fs_faults.hpp"
#include "support/mod_folder.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using zorvane::test::ModFolderBuilder;
using zorvane::test::release_record;
using zorvane::test::ReleaseFile;
using zorvane::test::TempDir;
using zorvane::test::test_slot;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view mod_id = "ruel";

// Lists every non-folder entry below folder, relative to it. Sorting keeps comparisons independent
// of directory order, and a missing folder gives an empty list.
std::vector<fs::path> files_below(const fs::path& folder) {
    std::vector<fs::path> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_directory()) out.push_back(fs::relative(e.path(), folder));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Stages every listed file of the release under the staging folder.
void stage(const fs::path& staging, const std::vector<ReleaseFile>& files, const std::vector<std::size_t>& which) {
    // which holds indexes into files, the same form in which check_files reports missing and wrong
    // entries.
    for (std::size_t i : which) test::write_text(staging / files[i].path, files[i].content);
}

}  // namespace

// An update from 1.0.0 to 2.0.0 over a folder the player has been busy in.
TEST(PlaceFiles, UpdateOverTheFilesOfThePlayerAndOfTheVersionBefore) {
    TempDir dir;
    const fs::path app = dir / "app";
    const fs::path staging = dir / "app" / "downloads" / "2.0.0";
    ModFolderBuilder mod(dir / "mods" / test_slot);
    const std::vector<ReleaseFile> v1_files = {{"mod.ff", "old fast"},
                                               {"mod.json", "{\"v\":1}"},
                                               {"old.gsc", "old script"},
                                               {"edited.ff", "as placed"},
                                               {"dropped.gsc", "dropped script"}};
    for (const auto& f : v1_files) mod.file(f.path, f.content);
    const Record v1 = release_record(v1_files, "1.0.0");
    // Recording 1.0.0 as seen makes its files owned at their current size and time, so any still
    // unchanged can be removed later.
    ASSERT_TRUE(write_seen_record(app, mod_id, mod.root(), v1));

    // What the player did since.
    mod.file("edited.ff", "player's edit")
        .file("dropped.gsc", "player's edit of a dropped script")
        .file("player.txt", "mine")
        .file("notes.txt", "my notes")
        .file(".mod.ff.zorvane-new", "left by an interrupted placing")
        .file(".unknown.zorvane-new", "not a copy of any known file")
        .folder("empty/inner");

    const std::vector<ReleaseFile> v2_files = {{"mod.json", "{\"v\":2}"},
                                               {"mod.ff", "new fast"},
                                               {"edited.ff", "edited in 2.0.0"},
                                               {"notes.txt", "release notes"},
                                               {"maps/b.ff", "b"},
                                               {"sub/mod.json", "{}"},
                                               {"c.ff", "c"}};
    const Record v2 = release_record(v2_files, "2.0.0");
    // Every v2 file is either absent or different here, so missing plus wrong covers all seven.
    // Sorting puts them back in release order.
    auto lists = check_files(mod.root(), v2, true, nullptr);
    ASSERT_TRUE(lists);
    std::vector<std::size_t> to_place = lists->missing;
    to_place.insert(to_place.end(), lists->wrong.begin(), lists->wrong.end());
    std::sort(to_place.begin(), to_place.end());
    ASSERT_EQ(to_place.size(), v2_files.size());
    stage(staging, v2_files, to_place);
    // A file named like a folder the release needs, made after the check.
    mod.file("maps", "a file named like a folder");

    // The index joins the recorded state with v1's sizes and hashes, so files still as v1 placed
    // them count as the app's.
    InstalledIndex index = add_release_files(build_installed_index(app, mod_id, mod.root()), v1);
    KeepJob keep = keep_job(app, "Embra of the Wakent", mod.root());
    std::vector<std::string> placed_order;
    test::ScopedFaults faults;
    faults.hook([&](platform::FsOp op, const platform::Path& from, const platform::Path& to) {
        // Only renames out of staging are placing steps. Other renames, such as moving files
        // aside, are left out of the order.
        if (op == platform::FsOp::rename && from.string().starts_with(staging.string())) {
            placed_order.push_back(fs::relative(to, mod.root()).generic_string());
        }
    });
    auto counts = place_files(mod.root(), staging, v2, to_place, lists->extras, index, keep);
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(counts->placed, v2_files.size());
    EXPECT_EQ(counts->removed, 1u);  // old.gsc, unchanged since 1.0.0

    // The mod root's mod.json last; the one in a subfolder keeps its place.
    EXPECT_EQ(placed_order, (std::vector<std::string>{"mod.ff", "edited.ff", "notes.txt", "maps/b.ff", "sub/mod.json",
                                                      "c.ff", "mod.json"}));
    std::map<std::string, std::string> kept;
    for (const auto& item : keep.items) {
        kept[item.from] = item.why;
        // No kept item is left mid-move once placing has returned.
        EXPECT_FALSE(item.moving);
    }
    const std::string not_part = "not part of Embra of the Wakent 2.0.0";
    // Each reason follows from the index. dropped.gsc was edited, so it is kept rather than
    // removed like old.gsc. edited.ff no longer matches v1's hash. notes.txt was never the app's,
    // yet v2 places a file there. player.txt and the unknown copy were never listed.
    EXPECT_EQ(kept,
              (std::map<std::string, std::string>{{".unknown.zorvane-new", not_part},
                                                  {"dropped.gsc", not_part},
                                                  {"player.txt", not_part},
                                                  {"edited.ff", "changed since the app put it there"},
                                                  {"notes.txt", "at a place the new version puts a file of its own"},
                                                  {"maps", "in the way of the mod's own files"}}));
    for (const auto& f : v2_files) EXPECT_EQ(test::read_text(mod / f.path), f.content) << f.path;
    EXPECT_EQ(files_below(mod.root()), (std::vector<fs::path>{"c.ff", "edited.ff", "maps/b.ff", "mod.ff", "mod.json",
                                                              "notes.txt", "sub/mod.json"}));
    // Staged files are moved rather than copied, so staging ends empty.
    EXPECT_TRUE(files_below(staging).empty());
    EXPECT_FALSE(fs::exists(mod / "empty"));
    // The player's edit survives in the keep job's batch folder under its relative path.
    EXPECT_EQ(test::read_text(*keep.batch_folder / "edited.ff"), "player's edit");
    // A second check finds every file ok and no extras, so the placing leaves nothing for another
    // pass.
    auto again = check_files(mod.root(), v2, true, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ok.size(), v2_files.size());
    EXPECT_TRUE(again->extras.empty());
}

TEST(PlaceFiles, RefusesAFolderNotNamedAfterTheSlot) {
    TempDir dir;
    const Record release = release_record({{"mod.ff", "m"}});
    // Both names are refused before anything is written: not even the mods folder exists
    // afterwards.
    for (std::string name : {"other", "VR_TRANSIT_MORVIL"}) {
        KeepJob keep = keep_job(dir / "app", "Embra", dir / "mods" / name);
        auto counts = place_files(dir / "mods" / name, dir / "staging", release, {0}, {}, InstalledIndex{}, keep);
        ASSERT_FALSE(counts) << name;
        EXPECT_EQ(counts.error().code, "bad_slot");
        EXPECT_EQ(counts.error().message, "Refusing to write outside the mod's own folder.");
        EXPECT_FALSE(fs::exists(dir / "mods"));
    }
}

// /dev/shm is a file system of its own: every rename from there fails, so each file goes through
// a checked hidden copy beside its target.
TEST(PlaceFiles, AcrossTwoFileSystems) {
    TempDir shm("/dev/shm");
    TempDir local(test::build_scratch_base());
    // same_volume also answers for a path that doesn't exist yet.
    ASSERT_FALSE(same_volume(shm.path(), local.path()));
    ASSERT_TRUE(same_volume(local / "not" / "yet", local.path()));
    const std::vector<ReleaseFile> files = {{"mod.ff", std::string(3'000'000, 'm')}, {"zone/a.ff", "a"}};
    const Record release = release_record(files);
    const fs::path mod = local / "mods" / std::string(test_slot);
    stage(shm.path(), files, {0, 1});
    std::vector<std::string> copies;
    test::ScopedFaults faults;
    faults.hook([&](platform::FsOp op, const platform::Path& from, const platform::Path&) {
        if (op == platform::FsOp::rename && from.string().ends_with(".zorvane-new")) copies.push_back(from.filename());
    });
    KeepJob keep = keep_job(local / "app", "Embra", mod);
    auto counts = place_files(mod, shm.path(), release, {0, 1}, {}, InstalledIndex{}, keep);
    ASSERT_TRUE(counts) << counts.error().message;
    // Each hidden copy is named '.' followed by the file name and ".zorvane-new", beside its
    // target, and is renamed onto the target once it has been checked.
    EXPECT_EQ(copies, (std::vector<std::string>{".mod.ff.zorvane-new", ".a.ff.zorvane-new"}));
    EXPECT_EQ(files_below(mod), (std::vector<fs::path>{"mod.ff", "zone/a.ff"}));
    EXPECT_EQ(test::read_text(mod / "mod.ff"), files[0].content);
    // The staged originals are removed once their copies are in place.
    EXPECT_TRUE(files_below(shm.path()).empty());
}

TEST(PlaceFiles, ACopyThatDoesntMatchIsNeverPlaced) {
    TempDir dir;
    const fs::path staged = dir / "staged" / "a.ff", target = dir / "mod" / "a.ff";
    test::write_text(staged, "new content");
    test::write_text(target, "old content");
    test::ScopedFaults faults;
    // EXDEV makes the rename fail as it would across volumes, forcing the copy path.
    faults.fail(platform::FsOp::rename, staged, EXDEV);
    int opens = 0;
    faults.hook([&](platform::FsOp op, const platform::Path& path, const platform::Path&) {
        // The second read of the staged file is the check of the copy: it changes under it.
        if (op == platform::FsOp::open && path == staged && ++opens == 2) test::write_text(staged, "NEW content");
    });
    auto put = put_file_in_place(staged, target);
    ASSERT_FALSE(put);
    EXPECT_NE(put.error().text.find("didn't match"), std::string::npos) << put.error().text;
    // The target keeps its old content, no hidden copy remains beside it, and the staged file
    // stays for another try.
    EXPECT_EQ(test::read_text(target), "old content");
    EXPECT_EQ(files_below(dir / "mod"), (std::vector<fs::path>{"a.ff"}));
    EXPECT_TRUE(fs::exists(staged));
}

TEST(PlaceFiles, AFailedPutStopsThePlacing) {
    TempDir dir;
    const std::vector<ReleaseFile> files = {{"a.ff", "a"}, {"mod.json", "{}"}};
    const Record release = release_record(files);
    const fs::path mod = dir / "mods" / std::string(test_slot), staging = dir / "staging";
    stage(staging, files, {0, 1});
    test::ScopedFaults faults;
    // a.ff can be neither renamed nor copied, so placing fails on the first file and names it in
    // the error.
    faults.fail(platform::FsOp::rename, staging / "a.ff", EXDEV);
    faults.fail(platform::FsOp::copy, staging / "a.ff", EIO);
    KeepJob keep = keep_job(dir / "app", "Embra", mod);
    auto counts = place_files(mod, staging, release, {0, 1}, {}, InstalledIndex{}, keep);
    ASSERT_FALSE(counts);
    EXPECT_EQ(counts.error().code, "apply");
    // The message embeds the platform's own text for EIO.
    EXPECT_EQ(counts.error().message, "Couldn't put a.ff in place (" + platform::IoError::from_errno(EIO).text + ").");
    // Nothing after it, mod.json least of all.
    EXPECT_TRUE(files_below(mod).empty());
}
