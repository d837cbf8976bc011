#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/wine_paths.hpp"
#include "support/fake_folders.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane::platform;
using namespace zorvane::test;
namespace fs = std::filesystem;

namespace {

// A prefix as Wine makes it, Plutonium inside it, and game folders on both drives.
struct WinePlace {
    TempDir dir;
    Path prefix = dir / "prefix";
    Path plutonium = make_fake_wine_prefix(prefix);
    Path outside = dir / "Steam" / "Call of Duty Black Ops II";  // reached through z:
    Path inside = prefix / "drive_c" / "Games" / "BO2";          // reached through c:

    WinePlace() {
        make_folders(plutonium);
        make_fake_game_folder(outside);
        make_fake_game_folder(inside);
        make_folders(prefix / "drive_c" / "Games" / "bo2");  // differs from BO2 only by case
    }
};

}  // namespace

TEST(WinePrefix, NearestFolderAboveWithDriveCAndDosdevices) {
    WinePlace w;
    ScopedEnv env({{"HOME", "/home/me"}, {"WINEPREFIX", "/srv/wine"}});
    EXPECT_EQ(enclosing_wine_prefix(w.plutonium), w.prefix);
    EXPECT_EQ(enclosing_wine_prefix(w.plutonium / "not" / "made" / "yet"), w.prefix);
    // A prefix kept inside another folder that looks like one is the nearer one.
    const Path nested = make_fake_wine_prefix(w.prefix / "drive_c" / "bottles" / "bo2");
    EXPECT_EQ(enclosing_wine_prefix(nested), w.prefix / "drive_c" / "bottles" / "bo2");
    // Reached through a link, the folder is looked for where the link leads.
    fs::create_directory_symlink(w.plutonium, w.dir / "Plutonium link");
    EXPECT_EQ(enclosing_wine_prefix(w.dir / "Plutonium link"), w.prefix);

    EXPECT_FALSE(enclosing_wine_prefix(w.outside));
    EXPECT_EQ(wine_prefix_of(w.plutonium), w.prefix);
    EXPECT_EQ(wine_prefix_of(w.outside), Path("/srv/wine"));
    env.set("WINEPREFIX", "relative/wine");  // only a full path names a prefix
    EXPECT_EQ(wine_prefix_of(w.outside), Path("/home/me/.wine"));
    env.unset("WINEPREFIX");
    EXPECT_EQ(wine_prefix_of(w.outside), Path("/home/me/.wine"));
    env.unset("HOME");
    EXPECT_FALSE(wine_prefix_of(w.outside));
}

TEST(WinePaths, WindowsFormToPathHere) {
    WinePlace w;
    const Path drive_c = w.prefix / "drive_c";
    struct Case {
        std::string what;
        std::string text;
        std::optional<Path> expected;
    };
    for (const auto& c : {
             Case{"z: with backslashes", z_drive_form(w.outside), w.outside},
             Case{"z: with forward slashes", z_drive_form(w.outside, '/'), w.outside},
             Case{"lower-case drive and names",
                  "z:" + z_drive_form(w.dir / "steam" / "call of duty black ops ii").substr(2), w.outside},
             Case{"c:", "C:\\Games\\BO2", w.inside},
             Case{"an exact name wins over one in another case", "C:\\Games\\bo2", drive_c / "Games" / "bo2"},
             Case{"mixed slashes, a trailing one", "c:/GAMES\\BO2\\", w.inside},
             Case{"dots as Windows reads them", "C:\\Games\\.\\x\\..\\BO2", w.inside},
             Case{"the drive alone", "C:", drive_c},
             Case{"a missing part keeps the rest as written", "C:\\games\\Missing\\Sub",
                  drive_c / "Games" / "Missing" / "Sub"},
             Case{"a drive the prefix lacks", "D:\\Games\\BO2", std::nullopt},
             Case{"a UNC path", "\\\\server\\share\\BO2", std::nullopt},
             Case{"a path here stays as it is", w.outside.string(), w.outside},
             Case{"a relative path stays as it is", "Games\\BO2", Path("Games\\BO2")},
             Case{"a letter and a colon in a name here", "C:games", Path("C:games")},
         }) {
        EXPECT_EQ(wine_path_to_host(w.prefix, c.text), c.expected) << c.what << ": " << c.text;
    }
    EXPECT_FALSE(wine_path_to_host(std::nullopt, "C:\\Games\\BO2")) << "no prefix, no drives";
    EXPECT_EQ(wine_path_to_host(std::nullopt, "/games/bo2"), Path("/games/bo2"));
    fs::remove(w.prefix / "dosdevices" / "c:");
    fs::create_directory_symlink("../gone", w.prefix / "dosdevices" / "c:");
    EXPECT_FALSE(wine_path_to_host(w.prefix, "C:\\Games\\BO2")) << "a drive whose link leads nowhere";
}

TEST(WinePaths, PathHereToWindowsForm) {
    WinePlace w;
    fs::create_directory_symlink(w.inside, w.dir / "linked BO2");
    struct Case {
        std::string what;
        Path folder;
        std::optional<std::string> expected;
    };
    for (const auto& c : {
             Case{"outside the prefix: z:", w.outside, z_drive_form(w.outside)},
             Case{"in drive_c: c:, the longer target", w.inside, "C:\\Games\\BO2"},
             Case{"a link: where it leads", w.dir / "linked BO2", "C:\\Games\\BO2"},
             Case{"a drive's own folder", w.prefix / "drive_c", "C:\\"},
             Case{"a folder not made yet", w.prefix / "drive_c" / "New" / "Folder", "C:\\New\\Folder"},
         }) {
        EXPECT_EQ(host_path_to_wine(w.prefix, c.folder), c.expected) << c.what;
        // Read back, each names the same folder.
        if (c.expected && fs::exists(c.folder)) {
            EXPECT_EQ(fs::canonical(*wine_path_to_host(w.prefix, *c.expected)), fs::canonical(c.folder)) << c.what;
        }
    }
    fs::remove(w.prefix / "dosdevices" / "z:");
    EXPECT_FALSE(host_path_to_wine(w.prefix, w.outside)) << "no drive leads there";
    EXPECT_FALSE(host_path_to_wine(w.dir / "no prefix", w.outside));
}
