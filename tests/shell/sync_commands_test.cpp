// The quick commands, run through the dispatcher on the calling thread (open_plutonium as a job).
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

#include <fstream>
#include <map>

#include "fake_shell.hpp"
#include "scripted_ops.hpp"
#include "platform/system.hpp"
#include "shell/dispatcher.hpp"
#include "shell/sync_commands.hpp"

namespace zorvane::shell {
namespace {

using testing::Answered;
using testing::FakeShell;
using testing::ScriptedOperations;
namespace fs = std::filesystem;

// Each test gets a scratch folder holding the app home (app) and the Plutonium root (pluto). It
// also gets an env map read in place of the real environment, and ops whose opener records its
// targets and whose resolve_mod knows a few ids.
class SyncCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = scratch.path();
        env["RUEL_APP_HOME"] = (root / "app").string();
        env["RUEL_PLUTONIUM_ROOT"] = (root / "pluto").string();
        // The reader looks up the map on every call, so a test can add a variable midway, as
        // WindowTextOnlyOnTheTour does.
        platform::set_env_reader([this](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        });
        ops.on_system_open = [this](const std::string& target) -> std::expected<void, std::string> {
            opened.push_back(target);
            // A fixed failure text lets tests check that commands pass the opener's error through
            // word for word.
            if (opener_fails) return std::unexpected(std::string("xdg-open failed with exit status: 4"));
            return {};
        };
        ops.on_resolve_mod = [](const AppContext& c, const OptionalText& id) -> Result<ModTarget> {
            // No id, an empty id or "ruel" resolves to the built-in mod, and "stand" resolves to
            // an entry kept elsewhere. Any other id gives a no_such_mod error, whose message the
            // tests expect back.
            if (!id || id->empty() || *id == "ruel") return ModTarget{BuiltIn{c}};
            if (*id == "stand") return ModTarget{Elsewhere{"standin", "stand"}};
            return std::unexpected(
                AppError{"no_such_mod", "There is no mod \"" + *id + "\" in the library.", "", true, nullptr});
        };
    }
    // The reader captured this, so it is cleared before the fixture goes away.
    void TearDown() override { platform::set_env_reader(nullptr); }

    // Quick commands answer before dispatch returns.
    Answered run(const std::string& name, Json args = Json::object()) {
        // A new Dispatcher is built over a copy of ops on every run, so hooks a test assigns
        // before a call are in force for that call.
        Dispatcher d(std::make_unique<ScriptedOperations>(ops));
        // A fresh id per call keeps wait_answer from picking up an earlier answer.
        const CallId id = next_id++;
        EXPECT_TRUE(d.dispatch(shell, id, name, args));
        return testing::answered(shell.wait_answer(id));
    }
    std::string log_text() {
        // A missing log file reads as the empty text.
        std::ifstream in(root / "app" / "log.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    zorvane::test::TempDir scratch;
    fs::path root;
    std::map<std::string, std::string> env;
    ScriptedOperations ops;
    FakeShell shell;
    CallId next_id = 1;
    std::vector<std::string> opened;
    bool opener_fails = false;
};

TEST_F(SyncCommandsTest, OpenLinkOnlyOpensAllowedAddresses) {
    EXPECT_EQ(run("open_link", {{"url", "https://zorvane.ai/"}}).value, Json(nullptr));
    // Each refused address differs from the accepted one in a single way. It has another scheme,
    // no final slash, a longer host or a capital letter, or it has a space, tab or non-breaking
    // space in the path.
    for (std::string url :
         {"http://zorvane.ai/", "https://zorvane.ai", "https://zorvane.ai.evil/", "https://Zorvane.ai/",
          "https://zorvane.ai/a b", "https://zorvane.ai/\t", "https://zorvane.ai/\xc2\xa0"}) {
        auto r = run("open_link", {{"url", url}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, Json("That link isn't one the app opens.")) << url;
    }
    // Refused links never reach the opener.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://zorvane.ai/"}));
    opener_fails = true;
    // This address is allowed, so the opener runs and its error text comes back as the answer.
    EXPECT_EQ(run("open_link", {{"url", "https://discord.gg/x"}}).value, Json("xdg-open failed with exit status: 4"));
}

TEST_F(SyncCommandsTest, OpenFolderFallsBackToTheModsFolder) {
    const fs::path mods = root / "pluto" / "storage" / "t6" / "mods";
    // While no mod folder exists yet, the built-in mod opens storage/t6/mods itself.
    EXPECT_TRUE(run("open_folder").ok);
    fs::create_directories(mods / "vr_transit_morvil");
    EXPECT_TRUE(run("open_folder", {{"modId", "stand"}}).ok);  // another entry opens the built-in mod's folder
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], mods.string());
    EXPECT_EQ(opened[1], (mods / "vr_transit_morvil").string());
    EXPECT_EQ(run("open_folder", {{"modId", "zzz"}}).value, Json("There is no mod \"zzz\" in the library."));
}

TEST_F(SyncCommandsTest, OpenYourFiles) {
    // An entry kept elsewhere has no Your files. The built-in mod answers a different text until
    // the folder exists, and neither case opens anything.
    EXPECT_EQ(run("open_your_files", {{"modId", "stand"}}).value, Json("This entry keeps nothing in Your files."));
    EXPECT_EQ(run("open_your_files").value, Json("Nothing has been kept in Your files yet."));
    EXPECT_TRUE(opened.empty());
    fs::create_directories(root / "app" / "Your files");
    // A JSON null modId resolves like a missing one, to the built-in mod.
    EXPECT_TRUE(run("open_your_files", {{"modId", nullptr}}).ok);
    EXPECT_EQ(opened, (std::vector<std::string>{(root / "app" / "Your files").string()}));
}

TEST_F(SyncCommandsTest, ShowAppFolderCreatesIt) {
    // The command succeeds on a scratch root that has no app folder, and it leaves that folder
    // made.
    EXPECT_TRUE(run("show_app_folder").ok);
    EXPECT_TRUE(fs::is_directory(root / "app"));
    opener_fails = true;
    EXPECT_EQ(run("show_app_folder").value, Json("xdg-open failed with exit status: 4"));
}

// What the operation does is the game client's (tested there); the command hands it the window's
// clipboard and answers its sentence, the empty text, or its error's message.
TEST_F(SyncCommandsTest, OpenPlutoniumUsesTheWindowsClipboard) {
    // outcome is captured by reference, so each reassignment below changes the next run's answer
    // without setting the hook again.
    Result<OptionalText> outcome = OptionalText("said");
    ops.on_open_plutonium = [&](const AppContext&, const ClipboardFn& copy) -> Result<OptionalText> {
        copy("/games/bo2");
        return outcome;
    };
    EXPECT_EQ(run("open_plutonium").value, Json("said"));
    outcome = OptionalText();
    EXPECT_EQ(run("open_plutonium").value, Json(""));
    outcome = std::unexpected(AppError{"launch", "Couldn't start Plutonium.", "Fix.", false, nullptr});
    auto failed = run("open_plutonium");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, Json("Couldn't start Plutonium."));
    // The hook copies the path on every run, the failing one too, so the window's clipboard gets
    // it three times.
    EXPECT_EQ(shell.clipboard(), (std::vector<std::string>(3, "/games/bo2")));
}

TEST_F(SyncCommandsTest, WindowNoteLogsKnownKindsAndValidIds) {
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i) ids.push_back("v" + std::to_string(i));
    // The list becomes v0, 33 a's, an empty id, a.b, 32 b's, then v1 to v49.
    ids.insert(ids.begin() + 1, {std::string(33, 'a'), "", "a.b", std::string(32, 'b')});
    EXPECT_EQ(run("window_note", {{"what", "views"}, {"ids", ids}}).value, Json(nullptr));
    EXPECT_EQ(run("window_note", {{"what", "view"}, {"ids", {"a"}}}).value, Json(nullptr));
    EXPECT_EQ(run("window_note", {{"what", "skipped"}, {"ids", Json::array()}}).value, Json(nullptr));

    // Ids that are too long, empty or dotted are dropped, while 32 characters are kept. The line
    // stops after 40 kept ids (v0, the b's, v1 to v38), so v39 never shows.
    std::string expected = "window views: v0 " + std::string(32, 'b');
    for (int i = 1; i < 39; ++i) expected += " v" + std::to_string(i);
    const auto log = log_text();
    EXPECT_NE(log.find(" " + expected + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("v39"), std::string::npos);
    // The unknown kind view is not logged, while skipped with no ids still logs its line with
    // nothing after the colon.
    EXPECT_EQ(log.find("window view:"), std::string::npos);
    EXPECT_NE(log.find(" window skipped: \n"), std::string::npos);
}

TEST_F(SyncCommandsTest, WindowTextOnlyOnTheTour) {
    const fs::path file = root / "app" / "window-text" / "home.txt";
    EXPECT_EQ(run("window_tour").value, Json(false));
    run("window_text", {{"id", "home"}, {"text", "x"}});
    EXPECT_FALSE(fs::exists(file));

    // Only the variable's presence counts, so the empty value turns the tour on.
    env["ZORVANE_WINDOW_TOUR"] = "";
    EXPECT_EQ(run("window_tour").value, Json(true));
    std::string long_text;
    for (int i = 0; i < 70000; ++i) long_text += (i % 2) ? "\xc3\xa9" : "a";  // two-byte characters count once
    run("window_text", {{"id", "home"}, {"text", long_text}});
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    // The text is cut at 65536 characters. That is 32768 pairs of a and é at three bytes a pair,
    // so 98304 bytes.
    EXPECT_EQ(written, long_text.substr(0, 65536u / 2 * 3));
    run("window_text", {{"id", "home"}, {"text", "again"}});
    std::ifstream again(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "again");
    // The id ../x must not lead to a write at app/x.txt.
    run("window_text", {{"id", "../x"}, {"text", "no"}});
    EXPECT_FALSE(fs::exists(root / "app" / "x.txt"));

    // A link at the name is replaced, never written through.
    fs::remove(file);
    std::ofstream(root / "outside.txt") << "the player's own file";
    fs::create_symlink(root / "outside.txt", file);
    run("window_text", {{"id", "home"}, {"text", "linked"}});
    std::ifstream outside(root / "outside.txt", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(outside)), {}), "the player's own file");
    EXPECT_FALSE(fs::is_symlink(file));
}

}  // namespace
}  // namespace zorvane::shell
