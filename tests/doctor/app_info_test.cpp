// App information, the choice of the Plutonium folder, and showing a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/folder_choice.hpp"
#include "doctor/app_info.hpp"
#include "ops/busy_guard.hpp"
#include "support/fake_folders.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using test::make_plutonium_folder;
using test::ScopedEnv;

// A machine with its local data folder in a temporary folder: the app folder and the default
// Plutonium place under it, and one more Plutonium folder elsewhere.
class AppInfoTest : public ::testing::Test {
protected:
    // Every path below is built from dir, and members are initialised in declaration order, so dir
    // must stay declared first for local, app, found and other to be valid.
    test::TempDir dir;
    fs::path local = dir / "local";
    fs::path app = local / "ai.zorvane.app";
    // The default place the report looks in; SetUp leaves it empty so each test decides whether a
    // Plutonium folder is found there, which is how the "guess" answer is reached.
    fs::path found = local / "Plutonium";
    // Outside the local data folder, so it is never found by itself and is only used through a
    // saved choice.
    fs::path other = dir / "games" / "Plutonium";
    // Points LOCALAPPDATA at local, which is what makes default_context() derive app as the app
    // folder and found as the default Plutonium place.
    ScopedEnv env{{{"LOCALAPPDATA", local.string()}}};

    // Only app and other exist at the start; found is made per test.
    void SetUp() override {
        test::make_folders(app);
        make_plutonium_folder(other);
    }
    // Writes the choice file directly as {"path": ...}, without going through
    // choose_plutonium_core and its refusals, so tests can plant choices the chooser would reject;
    // dump() quotes and escapes the path text.
    void save_choice(const fs::path& folder) {
        test::write_text(plutonium_choice_path(app), "{\"path\": " + Json(folder.string()).dump() + "}");
    }
    // Builds a fresh context on every call, so environment changes made after SetUp are read.
    Json info() { return app_info_report(default_context()); }
};

// Compares dumped text rather than Json values, so the order of the keys is part of what is
// checked, not just their values.
TEST_F(AppInfoTest, AnswerHasEveryKeyInOrder) {
    make_plutonium_folder(found);
    // A set WEBVIEW2_USER_DATA_FOLDER is reported as window_data exactly as given.
    env.set("WEBVIEW2_USER_DATA_FOLDER", "/data/webview");
    const Json want = {
        {"version", "0.1.0"},
        {"os", "linux"},
        {"plutonium",
         {{"using", found.string()},
          {"looks_right", true},
          {"how", "found"},
          {"chosen", nullptr},
          {"chosen_missing", false},
          {"found", Json::array({found.string()})}}},
        {"app_home", app.string()},
        {"log", (app / "log.txt").string()},
        {"window_data", "/data/webview"},
    };
    EXPECT_EQ(info().dump(), want.dump());
}

TEST_F(AppInfoTest, WindowDataFollowsTheLocalDataFolderNotTheAppFolder) {
    // RUEL_APP_HOME moves app_home, but window_data is still derived from LOCALAPPDATA:
    // local/ai.zorvane.app/EBWebView rather than dir/elsewhere/EBWebView.
    env.set("RUEL_APP_HOME", (dir / "elsewhere").string());
    // Set to empty rather than removed, showing that an empty value falls back to the derived
    // path.
    env.set("WEBVIEW2_USER_DATA_FOLDER", "");
    const Json answer = info();
    EXPECT_EQ(answer["app_home"], (dir / "elsewhere").string());
    EXPECT_EQ(answer["window_data"], (local / "ai.zorvane.app" / "EBWebView").string());
}

// The cases fix the order of precedence: an environment root ("given") beats a saved choice
// ("chosen"), which beats the default place ("found"), and otherwise the answer is "guess"; a
// saved folder that no longer exists sets chosen_missing and the next rule is used.
TEST_F(AppInfoTest, HowTheFolderWasPicked) {
    struct Case {
        std::string name;
        bool found_has_plutonium;
        std::optional<std::string> choice;  // "other", "found" or "gone"
        bool env_root;
        std::string how;
        bool looks_right;
        bool chosen_missing;
    };
    // In the environment case looks_right is false because dir/env-root is never made into a
    // Plutonium folder, so the environment root is used as given without being checked.
    const std::vector<Case> cases = {
        {"nothing anywhere", false, std::nullopt, false, "guess", false, false},
        {"found by itself", true, std::nullopt, false, "found", true, false},
        {"chosen", true, "other", false, "chosen", true, false},
        {"chosen the found folder", true, "found", false, "chosen", true, false},
        {"named by the environment beats a choice", true, "other", true, "given", false, false},
        {"chosen folder deleted, found one used", true, "gone", false, "found", true, true},
        {"chosen folder deleted, nothing found", false, "gone", false, "guess", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so each resets all three inputs (the default folder, the
        // saved choice and the environment root) before setting its own.
        fs::remove_all(found);
        fs::remove(plutonium_choice_path(app));
        env.unset("RUEL_PLUTONIUM_ROOT");
        if (c.found_has_plutonium) make_plutonium_folder(found);
        fs::path chosen;
        if (c.choice == "other") chosen = other;
        if (c.choice == "found") chosen = found;
        // A path that is never created, standing for a chosen folder that has since been deleted.
        if (c.choice == "gone") chosen = dir / "deleted" / "Plutonium";
        if (c.choice) save_choice(chosen);
        if (c.env_root) env.set("RUEL_PLUTONIUM_ROOT", (dir / "env-root").string());

        const Json pl = info()["plutonium"];
        EXPECT_EQ(pl["how"], c.how);
        EXPECT_EQ(pl["looks_right"], c.looks_right);
        EXPECT_EQ(pl["chosen_missing"], c.chosen_missing);
        // chosen echoes the saved text even when that folder is not used, as in the environment
        // and deleted-folder cases.
        EXPECT_EQ(pl["chosen"], c.choice ? Json(chosen.string()) : Json(nullptr)) << "the saved text as it is";
        if (c.env_root) {
            EXPECT_EQ(pl["using"], (dir / "env-root").string());
        }
    }
}

// Each of these saved choices is rejected when the report reads it: chosen_missing turns true and
// how is never "chosen".
TEST_F(AppInfoTest, ChoicesThatCantBeUsedAreMarked) {
    test::write_text(dir / "a-file", "x");
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"the app folder", app},          {"inside the app folder", app / "Plutonium"},
        {"around the app folder", local}, {"not a full path", "games/Plutonium"},
        {"a file", dir / "a-file"},       {"nothing there", dir / "missing"},
    };
    // A real Plutonium folder inside app, so the "inside the app folder" case is rejected for
    // where it is, not for being empty.
    make_plutonium_folder(app / "Plutonium");
    for (const auto& [name, choice] : cases) {
        save_choice(choice);
        const Json pl = info()["plutonium"];
        EXPECT_TRUE(pl["chosen_missing"]) << name;
        EXPECT_NE(pl["how"], "chosen") << name;
    }
}

// When the paths exist they are compared after resolving links and "..", so a link and its target
// count as one folder.
TEST_F(AppInfoTest, SameFolderResolvesLinksWhenItCan) {
    fs::create_directory_symlink(other, dir / "link");
    EXPECT_TRUE(same_folder(dir / "link", other));
    EXPECT_TRUE(same_folder(other / "bin" / "..", other));
    EXPECT_FALSE(same_folder(dir / "link", found));
    // Neither exists: compared as written, part by part.
    EXPECT_TRUE(same_folder(dir / "x" / "y", (dir / "x" / "y").string() + "//"));
    // The written comparison is case-sensitive: y and Y differ.
    EXPECT_FALSE(same_folder(dir / "x" / "y", dir / "x" / "Y"));
}

// choose_plutonium_core saves the choice and answers with the whole new report; passing nullopt
// removes the saved choice.
TEST_F(AppInfoTest, ChoosingSavesAndAnswersTheNewInformation) {
    auto answer = choose_plutonium_core(default_context(), other.string());
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["plutonium"]["using"], other.string());
    EXPECT_EQ((*answer)["plutonium"]["how"], "chosen");
    EXPECT_EQ(saved_plutonium_folder(app), other);

    // found was never made in this test, so once the choice is cleared nothing is found and how
    // falls back to "guess".
    answer = choose_plutonium_core(default_context(), std::nullopt);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["plutonium"]["chosen"], nullptr);
    EXPECT_EQ((*answer)["plutonium"]["how"], "guess");
    EXPECT_FALSE(saved_plutonium_folder(app));
}

// Under an environment root the choice is still saved and echoed in chosen, but using and how keep
// following the root.
TEST_F(AppInfoTest, ChoosingUnderAnEnvironmentRootSavesButKeepsThatRoot) {
    env.set("RUEL_PLUTONIUM_ROOT", (dir / "env-root").string());
    auto answer = choose_plutonium_core(default_context(), other.string());
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["plutonium"]["using"], (dir / "env-root").string());
    EXPECT_EQ((*answer)["plutonium"]["how"], "given");
    EXPECT_EQ((*answer)["plutonium"]["chosen"], other.string());
    EXPECT_EQ(saved_plutonium_folder(app), other);
}

// Every refusal carries refused and a code, and leaves the choice file byte for byte as it was.
TEST_F(AppInfoTest, RefusalsSaveNothing) {
    save_choice(other);
    const std::string before = test::read_text(plutonium_choice_path(app));
    // dir/second is a valid Plutonium folder, so the launch_pending refusal below can't come from
    // a bad folder.
    make_plutonium_folder(dir / "second");
    struct Case {
        std::string name;
        std::optional<std::string> folder;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"not a full path", "games/Plutonium", "not_full_path"},
        {"the app folder", app.string(), "app_folder"},
        {"no launcher", (dir / "games").string(), "not_plutonium"},
    };
    for (const auto& c : cases) {
        auto answer = choose_plutonium_core(default_context(), c.folder);
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error().code, c.code) << c.name;
        EXPECT_TRUE(answer.error().refused) << c.name;
        EXPECT_EQ(test::read_text(plutonium_choice_path(app)), before) << c.name;
    }

    // Play still has to put its launch line back; forgetting is refused too.
    test::write_text(app / "launch-args.json", "{}");
    // Both a new valid folder and nullopt (forgetting) are refused while launch-args.json exists
    // in the app folder.
    for (const auto& folder : {std::optional<std::string>((dir / "second").string()), std::optional<std::string>()}) {
        auto answer = choose_plutonium_core(default_context(), folder);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().code, "launch_pending");
        EXPECT_TRUE(answer.error().refused);
        EXPECT_EQ(answer.error().message,
                  "Play is still waiting to put Plutonium's launch line back in this folder's settings, so the app "
                  "keeps this folder for now.");
        EXPECT_EQ(answer.error().fix,
                  "Wait until the game has started (or close the app and open it again), then choose the folder.");
    }
    // Checked once more after the loop, so none of the launch_pending refusals wrote anything
    // either.
    EXPECT_EQ(test::read_text(plutonium_choice_path(app)), before);
}

// While busy_guard is held, choosing is refused with code "busy"; the message opens with the
// activity that holds the guard and closes with the sentence that the folder stays as it is.
TEST_F(AppInfoTest, BusyRefusalSaysTheFolderStays) {
    const AppContext ctx = default_context();
    {
        auto held = busy_guard(ctx, activity_removing("Embra"), std::nullopt);
        ASSERT_TRUE(held);
        auto answer = choose_plutonium_core(ctx, other.string());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().code, "busy");
        EXPECT_TRUE(answer.error().refused);
        const std::string suffix = ", so it can't start this now. The folder stays as it is until then.";
        EXPECT_TRUE(answer.error().message.starts_with("The app is busy removing")) << answer.error().message;
        EXPECT_TRUE(answer.error().message.ends_with(suffix)) << answer.error().message;
        EXPECT_EQ(answer.error().fix, "Choose the folder when it has finished.");
        EXPECT_FALSE(saved_plutonium_folder(app));
    }
    // Once held goes out of scope, the same call succeeds.
    EXPECT_TRUE(choose_plutonium_core(ctx, other.string()));
}

// show_in_explorer passes a path to the show callback only when it names an existing file; a
// folder, a missing path and a dangling link are answered "no_file" without calling it.
TEST_F(AppInfoTest, ShowsOnlyAFileThatIsThere) {
    test::write_text(dir / "logs.zip", "zip");
    fs::create_symlink(dir / "logs.zip", dir / "link.zip");
    fs::create_symlink(dir / "gone.zip", dir / "dangling.zip");
    std::vector<fs::path> asked;
    // A show callback that records each path it is asked to show and always succeeds.
    const ShowFileFn show = [&](const Path& file) -> std::expected<void, std::string> {
        asked.push_back(file);
        return {};
    };

    EXPECT_TRUE(show_in_explorer((dir / "logs.zip").string(), show));
    EXPECT_TRUE(show_in_explorer((dir / "link.zip").string(), show));
    // The link is passed on as written, not resolved to logs.zip.
    EXPECT_EQ(asked, (std::vector<fs::path>{dir / "logs.zip", dir / "link.zip"})) << "a link is shown as the link";

    for (const fs::path& path : {dir.path(), dir / "missing.zip", dir / "dangling.zip"}) {
        auto shown = show_in_explorer(path.string(), show);
        ASSERT_FALSE(shown) << path;
        EXPECT_EQ(shown.error().code, "no_file");
        EXPECT_EQ(shown.error().message, "That file isn't there any more.");
        EXPECT_FALSE(shown.error().refused);
        EXPECT_TRUE(shown.error().fix.empty());
    }
    // Still two after the loop, proving that none of the refused paths reached the callback.
    EXPECT_EQ(asked.size(), 2u);

    // A failing callback becomes the error "show", whose message wraps the callback's own text in
    // parentheses.
    auto failed = show_in_explorer((dir / "logs.zip").string(), [](const Path&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("no session bus"));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "show");
    EXPECT_EQ(failed.error().message, "Couldn't open the file manager (no session bus).");
}

}  // namespace
}  // namespace zorvane
