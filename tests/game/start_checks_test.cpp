/*
 * Checks the rules that decide whether the app may start a program: check_plutonium_start for
 * Plutonium's launcher, check_own_update_start for the app's own new version, and the helpers
 * find_steam_launch, has_plutonium_mark and lower_file_name. The table-driven tests build real
 * files in a TempDir, including a linked bin folder and fake Plutonium folders whose launcher has
 * the mark, lacks it or is missing. They then compare each refusal's text with the expected
 * detail. Plutonium refusals share a fixed opening, so those cases compare only what follows it,
 * through refusal_detail.
 */
#include <gtest/gtest.h>

#include "common/address.hpp"
#include "game/open_plutonium.hpp"
#include "game/plutonium_state.hpp"
#include "game/start_checks.hpp"
#include "platform/sha256.hpp"
#include "support/fake_folders.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using namespace zorvane::test;

namespace {

// Opening that every not_plutonium refusal message carries before its detail; refusal_detail cuts
// it off.
const std::string prefix = "The app starts only Plutonium's own programs, so nothing was started: ";

// The detail of the refusal, or "" when the start may run.
std::string refusal_detail(const LauncherStart& start) {
    // An empty string means the start was allowed, so a case expecting "" passes only then. On
    // refusal the code and refused flag are checked too, then the opening and the final character
    // are cut: for prefix + "X isn't there." it returns "X isn't there".
    auto r = check_plutonium_start(start);
    if (r) return "";
    EXPECT_EQ(r.error().code, "not_plutonium");
    EXPECT_TRUE(r.error().refused);
    EXPECT_TRUE(r.error().message.starts_with(prefix)) << r.error().message;
    return r.error().message.substr(prefix.size(), r.error().message.size() - prefix.size() - 1);
}

}  // namespace

// Each case pairs a text with what find_steam_launch reports, or nullopt when it reports nothing.
TEST(FindSteamLaunch, Elements) {
    struct Case {
        std::string text;
        std::optional<std::string> found;
    };
    for (const auto& c : std::vector<Case>{
             {"plutonium://play/t6zm", std::nullopt},
             {"STEAM://rungameid/202990", "a Steam address (STEAM://rungameid/202990)"},
             {"-AppLaunch", "Steam's launch switch"},
             {"+applaunch", "Steam's launch switch"},
             {"x -applaunch", std::nullopt},
             {"id=212910;202970", "Black Ops II's Steam app id 202970"},
             {"2029701", std::nullopt},
             {"a202990b", "Black Ops II's Steam app id 202990"},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(find_steam_launch(c.text), c.found) << c.text;
    }
}

TEST(PlutoniumMark, AnywhereInTheBytes) {
    TempDir dir;
    // Built with an explicit length of 15 because the text starts with NUL bytes, where the
    // constructor from a plain C string would stop; the mark sits after two NULs and an x.
    write_text(dir / "a", std::string("\0\0xplutonium.pw", 15));
    write_text(dir / "b", "plutonium.p");
    write_text(dir / "c", "PLUTONIUM.PW");
    // The mark must appear whole and in lower case: the cut-off b and the upper-case c are not
    // marked, and a missing file gives false rather than an error.
    EXPECT_TRUE(has_plutonium_mark(dir / "a"));
    EXPECT_FALSE(has_plutonium_mark(dir / "b"));
    EXPECT_FALSE(has_plutonium_mark(dir / "c"));
    EXPECT_FALSE(has_plutonium_mark(dir / "missing"));
}

// Builds one Plutonium folder with the marked launcher, decoys that carry the mark but break
// another rule, fake Plutonium folders whose launcher lacks the mark or is missing, a second
// Plutonium inside a bo2 folder, and a symlink to bin.
TEST(CheckPlutoniumStart, TestsInOrder) {
    TempDir dir;
    const Path plu = dir / "plu";
    const Path bin = plu / "bin";
    make_fake_plutonium(plu, FakeLauncher::script_with_mark);
    const Path launcher = bin / "plutonium-launcher-win32.exe";
    write_text(bin / "T6ZM.EXE", "plutonium.pw");
    // Carries the mark and sits in bin, so only its letter case differs from the launcher's name;
    // the mixed-case case below expects it to pass.
    write_text(bin / "Plutonium-Launcher-WIN32.exe", "plutonium.pw");
    write_text(dir / "other" / "plutonium-launcher-win32.exe", "plutonium.pw");
    make_fake_plutonium(dir / "plain", FakeLauncher::no_mark);
    make_fake_plutonium(dir / "gone", FakeLauncher::missing);
    make_fake_plutonium(dir / "bo2" / "plu", FakeLauncher::script_with_mark);
    // bin-link resolves to the real bin, so a launcher reached through it must be accepted once
    // paths are resolved.
    std::filesystem::create_directory_symlink(bin, dir / "bin-link");

    // Every start runs wine with the program's path only, so the command line holds nothing
    // Steam-like unless a case adds it.
    auto start_of = [&](const Path& program, const Path& bin_folder) {
        LauncherStart s;
        s.program = program;
        s.bin_folder = bin_folder;
        s.command_line = {"/usr/bin/wine", program.string()};
        return s;
    };
    const std::string p = launcher.string();
    struct Case {
        const char* what;
        LauncherStart start;
        std::string detail;
    };
    std::vector<Case> cases;
    cases.push_back({"the launcher", start_of(launcher, bin), ""});
    cases.push_back({"the game's own program", start_of(bin / "T6ZM.EXE", bin),
                     (bin / "T6ZM.EXE").string() + " is Black Ops II's own program, which plays without Plutonium"});
    cases.push_back({"the launcher's name in mixed case", start_of(bin / "Plutonium-Launcher-WIN32.exe", bin), ""});
    cases.push_back({"another program", start_of(bin / "setup.exe", bin),
                     (bin / "setup.exe").string() + " isn't Plutonium's plutonium-launcher-win32.exe"});
    {
        // The bin folder passed is one the program is not in, yet the expected message is the
        // game-folder one, so the game-folder test comes before the bin-folder comparison.
        auto s = start_of(dir / "bo2" / "plu" / "bin" / "plutonium-launcher-win32.exe", dir / "elsewhere");
        s.game_folder = dir / "bo2";
        cases.push_back({"inside the game folder, before the bin folder is compared", s,
                         s.program.string() + " is inside Black Ops II's own folder"});
    }
    {
        // A game folder that does not contain the program does not refuse it.
        auto s = start_of(launcher, bin);
        s.game_folder = dir / "bo2";
        cases.push_back({"a game folder beside it", s, ""});
    }
    cases.push_back({"outside the bin folder", start_of(dir / "other" / "plutonium-launcher-win32.exe", bin),
                     (dir / "other" / "plutonium-launcher-win32.exe").string() + " isn't in " + bin.string() +
                         ", where Plutonium keeps it"});
    cases.push_back(
        {"through a linked bin folder", start_of(dir / "bin-link" / "plutonium-launcher-win32.exe", bin), ""});
    cases.push_back({"missing", start_of(dir / "gone" / "bin" / "plutonium-launcher-win32.exe", dir / "gone" / "bin"),
                     (dir / "gone" / "bin" / "plutonium-launcher-win32.exe").string() + " isn't there"});
    cases.push_back({"without the mark",
                     start_of(dir / "plain" / "bin" / "plutonium-launcher-win32.exe", dir / "plain" / "bin"),
                     (dir / "plain" / "bin" / "plutonium-launcher-win32.exe").string() +
                         " doesn't carry Plutonium's own mark, so it isn't Plutonium's program"});
    {
        // Each push_back copies s, so later changes to args leave earlier cases as they were;
        // command_line keeps the play address for every later case, so those refusals come from
        // args alone.
        auto s = start_of(launcher, bin);
        s.args = {std::string(play_address)};
        s.command_line.push_back(std::string(play_address));
        cases.push_back({"the play address", s, ""});
        s.args = {"plutonium://play/t6mp"};
        // Only the exact play address passes: another game's address and the scheme in capitals
        // are both refused.
        cases.push_back({"another game's address", s,
                         "the start carries the address plutonium://play/t6mp, which isn't one the app passes"});
        s.args = {"PLUTONIUM://play/t6zm"};
        cases.push_back({"the scheme in capitals", s,
                         "the start carries the address PLUTONIUM://play/t6zm, which isn't one the app passes"});
        s.args = {"-APPLAUNCH"};
        cases.push_back({"Steam's switch", s, "the start carries Steam's launch switch"});
        s.args = {"steam://run/212910"};
        cases.push_back(
            {"a Steam address before its app id", s, "the start carries a Steam address (steam://run/212910)"});
    }
    {
        auto s = start_of(launcher, bin);
        // The whole command line is searched: a path containing 202990 is refused even though
        // program is the real launcher.
        s.command_line = {"/usr/bin/wine", "/games/202990/plu/bin/plutonium-launcher-win32.exe"};
        cases.push_back({"an app id in the command line", s, "the start carries Black Ops II's Steam app id 202990"});
        s = start_of(launcher, bin);
        // SteamAppId is refused by its name whatever its value, while WINEDEBUG=-all passes.
        s.env = {{"WINEDEBUG", "-all"}, {"SteamAppId", "1"}};
        cases.push_back({"setting SteamAppId", s, "the start sets SteamAppId, Steam's app id"});
        // Values are searched too, and the message names the variable that holds the id.
        s.env = {{"X", "game 202990 now"}};
        cases.push_back({"an app id in a value", s, "the start's X carries Black Ops II's Steam app id 202990"});
        // Variable names are compared with their letter case, so steamappid is allowed.
        s.env = {{"steamappid", "5"}};
        cases.push_back({"a name in other letters", s, ""});
    }
    for (const auto& c : cases) EXPECT_EQ(refusal_detail(c.start), c.detail) << c.what;

    // t6mp.exe in bin is refused as another program, and its fix points back to choosing the
    // Plutonium folder.
    auto fix = check_plutonium_start(start_of(bin / "t6mp.exe", bin)).error().fix;
    EXPECT_EQ(fix,
              "Choose your Plutonium folder again on This app (the one that holds bin/plutonium-launcher-win32.exe), "
              "or reinstall Plutonium.");
}

// Plutonium's own launcher in a folder no Windows name reaches: Wine would look for it in another
// folder and fail as if it were damaged. Every start (Play's, Open Plutonium's) is refused first,
// saying why.
TEST(CheckPlutoniumStart, PlutoniumFolderNoWindowsNameReaches) {
    TempDir dir;
    ScopedEnv env;
    make_fake_wine_prefix(dir / "prefix");
    // "Games\\Old" is a single folder whose name holds a backslash, so no Windows path reaches the
    // Plutonium folder beneath it.
    const Path plutonium = dir / "prefix" / "drive_c" / "Games\\Old" / "Plutonium";
    make_fake_plutonium(plutonium, FakeLauncher::script_with_mark);
    const Path record = dir / "record.txt";
    // The fake wine writes record.txt when run, so its absence at the end shows nothing was
    // started.
    write_fake_wine(dir / "bin", record);
    env.set("PATH", (dir / "bin").string());
    const std::string why = unnameable_plutonium_folder_text(plutonium.string());

    LauncherStart start;
    start.program = plutonium / "bin" / "plutonium-launcher-win32.exe";
    start.bin_folder = plutonium / "bin";
    start.command_line = {(dir / "bin" / "wine").string(), start.program.string()};
    auto checked = check_plutonium_start(start);
    ASSERT_FALSE(checked);
    // This refusal has its own code and an empty fix; the message is exactly what
    // unnameable_plutonium_folder_text builds.
    EXPECT_EQ(checked.error().code, "plutonium_unnamed");
    EXPECT_EQ(checked.error().message, why);
    EXPECT_EQ(checked.error().fix, "");
    EXPECT_TRUE(checked.error().refused);

    // A game folder the search finds stays off the clipboard: Plutonium can't be opened to take it.
    make_fake_game_folder(dir / "steam" / "steamapps" / "common" / "Call of Duty Black Ops II");
    // ZORVANE_BO2_SEARCH points the game-folder search at the fake Steam library, so there is a
    // folder that could be copied.
    env.set("ZORVANE_BO2_SEARCH", (dir / "steam").string());
    AppContext ctx;
    ctx.plutonium_root = plutonium;
    ctx.app_home = dir / "app";
    std::vector<std::string> clipboard;
    // The callback keeps each text and reports success; the clipboard stays empty because the
    // refusal comes first.
    auto opened = open_plutonium(ctx, [&](const std::string& text) {
        clipboard.push_back(text);
        return true;
    });
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, why);
    EXPECT_TRUE(clipboard.empty());
    EXPECT_FALSE(std::filesystem::exists(record)) << "wine never ran";
}

TEST(CheckOwnUpdateStart, TestsInOrder) {
    TempDir dir;
    // The app and its new version sit side by side in dir; a copy with the same name and bytes in
    // sub isolates the beside-the-app rule.
    const Path app = dir / "zorvane";
    write_text(app, "old");
    const std::string bytes = "the new version";
    const Path fresh = dir / new_version_file_name(app, "1.2.0");
    write_text(fresh, bytes);
    write_text(dir / "sub" / new_version_file_name(app, "1.2.0"), bytes);
    // The expected fingerprint is the SHA-256 of the new bytes as sha256_hex gives it; upper holds
    // the same digits in capitals.
    const std::string sha = platform::sha256_hex(bytes);
    std::string upper = sha;
    // The cast to unsigned char keeps toupper's argument in its defined range.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    auto start_of = [&](const Path& program) {
        // Every case starts from a start that passes: the fresh file, the app, tag 1.2.0, the
        // right fingerprint and the arguments --finish-update Tok3n.
        return UpdateStart{program, app, "1.2.0", sha, {"--finish-update", "Tok3n"}};
    };
    const std::string prefix_update = "The app starts only its own checked new version, so nothing was started: ";
    struct Case {
        const char* what;
        UpdateStart start;
        std::string detail;
    };
    std::vector<Case> cases;
    cases.push_back({"the new version", start_of(fresh), ""});
    // Refused by the launcher's name though no such file exists, so the name is tested before the
    // file is looked at.
    cases.push_back({"Plutonium's launcher", start_of(dir / "Plutonium-Launcher-Win32.exe"),
                     (dir / "Plutonium-Launcher-Win32.exe").string() + " is a game's program, not the app's"});
    {
        auto s = start_of(fresh);
        // The file is named for 1.2.0, so the tag 1.2.0_x does not match it.
        s.tag = "1.2.0_x";
        cases.push_back({"a tag with an underscore", s, fresh.string() + " isn't the app's new version 1.2.0_x"});
    }
    cases.push_back({"not beside the app", start_of(dir / "sub" / fresh.filename()),
                     (dir / "sub" / fresh.filename()).string() + " isn't beside the app (" + app.string() + ")"});
    {
        auto s = start_of(fresh);
        // The fingerprint is compared without regard to letter case.
        s.sha256 = upper;
        cases.push_back({"fingerprint in capitals", s, ""});
        s.sha256 = std::string(64, '0');
        cases.push_back({"another fingerprint", s,
                         fresh.string() + " isn't the file the update checked (its fingerprint differs)"});
    }
    {
        auto s = start_of(fresh);
        // Tokens are refused for an underscore or for 65 characters, where Tok3n passes; the
        // message quotes the arguments as a bracketed list of quoted strings.
        s.args = {"--finish-update", "tok_en"};
        cases.push_back({"a token with an underscore", s,
                         "its start line is [\"--finish-update\", \"tok_en\"], not the update's own"});
        s.args = {"--finish-update", std::string(65, 'a')};
        cases.push_back(
            {"a token of 65 characters", s,
             "its start line is [\"--finish-update\", \"" + std::string(65, 'a') + "\"], not the update's own"});
        s.args = {};
        cases.push_back({"no arguments", s, "its start line is [], not the update's own"});
    }
    for (const auto& c : cases) {
        auto r = check_own_update_start(c.start);
        if (c.detail.empty()) {
            EXPECT_TRUE(r) << c.what << ": " << r.error().message;
            continue;
        }
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code, "not_own_update") << c.what;
        // Unlike the Plutonium checks, the full message is compared: fixed opening, detail and
        // closing period.
        EXPECT_EQ(r.error().message, prefix_update + c.detail + ".") << c.what;
        EXPECT_EQ(r.error().fix, "Try the update again from This app, or get the new version from the releases page.");
    }
    std::filesystem::remove(fresh);
    // With the file removed the same start is refused, so the file must exist.
    EXPECT_FALSE(check_own_update_start(start_of(fresh)));  // isn't there
}

TEST(LowerFileName, FullUnicodeRules) {
    // Only the last path part is lowered, and /x/ has an empty last part, giving an empty string.
    EXPECT_EQ(lower_file_name("/x/T6ZM.EXE"), "t6zm.exe");
    EXPECT_EQ(lower_file_name("/x/BLAC\u212AOPS2.EXE"), "blackops2.exe");  // the Kelvin sign lower-cases to k
    EXPECT_EQ(lower_file_name("/x/"), "");
}
