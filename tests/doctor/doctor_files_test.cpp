// What the doctor's checks share: the player's files a fix would move, the main game file test,
// the developer-copy finding, and the path texts of its sentences.
#include <gtest/gtest.h>

#include "doctor/doctor_files.hpp"
#include "doctor_fixture.hpp"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// is_fast_file(folder) looks at folder/mod.ff: the four-byte mark must start it and the file must
// be long enough, so eight bytes pass and six don't; a folder named mod.ff, or no mod.ff at all,
// gives false.
TEST(IsFastFile, OnlyAWholeHeaderCounts) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::optional<std::string> content;  // none: mod.ff is a folder
        bool fast;
    };
    for (const auto& c :
         {Case{"eight bytes", std::string("TAff\x01\x02\x03\x04"), true},
          Case{"a long file", std::string("TAff") + std::string(100, 'x'), true},
          Case{"six bytes", std::string("TAff12"), false}, Case{"another mark", std::string("TAfx1234"), false},
          Case{"a folder", std::nullopt, false}}) {
        // Each case gets its own folder, named after its description, so the cases never overwrite
        // one another's mod.ff.
        const fs::path folder = dir / c.what;
        if (c.content) {
            test::write_text(folder / "mod.ff", *c.content);
        } else {
            test::make_folders(folder / "mod.ff");
        }
        EXPECT_EQ(is_fast_file(folder), c.fast) << c.what;
    }
    EXPECT_FALSE(is_fast_file(dir / "missing"));
}

// With a valid main file the finding is a note that starts with the given sentence; without one it
// is a problem that drops that sentence and offers no action.
TEST(DeveloperCopyFinding, ANoteWithItsBuildElseAProblem) {
    test::TempDir dir;
    test::write_text(dir / "mod.ff", "TAff1234");
    const Finding note = developer_copy_finding(dir.path(), "It is labelled 1.0.0.");
    EXPECT_EQ(note.id, "files");
    EXPECT_EQ(note.state, "note");
    EXPECT_EQ(note.title, "Your developer copy holds your own build");
    EXPECT_EQ(note.detail, "It is labelled 1.0.0. A developer copy holds your own build, and the app leaves it alone.");

    fs::remove(dir / "mod.ff");
    const Finding problem = developer_copy_finding(dir.path(), "It is labelled 1.0.0.");
    EXPECT_EQ(problem.state, "problem");
    EXPECT_EQ(problem.title, "Your developer copy can't load: its main game file is missing or isn't one");
    EXPECT_EQ(problem.detail.find("labelled"), std::string::npos) << "the sentence isn't used";
    EXPECT_EQ(problem.action, "none");
}

// own_files_sentence is empty for no files; otherwise it names only the file names
// ("scripts/a.gsc" becomes "a.gsc"), switches between it and them, and starts with a space so it
// can be appended to another sentence.
TEST(PathTexts, SentencesAndRelativePaths) {
    AppContext ctx;
    ctx.app_home = "/home/p/app";
    ctx.plutonium_root = "/home/p/Plutonium";
    // The Your files folder for a mod is app_home/Your files/<mod name>.
    const std::string folder = "/home/p/app/Your files/Embra of the Wakent";
    EXPECT_EQ(own_files_sentence(ctx, {}), "");
    EXPECT_EQ(own_files_sentence(ctx, {"scripts/a.gsc"}),
              " a.gsc is yours, not the mod's own: Fix moves it into Your files (" + folder + "), never deleting it.");
    EXPECT_EQ(own_files_sentence(ctx, {"a.txt", "zone/b.txt"}),
              " a.txt and b.txt are yours, not the mod's own: Fix moves them into Your files (" + folder +
                  "), never deleting them.");

    EXPECT_EQ(relative_path_text("/a/b/c/d.txt", "/a/b"), "c/d.txt");
    // A path outside the base is given back whole.
    EXPECT_EQ(relative_path_text("/x/y.txt", "/a/b"), "/x/y.txt");
    // Backslashes become forward slashes.
    EXPECT_EQ(relative_slash_paths({"/a/b/c\\d.txt", "/z.txt"}, "/a/b"), (Strings{"c/d.txt", "/z.txt"}));

    Record release = test::release_record({{"mod.ff", "f"}, {"zone/a.txt", "a"}});
    release.files.push_back(FileEntry{"mods/other/x.txt", 1, std::string(64, 'a'), std::nullopt});
    // release_paths_of maps indexes into the record's file list: 1 gives zone/a.txt, 0 gives
    // mod.ff, and 2, the added mods/other/x.txt, gives an empty string.
    EXPECT_EQ(release_paths_of({1, 2, 0}, release), (Strings{"zone/a.txt", "", "mod.ff"}));

    std::vector<Path> scripts;
    for (int i = 1; i <= 8; ++i)
        scripts.push_back(ctx.plutonium_root / "storage/t6/scripts" / ("s" + std::to_string(i) + ".gsc"));
    // Paths come out relative to storage/t6, and only the first six of the eight are returned.
    const Strings names = global_script_names(scripts, ctx);
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names.front(), "scripts/s1.gsc");
    EXPECT_EQ(names.back(), "scripts/s6.gsc");
}

// check_mod_files returns the files in the mod folder that it counts as the player's, measured
// against the new release v110.
TEST(CheckModFiles, TheInstalledReleaseCountsAsTheAppsWhenItsRecordArrives) {
    test::DoctorPlace p;
    // 1.0.0 is installed without a record of what the app put there; its files are those of its release.
    for (const auto& f : test::release_files("1.0.0")) test::write_text(p.mod_folder / f.path, f.content);
    test::write_text(p.mod_folder / "old.txt", "a file of 1.0.0 that 1.1.0 drops");
    test::write_text(p.mod_folder / "notes.txt", "mine");
    test::write_text(p.mod_folder / "zone/a.txt", "changed by the player");
    auto v100 = test::release_files("1.0.0");
    v100.push_back({"old.txt", "a file of 1.0.0 that 1.1.0 drops"});
    v100[2].content = "changed by the player";  // so zone/a.txt of 1.0.0 is the app's own
    const Record v110 = test::release_record(test::release_files("1.1.0"), "1.1.0");

    // No installed version, or a record that can't be fetched: only the installed record's index
    // (empty here) tells, and every file the new release doesn't hold is the player's.
    const Strings without = {"mod.ff", "mod.json", "notes.txt", "old.txt", "zone/a.txt"};
    EXPECT_EQ(check_mod_files(p.ctx, p.mod_folder, v110, std::nullopt), without);
    EXPECT_EQ(check_mod_files(p.ctx, p.mod_folder, v110, "1.0.0"), without) << "the record isn't served";

    p.serve_record(v100, "1.0.0");
    // With the 1.0.0 record served, mod.ff, mod.json, old.txt and the changed zone/a.txt all match
    // it, so only notes.txt, which appears in neither release, is left.
    EXPECT_EQ(check_mod_files(p.ctx, p.mod_folder, v110, "1.0.0"), Strings{"notes.txt"});
}

}  // namespace
}  // namespace zorvane
