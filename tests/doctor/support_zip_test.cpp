// The support zip: secrets hidden, log tails at and over the size cap, the last lines for the chat,
// the folder the zip goes to, and whole saves read back by hand and by readers that share no code
// with the writer (unzip, Python's zipfile).
#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "zip_bytes.hpp"
#include "common/app_log.hpp"
#include "doctor/support_zip.hpp"
#include "doctor_fixture.hpp"
#include "support/fixed_clock.hpp"
#include "support/fs_faults.hpp"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// ---- reading a zip back by its headers ----

using test::inflate_raw;
using test::quoted;
using test::run_command;
using test::u16;
using test::u32;

struct ZipEntry {
    std::string name;
    std::string bytes;
};

// The entries in the central directory's order, each read from its local header.
std::vector<ZipEntry> read_zip(const fs::path& path) {
    const std::string b = test::read_text(path);
    std::vector<ZipEntry> out;
    if (b.size() < 22 || u32(b, b.size() - 22) != 0x06054b50u) {
        ADD_FAILURE() << "no end record";
        return out;
    }
    const std::size_t count = u16(b, b.size() - 22 + 10);
    std::size_t at = u32(b, b.size() - 22 + 16);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(u32(b, at), 0x02014b50u);
        const std::size_t packed = u32(b, at + 20);
        const std::size_t size = u32(b, at + 24);
        const std::size_t name_length = u16(b, at + 28);
        const std::size_t local = u32(b, at + 42);
        const std::string name = b.substr(at + 46, name_length);
        EXPECT_EQ(u32(b, local), 0x04034b50u);
        EXPECT_EQ(b.substr(local + 30, u16(b, local + 26)), name);
        const std::size_t data = local + 30 + u16(b, local + 26);
        const std::string bytes = inflate_raw(std::string_view(b).substr(data, packed), size);
        EXPECT_EQ(u32(b, at + 16),
                  static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size())))
            << name;
        out.push_back(ZipEntry{name, bytes});
        at += 46 + name_length;
    }
    return out;
}

// ---- each step on its own ----

// Values after the words, and every e-mail address anywhere in a line.
TEST(HideSecrets, ValuesAfterTheWordsAndEmailAddressesAreHidden) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const auto& c : {
             Case{"Token: abc123\n", "Token [hidden by the app]\n"},
             Case{"db_password_2=hunter2\n", "db_password_2 [hidden by the app]\n"},
             Case{"my secretary called", "my secretary [hidden by the app]"},
             Case{"Authorization: Bearer xyz\r\n", "Authorization [hidden by the app]\n"},
             Case{"rcon_password x", "rcon_password [hidden by the app]"},
             Case{"PASSWORD", "PASSWORD [hidden by the app]"},
             Case{"nothing to see here\n", "nothing to see here\n"},
             Case{"a\ntoken x\nb", "a\ntoken [hidden by the app]\nb"},
             Case{"\n\n", "\n\n"},
             Case{"", ""},
             Case{"Cookie: sid=abc\n", "Cookie [hidden by the app]\n"},
             Case{"steam session_id=42;", "steam session_id [hidden by the app]"},
             Case{"api_key=xyz", "api_key [hidden by the app]"},
             Case{"APIKEY xyz", "APIKEY [hidden by the app]"},
             Case{"passwd: hunter2", "passwd [hidden by the app]"},
             Case{"db pwd=x", "db pwd [hidden by the app]"},
             Case{"signed in as bob.smith+t6@example.co.uk today\n", "signed in as [e-mail hidden by the app] today\n"},
             Case{"from a@b.io to c_d@mail.e-x.fr.", "from [e-mail hidden by the app] to [e-mail hidden by the app]."},
             Case{"<jörg@bücher.de>", "<[e-mail hidden by the app]>"},
             Case{"me@x.org token=abc", "[e-mail hidden by the app] token [hidden by the app]"},
             Case{"token@example.com joined", "[e-mail hidden by the app] joined"},
             Case{"root@localhost @everyone a@.b @x.org a@b", "root@localhost @everyone a@.b @x.org a@b"},
             // Headers and web addresses as a player's logs hold them.
             Case{"X-Api-Key: k-123\n", "X-Api-Key [hidden by the app]\n"},
             Case{"-H 'api-key: k'", "-H 'api-key [hidden by the app]"},
             Case{"GET /login?user=player.one%40example.com&x=1", "GET /login?user=[e-mail hidden by the app]&x=1"},
             Case{"a%40b %40x.org a%40b", "a%40b %40x.org a%40b"},
             // The value on the line after its word, blank lines between allowed.
             Case{"{\n  \"password\":\n    \"hunter2\",\n  \"user\": \"x\"\n}",
                  "{\n  \"password [hidden by the app]\n    [hidden by the app]\n  \"user\": \"x\"\n}"},
             Case{"Password =\r\n\r\n\thunter2\r\nround 5",
                  "Password [hidden by the app]\n\r\n\t[hidden by the app]\nround 5"},
             Case{"wrong password\nround 5", "wrong password [hidden by the app]\nround 5"},
             Case{"token: x\nround 5", "token [hidden by the app]\nround 5"},
             Case{"token:", "token [hidden by the app]"},
             // A prompt whose last word is the hidden one, whatever comes before it, and a value line
             // that is itself such a prompt: the hiding goes on to the line after it.
             Case{"Enter session password:\nhunter2\nround 5",
                  "Enter session [hidden by the app]\n[hidden by the app]\nround 5"},
             Case{"Password for this session =\n  hunter2", "Password [hidden by the app]\n  [hidden by the app]"},
             Case{"my token, your api-key:\nk-123", "my token [hidden by the app]\n[hidden by the app]"},
             Case{"password:\nEnter session token:\n\nhunter2\nround 5",
                  "password [hidden by the app]\n[hidden by the app]\n\n[hidden by the app]\nround 5"},
             Case{"session token for player:\nround 5", "session [hidden by the app]\nround 5"},
             Case{"password:\nhunter2 token\nround 5", "password [hidden by the app]\n[hidden by the app]\nround 5"},
             // Runs of signs: an address reaches back over the local part's characters before it,
             // signs included, but no further than the address hidden before it.
             Case{"a%40b%40c.com", "[e-mail hidden by the app]"},
             Case{"x@y@z.com", "x@[e-mail hidden by the app]"},
             Case{"%40%40%40a.b @@@", "[e-mail hidden by the app] @@@"},
             Case{"a@b.io%40c.io", "[e-mail hidden by the app]%40c.io"},
         }) {
        EXPECT_EQ(hide_secrets(c.in), c.out) << c.in;
    }
}

// The login token read from Plutonium's settings, wherever it stands; a value too short to be a
// login would blank out ordinary text and is left alone.
TEST(HideSecrets, TheLoginValueWhereverItStands) {
    const std::vector<std::string> login = {"eyJ0eXAi.Zm9v.YmFy"};
    EXPECT_EQ(hide_secrets("joined with eyJ0eXAi.Zm9v.YmFy now\nand eyJ0eXAi.Zm9v.YmFyeyJ0eXAi.Zm9v.YmFy\n", login),
              "joined with [login hidden by the app] now\nand [login hidden by the app][login hidden by the app]\n");
    EXPECT_EQ(hide_secrets("a cat sat", {"a"}), "a cat sat");
    EXPECT_EQ(hide_secrets("id 1234567 and 12345678", {"1234567", "12345678"}),
              "id 1234567 and [login hidden by the app]");
    EXPECT_EQ(hide_secrets("nothing", {""}), "nothing");
}

// The token as a JSON string or a web address spells it: escaped ("\/", "\u002F", "\\"), or
// percent-encoded in either case; mixed spellings too. Part of it in any spelling stays, and so does
// a short value in any spelling.
TEST(HideSecrets, TheLoginValueInItsOtherSpellings) {
    const std::vector<std::string> login = {"eyJ0eXAi/Zm9v+YmFy="};
    const std::string hidden = "[login hidden by the app]";
    struct Case {
        std::string in, out;
    };
    for (const auto& c : {
             Case{"{\"t\":\"eyJ0eXAi\\/Zm9v+YmFy=\"}", "{\"t\":\"" + hidden + "\"}"},
             Case{"t=eyJ0eXAi\\u002FZm9v\\u002bYmFy\\u003d;", "t=" + hidden + ";"},
             Case{"GET /auth?t=eyJ0eXAi%2FZm9v%2BYmFy%3D&x=1", "GET /auth?t=" + hidden + "&x=1"},
             Case{"t=eyJ0eXAi%2fZm9v%2bYmFy%3d", "t=" + hidden},
             Case{"%65yJ0eXAi%2FZm9v+YmFy\\u003D", hidden},
             Case{"eyJ0eXAi/Zm9v+YmFy=eyJ0eXAi\\/Zm9v+YmFy=", hidden + hidden},
             Case{"eyJ0eXAi\\/Zm9v+ and eyJ0eXAi%2FZm9v%2B", "eyJ0eXAi\\/Zm9v+ and eyJ0eXAi%2FZm9v%2B"},
             Case{"%2FeyJ0eXAi/Zm9v+YmFy=\\", "%2F" + hidden + "\\"},
             Case{"%2eyJ0eXAi/Zm9v+YmFy=", "%2" + hidden},
         }) {
        EXPECT_EQ(hide_secrets(c.in, login), c.out) << c.in;
    }
    // Escapes the value holds itself: as written, and escaped once more.
    for (const std::string& value : {std::string("pass%2Fword1"), std::string("pass\\word\"1")}) {
        EXPECT_EQ(hide_secrets("<" + value + ">", {value}), "<" + hidden + ">") << value;
    }
    EXPECT_EQ(hide_secrets("<pass%252Fword1>", {"pass%2Fword1"}), "<" + hidden + ">");
    EXPECT_EQ(hide_secrets("<pass\\\\word\\\"1>", {"pass\\word\"1"}), "<" + hidden + ">");
    // Letters past ASCII as a JSON writer that keeps to ASCII spells them, a pair of escapes past U+FFFF.
    EXPECT_EQ(hide_secrets("t=p\\u00e4ssw\\u00F6rd-\\ud83d\\ude00!", {"p\u00e4ssw\u00f6rd-\U0001F600!"}),
              "t=" + hidden);
    // An escape of the other kind cut short before the value doesn't swallow its start.
    EXPECT_EQ(hide_secrets("\\u00ab12%2Fcd34%2Bef", {"ab12/cd34+ef"}), "\\u00" + hidden);
    EXPECT_EQ(hide_secrets("a\\/b%2Fc", {"a/b/c"}), "a\\/b%2Fc");
}

TEST(LastLinesWithin, WholeLinesFromTheEnd) {
    struct Case {
        const char* text;
        std::size_t budget;
        const char* out;
    };
    for (const auto& c : {
             Case{"a\nbb\nccc\n", 7, "bb\nccc"},
             Case{"a\nbb\nccc\n", 6, "ccc"},
             Case{"a\nbb\nccc", 9, "a\nbb\nccc"},
             Case{"a\r\nb\r\n", 100, "a\nb"},
             Case{"a\nb\r", 100, "a\nb\r"},
             Case{"\n\nx\n", 100, "\n\nx"},
             Case{"", 100, ""},
         }) {
        EXPECT_EQ(last_lines_within(c.text, c.budget), c.out) << c.text << " within " << c.budget;
    }
    EXPECT_EQ(last_lines_within("short\n" + std::string(1'800, 'x') + "\n", 1'800), "")
        << "the last line alone is too long";
}

TEST(LogTail, AtAndOverTheCap) {
    test::TempDir dir;
    const std::string line = std::string(99, 'y') + "\n";
    std::string at_cap;
    while (at_cap.size() + line.size() <= log_tail_limit) at_cap += line;
    at_cap = std::string(log_tail_limit - at_cap.size(), 'h') + at_cap;  // a first line of its own
    ASSERT_EQ(at_cap.size(), log_tail_limit);

    test::write_text(dir / "at.log", at_cap);
    EXPECT_EQ(log_tail(dir / "at.log").value(), at_cap) << "whole, without the note";

    test::write_text(dir / "over.log", "x" + at_cap);
    const std::string over = log_tail(dir / "over.log").value();
    const std::string note = "[... the start of this log is left out; the zip keeps its last 8 MB]\n";
    EXPECT_EQ(over, note + at_cap.substr(at_cap.find('\n') + 1));

    // Without a line break the text stays whole (its last 8 MiB) and gets no note.
    test::write_text(dir / "one line.log", std::string(log_tail_limit + 10, 'z'));
    EXPECT_EQ(log_tail(dir / "one line.log").value(), std::string(log_tail_limit, 'z'));

    test::write_text(dir / "bad.log", "ok \xff\xfe done\n");
    EXPECT_EQ(log_tail(dir / "bad.log").value(), "ok \xEF\xBF\xBD\xEF\xBF\xBD done\n");
    EXPECT_FALSE(log_tail(dir / "missing.log"));
}

// The player's Downloads folder (as the user-dirs file names it), else the Desktop, else the app
// folder; only for the app's own default folders in the home folder.
TEST(SupportZipFolder, DownloadsThenDesktopOnlyWithTheDefaultFolders) {
    test::TempDir dir;
    const fs::path home = dir / "home" / "me";
    test::ScopedEnv env({{"HOME", home.string()}});
    AppContext ctx;
    ctx.app_home = home / ".local" / "share" / "ai.zorvane.app";
    ctx.plutonium_looked_up = true;
    test::make_folders(ctx.app_home);
    ASSERT_EQ(default_app_home(), ctx.app_home);

    EXPECT_EQ(support_zip_folder(ctx), ctx.app_home) << "neither folder exists";
    test::make_folders(home / "Desktop");
    EXPECT_EQ(support_zip_folder(ctx), home / "Desktop");
    test::write_text(home / "Downloads", "a file, not a folder");
    EXPECT_EQ(support_zip_folder(ctx), home / "Desktop");
    fs::remove(home / "Downloads");
    test::make_folders(home / "Downloads");
    EXPECT_EQ(support_zip_folder(ctx), home / "Downloads");
    test::make_folders(home / "Téléchargements");
    test::write_text(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
    EXPECT_EQ(support_zip_folder(ctx), home / "Téléchargements");

    AppContext given = ctx;
    given.plutonium_looked_up = false;  // RUEL_PLUTONIUM_ROOT or the caller named Plutonium's folder
    EXPECT_EQ(support_zip_folder(given), ctx.app_home);
    AppContext moved = ctx;
    moved.app_home = dir / "elsewhere";  // RUEL_APP_HOME names another folder
    EXPECT_EQ(support_zip_folder(moved), moved.app_home);
    env.set("LOCALAPPDATA", (dir / "local").string());  // the default app folder isn't in the home folder
    AppContext outside = ctx;
    outside.app_home = dir / "local" / "ai.zorvane.app";
    EXPECT_EQ(support_zip_folder(outside), outside.app_home);
    env.unset("LOCALAPPDATA");
    env.unset("HOME");
    EXPECT_EQ(support_zip_folder(ctx), ctx.app_home);
}

TEST(LocalTimeStamps, MinutesWithoutSeconds) {
    auto clock = test::FixedClock::at_seconds(1'797'000'000);
    const auto t = platform::to_local_time(clock.now());
    std::array<char, 64> display{};
    std::array<char, 64> name{};
    std::snprintf(display.data(), display.size(), "%d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    std::snprintf(name.data(), name.size(), "%d-%02d-%02d-%02d%02d", t.year, t.month, t.day, t.hour, t.minute);
    const TimeStamps stamps = local_time_stamps();
    EXPECT_EQ(stamps.display, display.data());
    EXPECT_EQ(stamps.name, name.data());
}

// ---- whole saves ----

class SupportZip : public ::testing::Test {
protected:
    SupportZip() {
        p.install(test::release_files("1.0.0"), "1.0.0");
        p.newest(test::release_files("1.0.0"), "1.0.0");
        test::write_text(mod_settings_path(p.ctx), "seta r_skinnedCacheScale \"10\"\n");
        stamp = local_time_stamps().name;
    }

    fs::path embra_log() const { return p.mod_folder / "console_zm.log"; }
    fs::path main_log() const { return p.t6() / "main" / "console_zm.log"; }
    void write_log(const fs::path& path, const std::string& text, std::int64_t seconds) {
        test::write_text(path, text);
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
    }
    static Strings names(const std::vector<ZipEntry>& entries) {
        Strings out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    }
    static std::string entry(const std::vector<ZipEntry>& entries, const std::string& name) {
        for (const auto& e : entries) {
            if (e.name == name) return e.bytes;
        }
        ADD_FAILURE() << "no entry " << name;
        return "";
    }

    test::FixedClock clock = test::FixedClock::at_seconds(1'797'000'000);
    test::DoctorPlace p;
    std::string stamp;
};

TEST_F(SupportZip, EverythingThereReadsBack) {
    write_log(embra_log(), "loading Embra\nplayer token: abc123\nround 5\r\n", -10);
    write_log(main_log(), "main menu\n", -100);
    test::write_text(p.ctx.plutonium_root / "console.log", "launcher Password=hunter2\nstarted\n");
    test::write_text(p.ctx.plutonium_root / "info.json", R"({"revision":4242})");
    append_log(p.ctx, "a line of the app's own");

    Strings stages;
    Strings progress;
    const auto saved = save_logs_zip(p.ctx, [&](const Progress& e) {
        stages.push_back(e.stage);
        progress.push_back(e.text);
    });
    ASSERT_TRUE(saved) << saved.error().message;
    const fs::path zip = p.ctx.app_home / ("Ruel-log-" + stamp + ".zip");
    EXPECT_EQ(saved->path, zip.string());
    EXPECT_EQ(saved->size, fs::file_size(zip));
    EXPECT_EQ(saved->included,
              (Strings{"the game's console log (game-console-embra.log)",
                       "the game's console log (game-console-main.log)", "Plutonium's launcher log", "this app's log",
                       "a short report of your setup (versions, and what the setup check found)"}));
    EXPECT_FALSE(saved->no_game_log);
    EXPECT_EQ(saved->tail, "loading Embra\nplayer token [hidden by the app]\nround 5");
    EXPECT_EQ(saved->message, "Saved Ruel-log-" + stamp + ".zip in " + p.ctx.app_home.string() +
                                  ". Drag it into the Discord chat, or attach it at zorvane.ai/ruel#report.");
    // Only the doctor's check reports progress: its steps, then the hashing of the mod's files.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress[1], "Asking the releases page for the newest version");
    EXPECT_EQ(progress.back(), "Checking the files you have: 3 of 3 files, 71 bytes of 71 bytes");
    EXPECT_EQ(stages, Strings(stages.size(), "check"));

    const auto entries = read_zip(zip);
    EXPECT_EQ(names(entries), (Strings{"game-console-embra.log", "game-console-main.log", "plutonium-launcher.log",
                                       "app.log", "setup.txt", "README.txt"}));
    EXPECT_EQ(entry(entries, "game-console-embra.log"), "loading Embra\nplayer token [hidden by the app]\nround 5\r\n");
    EXPECT_EQ(entry(entries, "game-console-main.log"), "main menu\n");
    EXPECT_EQ(entry(entries, "plutonium-launcher.log"), "launcher Password [hidden by the app]\nstarted\n");
    EXPECT_NE(entry(entries, "app.log").find("a line of the app's own\n"), std::string::npos);

    const std::string display = local_time_stamps().display;
    EXPECT_EQ(entry(entries, "setup.txt"),
              "Zorvane app 0.1.0 on linux (" + platform::system_name().substr(6) + "), " + display +
                  "\n\n"
                  "Embra of the Wakent installed: 1.0.0\n"
                  "Newest on the releases page: 1.0.0\n"
                  "Plutonium installed: yes, revision 4242\n"
                  "Signed in to Plutonium: yes\n"
                  "Black Ops II folder found: yes\n"
                  "Black Ops II running now: no\n"
                  "Other mods' files that load into every game: 0\n\n"
                  "Doctor: Everything looks right.\n"
                  "  [ok] Plutonium is installed\n"
                  "  [ok] You're signed in to Plutonium\n"
                  "  [ok] Plutonium has your Black Ops II folder\n"
                  "  [ok] Embra 1.0.0 is installed and all 3 files are right: That's the newest version.\n"
                  "  [ok] Wonder weapons show in your hands: The Vorrel Gun and QXT-4 fix is in 0.1.4 and newer; you "
                  "have 1.0.0.\n"
                  "  [ok] Bodies won't flicker in big hordes\n"
                  "  [ok] No offline-only files in your normal Plutonium folder\n");
    EXPECT_EQ(entry(entries, "README.txt"),
              "Embra of the Wakent: your logs, made by the app on " + display +
                  ".\r\n\r\n"
                  "Send this zip to us: drag it into the Discord chat, or attach it at https://zorvane.ai/ruel#report."
                  "\r\n\r\n"
                  "What's inside: the game's console log (game-console-embra.log); the game's console log "
                  "(game-console-main.log); Plutonium's launcher log; this app's log; a short report of your setup "
                  "(versions, and what the setup check found).\r\n"
                  "What's never inside: your Plutonium login and your game settings. Any line naming a password or "
                  "token has its value hidden.\r\n");

    EXPECT_NE(
        test::read_text(log_path(p.ctx))
            .find("logs: saved Ruel-log-" + stamp + ".zip (" + std::to_string(saved->size) + " bytes, 2 game logs)"),
        std::string::npos);

    // Readers that share no code with the writer.
    if (run_command("command -v unzip").first == 0) {
        auto [code, out] = run_command("unzip -t " + quoted(zip));
        EXPECT_EQ(code, 0) << out;
    }
    if (run_command("python3 -c 'import zipfile'").first != 0) GTEST_SKIP() << "python3 is missing";
    auto [code, out] = run_command(
        "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
        "assert z.testzip() is None; print(\" \".join(z.namelist()))' " +
        quoted(zip));
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out,
              "game-console-embra.log game-console-main.log plutonium-launcher.log app.log setup.txt README.txt\n");
}

TEST_F(SupportZip, TheNewestConsoleLogComesFirst) {
    write_log(embra_log(), "embra\n", -100);
    write_log(main_log(), "main\n", -10);
    const auto saved = save_logs_zip(p.ctx, nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(names(read_zip(saved->path)).front(), "game-console-main.log");
    EXPECT_EQ(saved->tail, "main");
}

TEST_F(SupportZip, OnlyTheMainConsoleLog) {
    write_log(main_log(), "main\n", 0);
    test::write_text(embra_log(), "");  // empty: left out
    test::write_text(p.ctx.plutonium_root / "console.log", "");
    const auto saved = save_logs_zip(p.ctx, nullptr);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->no_game_log);
    EXPECT_EQ(saved->included.front(), "the game's console log (game-console-main.log)");
    EXPECT_EQ(names(read_zip(saved->path)), (Strings{"game-console-main.log", "setup.txt", "README.txt"}));
}

TEST_F(SupportZip, NoLogsAtAllAndNothingInstalled) {
    fs::remove_all(p.mod_folder);
    test::ScopedHttpSettings closed(test::DoctorPlace::unreachable());
    const auto saved = save_logs_zip(p.ctx, nullptr);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->no_game_log);
    EXPECT_EQ(saved->tail, "");
    EXPECT_EQ(saved->message, "Saved Ruel-log-" + stamp + ".zip in " + p.ctx.app_home.string() +
                                  ". The game hasn't written a log yet: start it once with the app's Play button (that "
                                  "turns its log on), then press this again.");
    const auto entries = read_zip(saved->path);
    EXPECT_EQ(names(entries), (Strings{"setup.txt", "README.txt"}));
    const std::string setup = entry(entries, "setup.txt");
    EXPECT_NE(setup.find("\nEmbra of the Wakent installed: no\n"), std::string::npos) << setup;
    EXPECT_NE(setup.find("\nNewest on the releases page: couldn't check\n"), std::string::npos);
    EXPECT_NE(setup.find("\nPlutonium installed: yes, revision unknown\n"), std::string::npos);
    EXPECT_NE(entry(entries, "README.txt").find("What's inside: a short report of your setup"), std::string::npos);
}

TEST_F(SupportZip, SavesInOneMinuteNeverShareAFile) {
    test::make_folders(p.ctx.app_home);
    // A link at the second name (to a file of someone's) is passed over, never followed.
    test::write_text(p.dir / "target.txt", "kept");
    fs::create_symlink(p.dir / "target.txt", p.ctx.app_home / ("Ruel-log-" + stamp + "-2.zip"));

    const auto first = save_logs_zip(p.ctx, nullptr);
    const auto second = save_logs_zip(p.ctx, nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(fs::path(first->path).filename(), "Ruel-log-" + stamp + ".zip");
    EXPECT_EQ(fs::path(second->path).filename(), "Ruel-log-" + stamp + "-3.zip");
    EXPECT_EQ(test::read_text(p.dir / "target.txt"), "kept");
    EXPECT_EQ(names(read_zip(first->path)).back(), "README.txt");

    // Another save taking the name between the look and the creation: the next name is used.
    test::ScopedFaults faults;
    const fs::path taken = p.ctx.app_home / ("Ruel-log-" + stamp + "-4.zip");
    faults.hook([&](platform::FsOp op, const platform::Path& path, const platform::Path&) {
        if (op == platform::FsOp::open && path == taken && !fs::exists(taken)) test::write_text(taken, "another save");
    });
    const auto raced = save_logs_zip(p.ctx, nullptr);
    ASSERT_TRUE(raced);
    EXPECT_EQ(fs::path(raced->path).filename(), "Ruel-log-" + stamp + "-5.zip");
    EXPECT_EQ(test::read_text(taken), "another save");

    // Every name of the minute taken: nothing is replaced.
    for (int i = 6; i <= 99; ++i)
        test::write_text(p.ctx.app_home / ("Ruel-log-" + stamp + "-" + std::to_string(i) + ".zip"), "x");
    const auto full = save_logs_zip(p.ctx, nullptr);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().code, "logs");
}

// The zip is shared in a public chat: a log that is a link (to a private key, say) or a pipe is left
// out and named in setup.txt; e-mail addresses and session cookies are hidden in the zip and the tail.
TEST_F(SupportZip, LinkedLogsAndPrivateLinesStayOut) {
    test::write_text(p.dir / "id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n");
    fs::create_symlink(p.dir / "id_ed25519", p.ctx.plutonium_root / "console.log");
    fs::create_symlink(p.dir / "id_ed25519", embra_log());
    write_log(main_log(), "signed in as player.one@example.com\nCookie: session=s3cr3t-v4lue\nround 9\n", 0);
    test::make_folders(p.ctx.app_home);
    fs::remove(log_path(p.ctx));
    ASSERT_EQ(::mkfifo(log_path(p.ctx).c_str(), 0600), 0);

    const auto saved = save_logs_zip(p.ctx, nullptr);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->included, (Strings{"the game's console log (game-console-main.log)",
                                        "a short report of your setup (versions, and what the setup check found)"}));
    EXPECT_EQ(saved->tail, "signed in as [e-mail hidden by the app]\nCookie [hidden by the app]\nround 9");
    const auto entries = read_zip(saved->path);
    EXPECT_EQ(names(entries), (Strings{"game-console-main.log", "setup.txt", "README.txt"}));
    for (const auto& e : entries) {
        for (const char* secret : {"PRIVATE KEY", "b3BlbnNzaC1rZXk", "player.one", "example.com", "s3cr3t"})
            EXPECT_EQ(e.bytes.find(secret), std::string::npos) << e.name << " holds " << secret;
    }
    const std::string setup = entry(entries, "setup.txt");
    for (const char* left_out : {"the game's console log in the mod's folder (console_zm.log)",
                                 "Plutonium's launcher log (console.log)", "this app's log (log.txt)"}) {
        EXPECT_NE(setup.find("\nLeft out of this zip, as it isn't a plain file: " + std::string(left_out) + "\n"),
                  std::string::npos)
            << setup;
    }
}

// The README promises the login is never inside: the token config.json holds is hidden wherever a
// log names it, and so are an API key header and a pretty-printed password, in the zip and the tail.
TEST_F(SupportZip, TheLoginAndOtherSecretFormsStayOut) {
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.cGxheWVy.c2lnbmF0dXJl";
    test::write_text(p.ctx.plutonium_root / "config.json",
                     "{\"token\":\"" + token + "\",\"t6Path\":\"" + p.game.string() + "\"}");
    write_log(main_log(),
              "auth ok " + token + "\nrequest headers: x-api-key: 9f8e7d6c\n{\n  \"password\":\n    \"hunter2\"\n}\n",
              0);
    test::write_text(p.ctx.plutonium_root / "console.log", "[launcher] session " + token + "\n");
    append_log(p.ctx, "config read (" + token + ")");

    const auto saved = save_logs_zip(p.ctx, nullptr);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->tail,
              "auth ok [login hidden by the app]\nrequest headers: x-api-key [hidden by the app]\n{\n  \"password "
              "[hidden by the app]\n    [hidden by the app]\n}");
    const auto entries = read_zip(saved->path);
    EXPECT_EQ(names(entries),
              (Strings{"game-console-main.log", "plutonium-launcher.log", "app.log", "setup.txt", "README.txt"}));
    for (const auto& e : entries) {
        for (const std::string& secret :
             {token, std::string("cGxheWVy"), std::string("9f8e7d6c"), std::string("hunter2")})
            EXPECT_EQ(e.bytes.find(secret), std::string::npos) << e.name << " holds " << secret;
    }
    EXPECT_NE(entry(entries, "app.log").find("config read ([login hidden by the app])"), std::string::npos);
}

// The token in the spellings a JSON writer and a web address give it, and a password typed at a
// prompt that names a session first, stay out of the zip and the tail as well.
TEST_F(SupportZip, TheLoginInItsOtherSpellingsStaysOut) {
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.cGxheWVy/c2ln+bmF0dXJl=";
    test::write_text(p.ctx.plutonium_root / "config.json",
                     "{\"token\":\"" + token + "\",\"t6Path\":\"" + p.game.string() + "\"}");
    write_log(main_log(),
              "saved {\"login\":\"eyJhbGciOiJIUzI1NiJ9.cGxheWVy\\/c2ln+bmF0dXJl=\"}\n"
              "GET /auth?t=eyJhbGciOiJIUzI1NiJ9.cGxheWVy%2Fc2ln%2BbmF0dXJl%3D\n"
              "Enter session password:\nhunter2\n",
              0);
    test::write_text(p.ctx.plutonium_root / "console.log",
                     "[launcher] t=eyJhbGciOiJIUzI1NiJ9.cGxheWVy%2fc2ln%2bbmF0dXJl%3d\n");

    const auto saved = save_logs_zip(p.ctx, nullptr);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->tail,
              "saved {\"login\":\"[login hidden by the app]\"}\nGET /auth?t=[login hidden by the app]\nEnter session "
              "[hidden by the app]\n[hidden by the app]");
    const auto entries = read_zip(saved->path);
    EXPECT_EQ(names(entries), (Strings{"game-console-main.log", "plutonium-launcher.log", "setup.txt", "README.txt"}));
    for (const auto& e : entries) {
        for (const char* secret : {"cGxheWVy", "c2ln", "bmF0dXJl", "hunter2"})
            EXPECT_EQ(e.bytes.find(secret), std::string::npos) << e.name << " holds " << secret;
    }
}

// A log that becomes a link between the look that picked it and its reading is never followed.
TEST_F(SupportZip, ALogSwappedForALinkIsNotFollowed) {
    test::write_text(p.dir / "id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    write_log(main_log(), "main\n", 0);
    test::ScopedFaults faults;
    faults.hook([&](platform::FsOp op, const platform::Path& path, const platform::Path&) {
        if (op != platform::FsOp::open || path != main_log() || fs::is_symlink(main_log())) return;
        fs::remove(main_log());
        fs::create_symlink(p.dir / "id_ed25519", main_log());
    });
    const auto saved = save_logs_zip(p.ctx, nullptr);
    ASSERT_FALSE(saved) << "the link was followed into " << saved->path;
    EXPECT_EQ(saved.error().code, "logs");
    // The zip begun stays, closed, without an entry for that log.
    const std::string begun = test::read_text(p.ctx.app_home / ("Ruel-log-" + stamp + ".zip"));
    EXPECT_EQ(begun.find("game-console-main.log"), std::string::npos);
}

TEST_F(SupportZip, GivenFolderAndDownloadsWording) {
    const fs::path downloads = p.dir / "me" / "Downloads";
    test::make_folders(downloads);
    const auto saved = save_logs_zip(p.ctx, nullptr, downloads);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->path, (downloads / ("Ruel-log-" + stamp + ".zip")).string());
    EXPECT_EQ(saved->message.rfind("Saved Ruel-log-" + stamp + ".zip in your Downloads folder. ", 0), 0u);
}

TEST_F(SupportZip, Failures) {
    test::make_folders(p.ctx.app_home);
    test::ScopedFaults faults;
    const fs::path zip = p.ctx.app_home / ("Ruel-log-" + stamp + ".zip");

    faults.fail(platform::FsOp::open, zip, EACCES);
    auto denied = save_logs_zip(p.ctx, nullptr);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().code, "logs");
    EXPECT_EQ(denied.error().message,
              "Couldn't save the log file in " + p.ctx.app_home.string() + " (Permission denied (os error 13)).");
    EXPECT_EQ(denied.error().fix, "Make sure you may save files in that folder, then press Get my game log again.");
    EXPECT_FALSE(denied.error().refused);
    platform::clear_faults();

    // A log that can't be read ends the save; the zip begun stays, closed, and the next save takes
    // the next name.
    write_log(main_log(), "main\n", 0);
    faults.fail(platform::FsOp::open, main_log(), EIO);
    auto unreadable = save_logs_zip(p.ctx, nullptr);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().fix, "Try again; if it keeps happening, check that folder has room.");
    EXPECT_TRUE(fs::exists(zip));
    platform::clear_faults();

    faults.fail(platform::FsOp::write, p.ctx.app_home / ("Ruel-log-" + stamp + "-2.zip"), ENOSPC);
    auto full = save_logs_zip(p.ctx, nullptr);
    ASSERT_FALSE(full);
    EXPECT_NE(full.error().message.find("(os error 28)"), std::string::npos) << full.error().message;
    platform::clear_faults();

    auto saved = save_logs_zip(p.ctx, nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(fs::path(saved->path).filename(), "Ruel-log-" + stamp + "-3.zip");
}

}  // namespace
}  // namespace zorvane
