#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ops/game_settings.hpp"
#include "support/fs_faults.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
namespace fs = std::filesystem;

namespace {

const std::string ours = "seta r_skinnedCacheScale \"10\"";
const std::string copied_sentence =
    "Gave Embra your normal game settings (screen, mouse and keys), and set it so bodies don't flicker in big hordes.";
const std::string set_sentence = "Set Embra so bodies don't flicker in big hordes.";
const std::string normal_sentence =
    "Set your normal Black Ops II Zombies the same way, for when you join an Embra server from there.";

class GameSettings : public ::testing::Test {
protected:
    GameSettings() {
        ctx.app_home = dir / "app";
        ctx.plutonium_root = dir / "Plutonium";
        mod_file = mod_settings_path(ctx);
        normal_file = normal_settings_path(ctx);
    }
    test::TempDir dir;
    AppContext ctx;
    fs::path mod_file;
    fs::path normal_file;
};

}  // namespace

TEST(CfgText, ValueAndSetValue) {
    struct Case {
        std::string text;
        std::optional<std::string> value;  // what cfg_value reads for the key
        std::string set;                   // the text after set_cfg_value
    } cases[] = {
        {"", std::nullopt, ours + "\n"},
        {"seta a \"1\"\r\nseta r_skinnedCacheScale \"2\"\r\nbind F \"x\"\r\n", "2",
         "seta a \"1\"\r\n" + ours + "\r\nbind F \"x\"\r\n"},
        // Word and key in any case, quotes optional.
        {"SETA R_SKINNEDCACHESCALE 10\n", "10", ours + "\n"},
        // Every line of the key is replaced; the last one counts.
        {"seta r_skinnedCacheScale \"10\"\nx\nseta r_skinnedcachescale \"4\"\n", "4", ours + "\nx\n" + ours + "\n"},
        {"seta r_skinnedCacheScale \"4\"\nseta r_skinnedCacheScale \"10\"", "10", ours + "\n" + ours + "\n"},
        // White space around the line and the value, quotes at both ends only.
        {"  \tseta\tr_skinnedCacheScale   \"\"1\"0\"\"  \n", "1\"0", ours + "\n"},
        // Not a setting line for the key: two spaces after seta, no space, another key, no value.
        {"seta  r_skinnedCacheScale 10\nsetar_skinnedCacheScale 10\nseta r_skinnedCacheScaleX 10\n", std::nullopt,
         "seta  r_skinnedCacheScale 10\nsetar_skinnedCacheScale 10\nseta r_skinnedCacheScaleX 10\n" + ours + "\n"},
        {"seta r_skinnedCacheScale", "", ours + "\n"},
        // A mixed ending: CRLF anywhere makes every line CRLF; a last line without an ending gets one.
        {"a\nb\r\nc", std::nullopt, "a\r\nb\r\nc\r\n" + ours + "\r\n"},
        // Bytes that are no valid text stay exactly as they were.
        {"name \"\xff\xfe\"\nseta r_skinnedCacheScale 2\n", "2", "name \"\xff\xfe\"\n" + ours + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cfg_value(c.text, "r_skinnedCacheScale"), c.value);
        EXPECT_EQ(set_cfg_value(c.text, "r_skinnedCacheScale", "10"), c.set);
    }
}

TEST_F(GameSettings, ModFileMadeFromTheNormalOne) {
    const std::string normal = "seta name \"me\"\r\nseta r_skinnedCacheScale \"2\"\r\nbind W \"+forward\"";
    test::write_text(normal_file, normal);
    auto sentences = apply_game_settings(ctx);
    ASSERT_TRUE(sentences) << sentences.error().message;
    EXPECT_EQ(*sentences, (std::vector<std::string>{copied_sentence, normal_sentence}));
    const std::string fixed = "seta name \"me\"\r\n" + ours + "\r\nbind W \"+forward\"\r\n";
    EXPECT_EQ(test::read_text(mod_file), fixed);
    EXPECT_EQ(test::read_text(normal_file), fixed);
    for (const auto& entry : fs::directory_iterator(mod_file.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".zorvane-tmp-"), std::string::npos) << entry.path();
    EXPECT_TRUE(skinned_cache_places(ctx).empty());

    // Both right now: nothing more to do.
    auto again = apply_game_settings(ctx);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
}

TEST_F(GameSettings, WhatEachFileNeeds) {
    struct Case {
        std::optional<std::string> mod;
        std::optional<std::string> normal;
        std::vector<std::string> places;
        std::vector<std::string> sentences;
        std::optional<std::string> mod_after;  // none: as before
    } cases[] = {
        // Neither file: the mod's made with the one line; the normal one is not made.
        {std::nullopt, std::nullopt, {"Embra"}, {set_sentence}, ours + "\n"},
        // Already right (case ignored, quotes optional): left alone.
        {"SETA R_SKINNEDCACHESCALE 10\n", std::nullopt, {}, {}, std::nullopt},
        {"seta r_skinnedCacheScale \"10\"\n", "bind W \"+forward\"\n", {"normal"}, {normal_sentence}, std::nullopt},
        {"seta a 1\n", ours + "\n", {"Embra"}, {set_sentence}, "seta a 1\n" + ours + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mod.value_or("(no mod file)") + " / " + c.normal.value_or("(no normal file)"));
        fs::remove_all(ctx.plutonium_root);
        if (c.mod) test::write_text(mod_file, *c.mod);
        if (c.normal) test::write_text(normal_file, *c.normal);
        EXPECT_EQ(skinned_cache_places(ctx), c.places);
        auto sentences = apply_game_settings(ctx);
        ASSERT_TRUE(sentences) << sentences.error().message;
        EXPECT_EQ(*sentences, c.sentences);
        EXPECT_EQ(test::read_text(mod_file), c.mod_after.value_or(c.mod.value_or("")));
        EXPECT_EQ(fs::exists(normal_file), c.normal.has_value());
        if (c.normal) {
            EXPECT_EQ(cfg_value(test::read_text(normal_file), "r_skinnedCacheScale"), "10");
        }
    }
}

TEST_F(GameSettings, UnreadableModFileIsNeverReplaced) {
    const std::string players_own = "seta sensitivity \"3.5\"\n";
    test::write_text(mod_file, players_own);
    test::write_text(normal_file, "seta sensitivity \"1\"\n");
    test::ScopedFaults faults;
    faults.fail(platform::FsOp::open, mod_file, EACCES);
    auto result = apply_game_settings(ctx);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "profile");
    EXPECT_TRUE(result.error().message.starts_with("Couldn't read the game's settings (")) << result.error().message;
    EXPECT_TRUE(result.error().message.ends_with(" Close Black Ops II and Plutonium, then try again."));
    platform::clear_faults();
    EXPECT_EQ(test::read_text(mod_file), players_own);
}

TEST_F(GameSettings, WriteFailures) {
    // The players folder can't be made: a file stands in its place.
    test::write_text(ctx.plutonium_root / "storage/t6/players", "not a folder");
    auto blocked = apply_game_settings(ctx);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, "profile");
    EXPECT_TRUE(blocked.error().message.starts_with("Couldn't make the settings folder (")) << blocked.error().message;
    EXPECT_FALSE(blocked.error().refused);

    // The rename over the file fails: the old file is whole, and no sibling is left beside it.
    fs::remove(ctx.plutonium_root / "storage/t6/players");
    test::write_text(mod_file, "seta a 1\n");
    test::ScopedFaults faults;
    faults.fail(platform::FsOp::rename, mod_file, EIO);
    auto failed = apply_game_settings(ctx);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("Couldn't save the game's settings (")) << failed.error().message;
    EXPECT_EQ(test::read_text(mod_file), "seta a 1\n");
    for (const auto& entry : fs::directory_iterator(mod_file.parent_path()))
        EXPECT_EQ(entry.path().filename(), mod_file.filename());
}
