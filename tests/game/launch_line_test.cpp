#include <unistd.h>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "common/records_local.hpp"
#include "game/launch_line.hpp"
#include "support/fake_folders.hpp"
#include "support/fs_faults.hpp"
#include "support/scoped_env.hpp"
#include "support/siblings.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using namespace zorvane::test;

namespace {

const std::string ours_line = "+set fs_game mods/vr_transit_morvil +set logfile 1";

struct LineSetup {
    TempDir dir;
    AppContext ctx;
    ScopedEnv env{{{"PATH", ""}}};  // no wine: the label is "Get ready to play"

    explicit LineSetup(std::optional<std::string> config) {
        ctx.plutonium_root = dir / "plu";
        ctx.app_home = dir / "ai.zorvane.app";
        make_fake_plutonium(ctx.plutonium_root, FakeLauncher::script_with_mark, FakeConfig::none);
        if (config) write_text(config_path(), *config);
    }
    Path config_path() const { return ctx.plutonium_root / "config.json"; }
    Path note_path() const { return ctx.app_home / "launch-args.json"; }
    std::string config() const { return read_text(config_path()); }
};

}  // namespace

TEST(MakeLaunchLine, Tokens) {
    struct Case {
        const char* old;
        const char* expected;
    };
    for (const auto& c : {
             Case{"", "+set fs_game mods/vr_transit_morvil +set logfile 1"},
             Case{"+set fs_game mods/other +set logfile 0 +developer 1",
                  "+set fs_game mods/vr_transit_morvil +set logfile 0 +developer 1"},
             Case{"+SET FS_GAME mods/x +cg_fov 90", "+set fs_game mods/vr_transit_morvil +set logfile 1 +cg_fov 90"},
             Case{"+fs_game x  \t +name me", "+set fs_game mods/vr_transit_morvil +set logfile 1 +name me"},
             Case{"+developer 1 +set", "+set fs_game mods/vr_transit_morvil +set logfile 1 +developer 1 +set"},
             Case{"+set fs_game", "+set fs_game mods/vr_transit_morvil +set logfile 1"},
             Case{"+set LogFile 2", "+set fs_game mods/vr_transit_morvil +set LogFile 2"},
             Case{"a\u3000b", "+set fs_game mods/vr_transit_morvil +set logfile 1 a b"},  // Unicode white space splits
         }) {
        EXPECT_EQ(make_launch_line("vr_transit_morvil", c.old), c.expected) << c.old;
        EXPECT_EQ(make_launch_line("vr_transit_morvil", c.expected), c.expected) << "again: " << c.old;
    }
}

TEST(RemoveKeyMovingLast, LastKeyTakesThePlace) {
    auto object = parse_json_text(R"({"a":1,"launchArgs":2,"b":3,"c":4})").value();
    EXPECT_EQ(to_json_compact(remove_key_moving_last(object, "launchArgs")).value(), R"({"a":1,"c":4,"b":3})");
    object = parse_json_text(R"({"a":1,"launchArgs":2})").value();
    EXPECT_EQ(to_json_compact(remove_key_moving_last(object, "launchArgs")).value(), R"({"a":1})");
    EXPECT_EQ(to_json_compact(remove_key_moving_last(object, "nope")).value(), R"({"a":1,"launchArgs":2})");
}

TEST(LaunchLine, SetAndPutBackKeepTheFilesKeyOrder) {
    struct Case {
        const char* what;
        std::string before;
        std::string during;
    };
    const std::string ours = "\"" + ours_line + "\"";
    for (const auto& c : std::vector<Case>{
             {"no launchArgs", R"({"token":"t","t6Path":"C:\\g","z":1})",
              R"({"token":"t","t6Path":"C:\\g","z":1,"launchArgs":{"t6zm":)" + ours + "}}"},
             {"another game's line only", R"({"launchArgs":{"t6mp":"+x 1"},"token":"t"})",
              R"({"launchArgs":{"t6mp":"+x 1","t6zm":)" + ours + R"(},"token":"t"})"},
             {"a text", R"({"launchArgs":"odd","token":"t"})",
              R"({"launchArgs":{"t6zm":)" + ours + R"(},"token":"t"})"},
             {"the player's own line", R"({"launchArgs":{"t6zm":"+set fs_game mods/x +cg_fov 90","t6mp":""}})",
              R"({"launchArgs":{"t6zm":"+set fs_game mods/vr_transit_morvil +set logfile 1 +cg_fov 90","t6mp":""}})"},
         }) {
        LineSetup s(c.before);
        ASSERT_TRUE(set_launch_line(s.ctx)) << c.what;
        EXPECT_EQ(s.config(), c.during) << c.what;
        EXPECT_TRUE(launch_note_exists(s.ctx)) << c.what;
        auto restored = restore_launch_line(s.ctx);
        ASSERT_TRUE(restored && *restored) << c.what;
        auto expected = parse_json_text(c.before).value();
        EXPECT_EQ(s.config(), to_json_compact(expected).value()) << c.what;
        EXPECT_FALSE(launch_note_exists(s.ctx)) << c.what;
        for (const auto& entry : std::filesystem::directory_iterator(s.ctx.plutonium_root))
            EXPECT_EQ(entry.path().filename().string().find(".zorvane-tmp-"), std::string::npos) << c.what;
    }
}

TEST(LaunchLine, NoteNamesWhatWasThere) {
    LineSetup s(R"({"token":"t"})");
    ASSERT_TRUE(set_launch_line(s.ctx));
    EXPECT_EQ(read_text(s.note_path()), "{\n  \"ours\": \"" + ours_line + "\",\n  \"prev\": null,\n  \"config\": \"" +
                                            s.config_path().string() + "\"\n}");
}

TEST(LaunchLine, NoSettingsFile) {
    for (std::optional<std::string> config :
         {std::optional<std::string>(), std::optional<std::string>("[]"), std::optional<std::string>("{\"token\":")}) {
        LineSetup s(config);
        auto r = set_launch_line(s.ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "no_config");
        EXPECT_EQ(r.error().message,
                  "Plutonium's settings file is missing. Open Plutonium once and sign in, then press Get ready to play "
                  "again.");
        EXPECT_FALSE(r.error().refused);
        EXPECT_FALSE(std::filesystem::exists(s.note_path()));
    }
}

// A settings file that is there but can't be read is no missing one: the answer says what failed.
TEST(LaunchLine, SettingsFileThatCantBeRead) {
    const std::string big = "{\"token\":\"" + std::string(platform::small_file_limit, 'a') + "\"}";
    struct Case {
        std::string title;
        std::string config;
        std::optional<int> open_error;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{
             {"bigger than the app reads", big, std::nullopt,
              "Couldn't read config.json, Plutonium's settings file (it is bigger than 8388608 bytes)."},
             {"no access", R"({"token":"t"})", EACCES,
              "Couldn't read config.json, Plutonium's settings file (Permission denied (os error 13)). Close Black "
              "Ops II and Plutonium, then try again."},
         }) {
        SCOPED_TRACE(c.title);
        LineSetup s(c.config);
        ScopedFaults faults;
        if (c.open_error) faults.fail(platform::FsOp::open, s.config_path(), *c.open_error);
        auto r = set_launch_line(s.ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "no_config");
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_FALSE(r.error().refused);
        EXPECT_FALSE(std::filesystem::exists(s.note_path()));
    }
}

TEST(LaunchLine, PlayerEditWinsAndTheNoteGoes) {
    LineSetup s(R"({"launchArgs":{"t6zm":"+cg_fov 90"}})");
    ASSERT_TRUE(set_launch_line(s.ctx));
    write_text(s.config_path(), R"({"launchArgs":{"t6zm":"+cg_fov 100"}})");
    auto r = restore_launch_line(s.ctx);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(s.config(), R"({"launchArgs":{"t6zm":"+cg_fov 100"}})");
    EXPECT_FALSE(std::filesystem::exists(s.note_path()));
    r = restore_launch_line(s.ctx);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);  // nothing left to do
}

// The app closed or crashed during Play: the next start puts the player's line back, and a Play
// before that first restores, so the new note records the player's line.
TEST(LaunchLine, LeftBehindByACrash) {
    LineSetup s(R"({"launchArgs":{"t6zm":"+cg_fov 90"},"token":"t"})");
    ASSERT_TRUE(set_launch_line(s.ctx));
    const std::string during = s.config();
    ASSERT_TRUE(set_launch_line(s.ctx));  // a second Play with the first note still there
    EXPECT_EQ(s.config(), during);
    auto note = launch_note_from_json(read_text(s.note_path())).value();
    EXPECT_EQ(to_json_compact(note.prev).value(), R"({"t6zm":"+cg_fov 90"})");

    auto at_start = restore_launch_line(s.ctx);  // what start-up runs
    ASSERT_TRUE(at_start && *at_start);
    EXPECT_EQ(s.config(), R"({"launchArgs":{"t6zm":"+cg_fov 90"},"token":"t"})");

    // A note written just before a crash that never reached config.json: consumed, nothing changed.
    write_text(s.note_path(), "{\"ours\":\"" + ours_line + "\",\"prev\":null}");
    ASSERT_TRUE(restore_launch_line(s.ctx));
    EXPECT_EQ(s.config(), R"({"launchArgs":{"t6zm":"+cg_fov 90"},"token":"t"})");
    EXPECT_FALSE(std::filesystem::exists(s.note_path()));
}

TEST(LaunchLine, NotesThatDontFit) {
    // Not JSON: deleted, nothing else changes.
    LineSetup s(R"({"launchArgs":{"t6zm":")" + ours_line + R"("}})");
    const std::string before = s.config();
    write_text(s.note_path(), "not json");
    auto r = restore_launch_line(s.ctx);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(s.config(), before);
    EXPECT_FALSE(std::filesystem::exists(s.note_path()));

    // "config" naming another file name, or config.json in other letters: the current folder's file.
    write_text(s.dir / "other" / "settings.json", before);
    write_text(s.dir / "other" / "CONFIG.JSON", before);
    for (const char* name : {"settings.json", "CONFIG.JSON"}) {
        write_text(s.config_path(), before);
        write_text(s.note_path(), "{\"ours\":\"" + ours_line + "\",\"prev\":{\"t6zm\":\"mine\"},\"config\":\"" +
                                      (s.dir / "other" / name).string() + "\"}");
        ASSERT_TRUE(restore_launch_line(s.ctx)) << name;
        EXPECT_EQ(s.config(), R"({"launchArgs":{"t6zm":"mine"}})") << name;
        EXPECT_EQ(read_text(s.dir / "other" / name), before) << name;
    }

    // A relative "config" would name a file in the working folder: the current folder's file instead.
    write_text(s.config_path(), before);
    write_text(s.note_path(),
               "{\"ours\":\"" + ours_line + "\",\"prev\":{\"t6zm\":\"mine\"},\"config\":\"config.json\"}");
    ASSERT_TRUE(restore_launch_line(s.ctx));
    EXPECT_EQ(s.config(), R"({"launchArgs":{"t6zm":"mine"}})");

    // A note from another Plutonium folder goes back there.
    write_text(s.dir / "old-plu" / "config.json", before);
    write_text(s.note_path(), "{\"ours\":\"" + ours_line + "\",\"prev\":null,\"config\":\"" +
                                  (s.dir / "old-plu" / "config.json").string() + "\"}");
    ASSERT_TRUE(restore_launch_line(s.ctx));
    EXPECT_EQ(read_text(s.dir / "old-plu" / "config.json"), "{}");
}

TEST(LaunchLine, OlderEditionsNoteFirst) {
    LineSetup s(R"({"launchArgs":{"t6zm":")" + ours_line + R"("}})");
    write_text(s.dir / "ai.zorvane.ruel" / "launch-args.json",
               "{\"ours\":\"" + ours_line + "\",\"prev\":{\"t6zm\":\"old\"}}");
    EXPECT_TRUE(launch_note_exists(s.ctx));
    auto r = restore_launch_line(s.ctx);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(s.config(), R"({"launchArgs":{"t6zm":"old"}})");
    EXPECT_FALSE(std::filesystem::exists(s.dir / "ai.zorvane.ruel" / "launch-args.json"));
}

TEST(LaunchLine, WriteFailures) {
    {
        // config.json can't be replaced: the error, the note stays for a later try, no sibling left.
        LineSetup s(R"({"token":"t"})");
        ScopedFaults faults;
        faults.hook([&](platform::FsOp op, const Path& from, const Path&) {
            if (op == platform::FsOp::rename && from.filename().string().starts_with("config.json.zorvane-tmp-"))
                faults.fail(platform::FsOp::rename, from, EACCES);
        });
        auto r = set_launch_line(s.ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "config_write");
        EXPECT_TRUE(r.error().message.starts_with("Couldn't write Plutonium's settings (Permission denied"));
        EXPECT_TRUE(r.error().message.ends_with(" Close Black Ops II and Plutonium, then try again."))
            << r.error().message;
        EXPECT_EQ(s.config(), R"({"token":"t"})");
        EXPECT_TRUE(std::filesystem::exists(s.note_path()));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.ctx.plutonium_root),
                                std::filesystem::directory_iterator()),
                  3);  // bin, storage, config.json
        faults.hook(nullptr);
        platform::clear_faults();
        ASSERT_TRUE(restore_launch_line(s.ctx));  // its line never reached config.json
        EXPECT_EQ(s.config(), R"({"token":"t"})");
        EXPECT_FALSE(std::filesystem::exists(s.note_path()));
    }
    {
        // A restore whose write fails keeps its note.
        LineSetup s(R"({"token":"t"})");
        ASSERT_TRUE(set_launch_line(s.ctx));
        ScopedFaults faults;
        faults.hook([&](platform::FsOp op, const Path& path, const Path&) {
            if (op == platform::FsOp::write && path.filename().string().starts_with("config.json.zorvane-tmp-"))
                faults.fail(platform::FsOp::write, path, ENOSPC);
        });
        auto r = restore_launch_line(s.ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "config_write");
        EXPECT_TRUE(std::filesystem::exists(s.note_path()));
    }
    {
        // The note can't be written: config.json stays as it is.
        LineSetup s(R"({"token":"t"})");
        ScopedFaults faults;
        faults.hook([&](platform::FsOp op, const Path& path, const Path&) {
            if (op == platform::FsOp::open && path.filename().string().starts_with("launch-args.json"))
                faults.fail(platform::FsOp::open, path, EIO);
        });
        auto r = set_launch_line(s.ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "app_folder");
        EXPECT_TRUE(r.error().message.starts_with("Couldn't save the launch note ("));
        EXPECT_EQ(s.config(), R"({"token":"t"})");
    }
    {
        // A config.json path with no text form can't be noted: nothing changes.
        TempDir dir;
        AppContext ctx;
        ctx.plutonium_root = dir / std::string("plu-\xfe");
        ctx.app_home = dir / "app";
        write_text(ctx.plutonium_root / "config.json", "{}");
        auto r = set_launch_line(ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "app_folder");
        EXPECT_TRUE(r.error().message.starts_with("Couldn't save the launch note ("));
        EXPECT_EQ(read_text(ctx.plutonium_root / "config.json"), "{}");
    }
}

// A config.json the player keeps as a link stays a link: the file it leads to takes the line and gets
// it back, written through a sibling of its own. The launch note, a file of the app's, never is a
// way out: a link at its name is replaced, and what it led to stays as it was.
TEST(LaunchLine, LinksAtTheNames) {
    LineSetup s(std::nullopt);
    const Path real = s.dir / "synced" / "config.json";
    write_text(real, R"({"token":"t"})");
    std::filesystem::create_symlink(real, s.config_path());
    write_text(s.dir / "outside.txt", "the player's own file");
    std::filesystem::create_directories(s.ctx.app_home);
    std::filesystem::create_symlink(s.dir / "outside.txt", s.note_path());

    ASSERT_TRUE(set_launch_line(s.ctx));
    EXPECT_TRUE(std::filesystem::is_symlink(s.config_path()));
    EXPECT_EQ(read_text(real), R"({"token":"t","launchArgs":{"t6zm":")" + ours_line + R"("}})");
    EXPECT_FALSE(std::filesystem::is_symlink(s.note_path()));
    EXPECT_EQ(read_text(s.dir / "outside.txt"), "the player's own file");

    ASSERT_TRUE(restore_launch_line(s.ctx));
    EXPECT_TRUE(std::filesystem::is_symlink(s.config_path()));
    EXPECT_EQ(read_text(real), R"({"token":"t"})");
    for (const Path& folder : {s.ctx.plutonium_root, real.parent_path()}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".zorvane-tmp-"), std::string::npos) << entry.path();
    }
}

// A write cut short leaves its sibling beside config.json: the next write removes those no writer
// holds any more, and leaves one another copy of the app is still writing, and every name without
// the app's mark (a player's file named as earlier versions named their siblings among them).
TEST(LaunchLine, SiblingsNoWriterHoldsGo) {
    LineSetup s(R"({"token":"t"})");
    const Path folder = s.ctx.plutonium_root;
    const std::string ended = sibling_name("config.json");
    const std::string running = sibling_name("config.json", "1111111111111111");
    const std::vector<std::string> others = {"config.json.tmp-99999-0", "config.json.tmp", "config.json.zorvane-tmp-x"};
    write_text(folder / ended, "{}");
    for (const std::string& name : others) write_text(folder / name, "{}");
    const LiveSibling writing(folder / running, "{}");
    ASSERT_TRUE(writing.held());
    ASSERT_TRUE(set_launch_line(s.ctx));
    EXPECT_FALSE(std::filesystem::exists(folder / ended));
    EXPECT_TRUE(std::filesystem::exists(folder / running));
    for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
}

// Two writers at once never share a temporary file, and no edit is lost half-way.
TEST(LaunchLine, WritersInParallel) {
    LineSetup s(R"({"token":"t","launchArgs":{"t6zm":"+cg_fov 90"}})");
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 8; ++n) {
                EXPECT_TRUE(set_launch_line(s.ctx));
                EXPECT_TRUE(restore_launch_line(s.ctx));
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(s.config(), R"({"token":"t","launchArgs":{"t6zm":"+cg_fov 90"}})");
}
