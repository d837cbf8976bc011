#include <gtest/gtest.h>

#include "game/bo2_search.hpp"
#include "support/fake_folders.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using namespace zorvane::test;

TEST(Bo2Search, BuiltInRoots) {
    struct Case {
        const char* what;
        std::optional<Path> steam;
        bool windows;
        std::vector<char> drives;
        std::vector<std::string> roots;
    };
    for (const auto& c : std::vector<Case>{
             {"here: only the Steam folder", Path("/home/p/.steam/steam"), false, {'D'}, {"/home/p/.steam/steam"}},
             {"here without a Steam folder", std::nullopt, false, {}, {}},
             {"Windows without fixed drives",
              Path("C:\\Steam"),
              true,
              {},
              {"C:\\Steam", "C:\\Program Files (x86)\\Steam", "C:\\Program Files\\Steam"}},
             {"Windows with two drives, duplicates kept",
              std::nullopt,
              true,
              {'C', 'E'},
              {"C:\\Program Files (x86)\\Steam", "C:\\Program Files\\Steam", "C:\\SteamLibrary", "C:\\Steam",
               "C:\\Games\\Steam", "C:\\Games\\SteamLibrary", "C:\\Program Files (x86)\\Steam", "E:\\SteamLibrary",
               "E:\\Steam", "E:\\Games\\Steam", "E:\\Games\\SteamLibrary", "E:\\Program Files (x86)\\Steam"}},
         }) {
        std::vector<std::string> roots;
        for (const auto& r : builtin_steam_roots(c.steam, c.windows, c.drives)) roots.push_back(r.string());
        EXPECT_EQ(roots, c.roots) << c.what;
    }
}

TEST(Bo2Search, LibraryFoldersFile) {
    const std::string vdf =
        "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"E:\\\\SteamLibrary\"\r\n"
        "\t\t\"Path\"\t\t\"F:\\\\No\"\r\n\t\t\"label\"\t\t\"\"\r\n\t}\n  \"path\" \"/mnt/games/Steam\"\n\"path\"\n"
        " \"  path \" \" spaced \"\n";
    std::vector<std::string> found;
    for (const auto& p : vdf_library_paths(vdf)) found.push_back(p.string());
    EXPECT_EQ(found, (std::vector<std::string>{"E:\\SteamLibrary", "/mnt/games/Steam", " spaced "}));
}

TEST(Bo2Search, RootsLibrariesAndCandidates) {
    TempDir dir;
    // A root whose game folder sits right in it, without any steamapps folder.
    make_fake_game_folder(dir / "Games" / "Call of Duty Black Ops II");
    // A Steam root with a library list naming another library twice, once in other letters.
    make_folders(dir / "steam");
    make_fake_game_folder(dir / "lib" / "steamapps" / "common" / "Call of Duty Black Ops II");
    make_folders(dir / "LIB");
    write_text(dir / "steam" / "steamapps" / "libraryfolders.vdf",
               "\"path\" \"" + (dir / "lib").string() + "\"\n\"path\" \"" + (dir / "LIB").string() + "\"\n");
    // A candidate whose zone file is a folder.
    make_folders(dir / "fake" / "Call of Duty Black Ops II" / "zone" / "all" / "zm_transit.ff");

    ScopedEnv env({{"ZORVANE_BO2_SEARCH", (dir / "Games").string() + ":" + (dir / "steam").string() + ":" +
                                              (dir / "fake").string() + ":" + (dir / "lib").string()},
                   {"HOME", (dir / "home").string()}});
    EXPECT_EQ(find_bo2_folders(),
              (std::vector<Path>{dir / "Games" / "Call of Duty Black Ops II",
                                 dir / "lib" / "steamapps" / "common" / "Call of Duty Black Ops II"}));
    // No Wine prefix here leads to it: offered as the path it is.
    EXPECT_EQ(first_bo2_folder_for_plutonium(dir / "pluto"),
              Bo2FolderFound{(dir / "Games" / "Call of Duty Black Ops II").string()});

    // Unset or empty: the Steam folder of HOME only.
    make_fake_game_folder(dir / "home" / ".local" / "share" / "Steam" / "steamapps" / "common" /
                          "Call of Duty Black Ops II");
    env.set("ZORVANE_BO2_SEARCH", "");
    EXPECT_EQ(find_bo2_folders(), std::vector<Path>{dir / "home" / ".local" / "share" / "Steam" / "steamapps" /
                                                    "common" / "Call of Duty Black Ops II"});
    make_folders(dir / "home" / ".steam" / "steam");
    EXPECT_EQ(steam_path_from_registry(), dir / "home" / ".steam" / "steam");
    EXPECT_TRUE(find_bo2_folders().empty());
    env.unset("HOME");
    EXPECT_FALSE(steam_path_from_registry());
    EXPECT_FALSE(first_bo2_folder_for_plutonium(dir / "pluto"));
}

// The first folder found, in the form Plutonium reads in the prefix of its folder.
TEST(Bo2Search, FirstFolderAsPlutoniumNamesIt) {
    TempDir dir;
    const Path plutonium = make_fake_wine_prefix(dir / "prefix");
    const Path outside = dir / "Steam" / "Call of Duty Black Ops II";
    const Path in_drive_c = dir / "prefix" / "drive_c" / "Games" / "a\\b" / "Call of Duty Black Ops II";
    make_fake_game_folder(outside);
    make_fake_game_folder(in_drive_c);
    ScopedEnv env({{"ZORVANE_BO2_SEARCH", (dir / "Steam").string()}, {"HOME", (dir / "home").string()}});
    EXPECT_EQ(first_bo2_folder_for_plutonium(plutonium), Bo2FolderFound{z_drive_form(outside)});

    // Without a z: drive, Wine's own name for a path here; never the path itself, which Plutonium
    // would read on its own drive.
    std::filesystem::remove(dir / "prefix" / "dosdevices" / "z:");
    EXPECT_EQ(first_bo2_folder_for_plutonium(plutonium),
              Bo2FolderFound{"\\\\?\\unix" + z_drive_form(outside).substr(2)});

    // "C:\Games\a\b\..." would name another folder: no form is offered.
    env.set("ZORVANE_BO2_SEARCH", (dir / "prefix" / "drive_c" / "Games" / "a\\b").string());
    EXPECT_EQ(first_bo2_folder_for_plutonium(plutonium), (Bo2FolderFound{in_drive_c.string(), false}));
    // Found first, such a folder doesn't hide a usable one found after it.
    std::filesystem::create_directory_symlink("/", dir / "prefix" / "dosdevices" / "z:");
    env.set("ZORVANE_BO2_SEARCH",
            (dir / "prefix" / "drive_c" / "Games" / "a\\b").string() + ":" + (dir / "Steam").string());
    EXPECT_EQ(find_bo2_folders(), (std::vector<Path>{in_drive_c, outside}));
    EXPECT_EQ(first_bo2_folder_for_plutonium(plutonium), Bo2FolderFound{z_drive_form(outside)});

    // A name that ends in a dot or a space ("Z:\...\Games.\..." reads as "...\Games\..."), or
    // that Windows can't hold: Wine's own form, which reaches it.
    for (const std::string library : {"Games.", "Games ", "Games?"}) {
        const Path odd = dir / library / "Call of Duty Black Ops II";
        make_fake_game_folder(odd);
        env.set("ZORVANE_BO2_SEARCH", (dir / library).string());
        EXPECT_EQ(first_bo2_folder_for_plutonium(plutonium),
                  Bo2FolderFound{"\\\\?\\unix" + z_drive_form(odd).substr(2)})
            << library;
    }
    EXPECT_EQ(unnameable_folder_text("/g/a\\b"),
              "The app found Black Ops II in /g/a\\b, but Plutonium can't be given that folder: a name in its path "
              "holds a backslash, which Windows programs read as a break between two folders. Move the game folder, "
              "or rename the folder with the backslash, then choose it in Plutonium.");
}

TEST(Clipboard, ThroughTheShellsCallback) {
    EXPECT_TRUE(copy_to_clipboard([](const std::string& t) { return t == "x"; }, "x"));
    EXPECT_FALSE(copy_to_clipboard(nullptr, "x"));
    EXPECT_FALSE(copy_to_clipboard([](const std::string&) -> bool { throw std::runtime_error("held"); }, "x"));
    EXPECT_EQ(copied_folder_text(true, "/g"), "Copied. Paste it in Plutonium's setup.");
    EXPECT_EQ(copied_folder_text(false, "/g"), "Couldn't copy your game folder, so type it in Plutonium's setup: /g");
}
