// What the running copy is.
#include <gtest/gtest.h>

#include "selfupdate/copy_kind.hpp"
#include "selfupdate_fixture.hpp"

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;

using CopyKindTest = SelfUpdateTest;

// Gives the kind as text, so that the cases can compare it to strings.
std::string kind_of(const Path& exe) { return std::string(copy_kind_text(detect_copy_kind(exe).kind)); }

TEST_F(CopyKindTest, FirstRuleThatHoldsDecides) {
    struct Case {
        std::string exe;                   // below temp
        std::vector<std::string> files;    // made below temp
        std::vector<std::string> folders;  // made below temp
        std::string kind;
    };
    // Each case has its own folder. A build.json file beside the program makes it "managed" even
    // when its name would be stale, and the same names made as folders do not count. A
    // CACHEDIR.TAG in an ancestor folder gives "source", but one in a sibling folder does not.
    // Names ending ".old" before or after ".exe" are stale regardless of case.
    const std::vector<Case> cases = {
        {"p1/zorvane.exe", {}, {}, "player"},
        {"p2/zorvane.exe", {"p2/build.json", "p2/CACHEDIR.TAG"}, {}, "managed"},
        {"p3/zorvane.old.exe", {"p3/build.json"}, {}, "managed"},
        {"p4/zorvane.exe", {}, {"p4/build.json", "p4/CACHEDIR.TAG"}, "player"},
        {"a/b/c/p5/zorvane.exe", {"a/CACHEDIR.TAG"}, {}, "source"},
        {"p6/x/zorvane.exe", {"p6/y/CACHEDIR.TAG"}, {}, "player"},
        {"p7/ZORVANE.OLD.EXE", {}, {}, "stale"},
        {"p7/zorvane.old", {}, {}, "stale"},
        {"p7/.old", {}, {}, "stale"},
        {"p7/zorvane.exe.old", {}, {}, "stale"},
        {"p7/old.exe", {}, {}, "player"},
        {"p7/zorvane-old.exe", {}, {}, "player"},
        {"p8/missing.exe", {}, {}, "missing"},
    };
    for (const auto& c : cases) {
        for (const auto& f : c.files) write_text(temp / f, "x");
        for (const auto& f : c.folders) make_folders(temp / f);
        // The "missing" case writes no program file.
        if (c.kind != "missing") write_text(temp / c.exe, "program");
    }
    for (const auto& c : cases) EXPECT_EQ(kind_of(temp / c.exe), c.kind) << c.exe;
    // Only the missing case carries a note, and a plain player carries none.
    EXPECT_EQ(*detect_copy_kind(temp / "p8/missing.exe").note,
              "There's no app file at " + (temp / "p8/missing.exe").string() + ".");
    EXPECT_FALSE(detect_copy_kind(temp / "p1/zorvane.exe").note);
}

TEST_F(CopyKindTest, PackageVariablesCountWhenNotEmpty) {
    write_text(exe, "program");
    // A package variable that is set but empty is ignored. A nonempty APPIMAGE makes the copy
    // "packaged".
    env.set("SNAP", "");
    EXPECT_EQ(kind_of(exe), "player");
    env.set("APPIMAGE", "anything");
    EXPECT_EQ(kind_of(exe), "packaged");
    EXPECT_EQ(*detect_copy_kind(exe).note,
              "This copy was installed by a package or an installer, so update it the way it was installed.");
}

TEST_F(CopyKindTest, RunningCopyIsThisProgram) {
    const RunningCopy copy = running_app_copy();
    // Compared against /proc/self/exe, so this test needs Linux.
    EXPECT_EQ(copy.exe, fs::canonical("/proc/self/exe"));
}

}  // namespace
}  // namespace zorvane::test
