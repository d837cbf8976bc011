#include <cctype>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/system.hpp"
#include "platform/wine_paths.hpp"
#include "support/fake_folders.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_case_table.hpp"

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
             // Read against the working folder, which depends on who started the program.
             Case{"a relative path names no folder", "Games\\BO2", std::nullopt},
             Case{"a relative name names no folder", "bo2", std::nullopt},
             Case{"a path relative to a drive's working folder", "C:games", std::nullopt},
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
    make_folders(w.prefix / "drive_c" / "Games" / "a\\b");
    struct Case {
        std::string what;
        Path folder;
        std::expected<std::string, NoWindowsForm> expected;
    };
    for (const auto& c : {
             Case{"outside the prefix: z:", w.outside, z_drive_form(w.outside)},
             Case{"in drive_c: c:, the longer target", w.inside, "C:\\Games\\BO2"},
             Case{"a link: where it leads", w.dir / "linked BO2", "C:\\Games\\BO2"},
             Case{"a drive's own folder", w.prefix / "drive_c", "C:\\"},
             Case{"a folder not made yet", w.prefix / "drive_c" / "New" / "Folder", "C:\\New\\Folder"},
             // "C:\Games\a\b" would name b inside a.
             Case{"a backslash in a name", w.prefix / "drive_c" / "Games" / "a\\b",
                  std::unexpected(NoWindowsForm::backslash)},
             Case{"below such a name", w.prefix / "drive_c" / "Games" / "a\\b" / "BO2",
                  std::unexpected(NoWindowsForm::backslash)},
         }) {
        EXPECT_EQ(host_path_to_wine(w.prefix, c.folder), c.expected) << c.what;
        // Read back, each names the same folder.
        if (c.expected && fs::exists(c.folder)) {
            EXPECT_EQ(fs::canonical(*wine_path_to_host(w.prefix, *c.expected)), fs::canonical(c.folder)) << c.what;
        }
    }
    // A name Windows can't hold, or would read as another, is reached only through Wine's own name
    // for a path here ("Z:\...\BO2." would be read as "...\BO2").
    for (const std::string name : {"BO2.", "BO2 ", "BO2?", "a:b", "x*", "say \"hi\"", "<x>", "a|b", "tab\there"}) {
        const Path folder = w.dir / "odd" / name / "Call of Duty Black Ops II";
        make_folders(folder);
        const std::string unix_form = "\\\\?\\unix" + z_drive_form(folder).substr(2);
        EXPECT_EQ(host_path_to_wine(w.prefix, folder), unix_form) << name;
        EXPECT_EQ(wine_path_to_host(w.prefix, unix_form), fs::canonical(folder)) << name;
    }
    make_folders(w.prefix / "drive_c" / "Games." / "BO2");
    EXPECT_EQ(host_path_to_wine(w.prefix, w.prefix / "drive_c" / "Games." / "BO2"),
              "\\\\?\\unix" + z_drive_form(fs::canonical(w.prefix / "drive_c" / "Games." / "BO2")).substr(2))
        << "past the drive c: leads to";
    make_folders(w.dir / "odd." / "c");
    fs::create_directory_symlink(w.dir / "odd.", w.prefix / "dosdevices" / "d:");
    EXPECT_EQ(host_path_to_wine(w.prefix, w.dir / "odd." / "c"), "D:\\c") << "a drive's own folder isn't written";

    fs::remove(w.prefix / "dosdevices" / "z:");
    // No drive leads there: Wine's own name for a path here, which reads back to the same folder.
    std::string unix_form = "\\\\?\\unix" + z_drive_form(w.outside).substr(2);
    EXPECT_EQ(host_path_to_wine(w.prefix, w.outside), unix_form);
    EXPECT_EQ(wine_path_to_host(w.prefix, unix_form), fs::canonical(w.outside));
    make_folders(w.dir / "x\\y");
    EXPECT_EQ(host_path_to_wine(w.prefix, w.dir / "x\\y"), std::unexpected(NoWindowsForm::backslash));
    EXPECT_EQ(host_path_to_wine(w.dir / "no prefix", w.outside), std::unexpected(NoWindowsForm::no_drives));
}

// Each row as `winepath -u` maps it in a prefix like this one (Wine's reading of Windows paths).
TEST(WinePaths, FormsAsWineReadsThem) {
    WinePlace w;
    const Path drive_c = w.prefix / "drive_c";
    const Path accented = drive_c / "jeux" / "été" / "игры" / "BO2";
    make_fake_game_folder(accented);
    const std::string outside_rest = z_drive_form(w.outside).substr(2);  // "\tmp\...\Call of Duty Black Ops II"
    std::string outside_lower = outside_rest;
    for (char& ch : outside_lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    struct Case {
        std::string what;
        std::string text;
        std::optional<Path> expected;
    };
    for (const auto& c : {
             Case{"a space at the end", "C:\\Games\\BO2 ", w.inside},
             Case{"a dot at the end", "C:\\Games\\BO2.", w.inside},
             Case{"spaces and dots at the end", "C:\\Games\\BO2 . .", w.inside},
             Case{"a dot before a slash", "C:\\Games.\\BO2\\", w.inside},
             Case{"the last part all dots and spaces", "C:\\Games\\BO2\\. ..", w.inside},
             Case{"a space before a slash stays", "C:\\Games \\BO2", drive_c / "Games " / "BO2"},
             Case{"a space at the end of a path ending in a slash stays", "C:\\Games\\BO2 \\",
                  drive_c / "Games" / "BO2 "},
             Case{"case beyond ASCII", "C:\\JEUX\\ÉTÉ\\ИГРЫ\\BO2", accented},
             Case{"a sharp s is not two letters", "C:\\STRASSE", drive_c / "STRASSE"},
             Case{"\\\\?\\ before a drive", "\\\\?\\C:\\Games\\BO2", w.inside},
             Case{"\\??\\ before a drive, any case", "\\??\\c:\\games\\BO2", w.inside},
             Case{"\\\\?\\ keeps a dot at the end", "\\\\?\\C:\\Games\\BO2.", drive_c / "Games" / "BO2."},
             Case{"\\\\?\\ and a drive the prefix lacks", "\\\\?\\D:\\Games", std::nullopt},
             Case{"\\\\?\\unix: a path here", "\\\\?\\unix" + outside_rest, w.outside},
             Case{"\\??\\UNIX in capitals, names in another case", "\\??\\UNIX" + outside_lower, w.outside},
             Case{"\\\\?\\ before a UNC path", "\\\\?\\UNC\\server\\share", std::nullopt},
         }) {
        const auto found = wine_path_to_host(w.prefix, c.text);
        EXPECT_EQ(found, c.expected) << c.what << ": " << c.text;
    }
    EXPECT_EQ(wine_path_to_host(std::nullopt, "\\\\?\\unix" + outside_rest), w.outside) << "no prefix needed";
}

TEST(WinePrefix, TheUsersFolderFollowsUser) {
    ScopedEnv env(std::map<std::string, std::string>{{"USER", "alice"}});
    EXPECT_EQ(wine_user_name(), "alice");
    env.set("USER", "");
    EXPECT_EQ(wine_user_name(), user_name());
    env.unset("USER");
    EXPECT_EQ(wine_user_name(), user_name());
}

// Each row of the table: a folder named one way, looked up by a path that names it the other way.
TEST(WinePaths, CaseMatchedAsWineMatchesIt) {
    WinePlace w;
    const Path cases = w.prefix / "drive_c" / "case";
    int row = 0;
    for (const auto& c : wine_case_rows) {
        for (const auto& [on_disk, asked] : {std::pair{c.one, c.other}, std::pair{c.other, c.one}}) {
            const Path folder = cases / std::to_string(row++);
            make_folders(folder / on_disk);
            const std::string text = "C:\\case\\" + folder.filename().string() + "\\" + std::string(asked);
            // Not found, the name stays as written.
            const Path expected = folder / (c.found ? on_disk : asked);
            EXPECT_EQ(wine_path_to_host(w.prefix, text), expected) << c.what << ": " << asked << " for " << on_disk;
        }
    }
}

// A part made only of dots never leads out of the drive, nor does any part of a verbatim path.
TEST(WinePaths, DotsNeverLeaveTheDrive) {
    WinePlace w;
    const Path drive_c = w.prefix / "drive_c";
    make_folders(w.prefix / "windows");  // the prefix's own folder beside drive_c
    make_folders(w.dir / "etc");
    make_folders(drive_c / "Games" / "..." / "BO2");
    struct Case {
        std::string what;
        std::string text;
        std::optional<Path> expected;
    };
    for (const auto& c : {
             // "...\" loses one dot after the test for "..": a name "..", which no folder has.
             Case{"three dots twice", "C:\\Games\\...\\...\\windows", std::nullopt},
             Case{"three dots before a closing slash", "C:\\Games\\...\\", std::nullopt},
             Case{"two dots before a slash stay the step up", "C:\\Games\\..\\Games\\BO2", w.inside},
             Case{"three dots at the end are dropped", "C:\\Games\\...", drive_c / "Games"},
             Case{"four dots before a slash are a name of three", "C:\\Games\\....\\BO2",
                  drive_c / "Games" / "..." / "BO2"},
             Case{"a step up from the drive's top stays there", "C:\\..\\..\\windows", drive_c / "windows"},
             Case{"\\\\?\\ with steps up", "\\\\?\\C:\\..\\..\\etc", std::nullopt},
             Case{"\\??\\ with steps up", "\\??\\C:\\..\\..\\etc", std::nullopt},
             Case{"\\\\?\\ with a dot", "\\\\?\\C:\\Games\\.\\BO2", std::nullopt},
             Case{"\\\\?\\unix with a step up", "\\\\?\\unix" + z_drive_form(w.prefix).substr(2) + "\\..\\etc",
                  std::nullopt},
             Case{"\\\\?\\ with three dots: a name", "\\\\?\\C:\\Games\\...\\BO2", drive_c / "Games" / "..." / "BO2"},
             Case{"a NUL after two dots", std::string("C:\\..\0\\etc", 10), std::nullopt},
         }) {
        const auto found = wine_path_to_host(w.prefix, c.text);
        EXPECT_EQ(found, c.expected) << c.what << ": " << c.text;
        if (found) {
            const Path inside = found->lexically_relative(drive_c);
            EXPECT_FALSE(inside.empty() || *inside.begin() == "..") << c.what << ": " << *found;
        }
    }
}

// A folder whose name Windows can't hold is never found through a Windows path, though it is
// there; Wine's own form for a path here still reaches it.
TEST(WinePaths, NamesWindowsCantHoldNameNoFolder) {
    WinePlace w;
    const Path games = w.prefix / "drive_c" / "Games";
    for (const std::string name : {"BO2?", "BO2*", "BO2:x", "say \"hi\"", "<BO2>", "a|b", "tab\there"}) {
        make_folders(games / name);
        EXPECT_FALSE(wine_path_to_host(w.prefix, "C:\\Games\\" + name)) << name;
        EXPECT_FALSE(wine_path_to_host(w.prefix, "\\\\?\\C:\\Games\\" + name)) << name;
        EXPECT_FALSE(wine_path_to_host(w.prefix, (games / name).string())) << "a path here: " << name;
        EXPECT_EQ(wine_path_to_host(w.prefix, "\\\\?\\unix" + z_drive_form(games / name).substr(2)), games / name)
            << name;
    }
    // Taken out by a step up before Windows looks at it, the name does no harm.
    EXPECT_EQ(wine_path_to_host(w.prefix, "C:\\Games\\BO2?\\..\\BO2"), w.inside);
}
