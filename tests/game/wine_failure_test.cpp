// Wine's words read back: which line says something to the player, and the cause they show.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/wine_failure.hpp"
#include "support/temp_dir.hpp"

using namespace zorvane;
using namespace zorvane::test;

namespace {

// Recorded Wine output lives under the source tree, and the ZORVANE_SOURCE_DIR macro roots the
// path, so the fixtures are found whatever folder the tests run from.
const Path recorded = Path(ZORVANE_SOURCE_DIR) / "tests/game/fixtures/wine";

// Reads a whole fixture as one string, so each case passes Wine's captured words exactly as they
// were written.
std::string words_of(const std::string& fixture) { return read_text(recorded / fixture); }

}  // namespace

TEST(WineWords, TheLastLineThatSaysSomething) {
    // An empty optional in line means no line says anything to the player.
    struct Case {
        std::string title;
        std::string output;
        std::optional<std::string> line;
    };
    // Worked case: "first\r\nsecond  \r\n\r\n" loses its carriage returns and trailing blanks, the
    // blank lines are skipped, and "second" is left. Where only debug lines remain, the last err
    // line wins over a later warn line ("three", not "four"). "1234:" alone does not make a line a
    // debug line.
    const std::vector<Case> cases = {
        {"Debian's hint and debug lines are passed over", words_of("launcher32.txt"),
         "ShellExecuteEx failed: Internal error."},
        {"the display's complaints too", words_of("launcher32-cold.txt"), "ShellExecuteEx failed: Internal error."},
        {"a line Wine writes itself", words_of("not-owned.txt"), "wine: '/tmp/winework/other-pfx' is not owned by you"},
        {"line ends of Windows and trailing blanks", "first\r\nsecond  \r\n\r\n", "second"},
        {"a last line without its end", "first\nsecond", "second"},
        {"only debug lines: the last error",
         "0044:err:a:b one\n0044:fixme:c:d two\n0050:err:e:f three\n0050:warn:g four\n", "0050:err:e:f three"},
        {"with the process in front", "0040:0044:err:module:x failed\n", "0040:0044:err:module:x failed"},
        {"a line that only looks numbered", "1234:nothing to do with Wine\n", "1234:nothing to do with Wine"},
        {"nothing but the hint",
         "it looks like wine32 is missing, you should install it.\nas root, please execute "
         "\"apt-get install wine32:i386\"\n",
         std::nullopt},
        {"nothing at all", "", std::nullopt},
        {"blank lines only", "\n  \n\t\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each failure then names its case's title, because all cases share one loop.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(meaningful_wine_line(c.output), c.line);
    }
}

TEST(WineWords, TheCauseTheyShow) {
    TempDir dir;
    const Path full = dir / "full";  // a prefix whose syswow64 Wine's 32-bit part filled
    std::filesystem::create_directories(full / "drive_c/windows/syswow64");
    // A file at syswow64/ntdll.dll is all that tells this prefix apart from the empty one.
    write_text(full / "drive_c/windows/syswow64/ntdll.dll", "MZ");
    const Path empty = dir / "empty";  // one it never filled
    std::filesystem::create_directories(empty / "drive_c/windows/syswow64");
    const Path plain = dir / "plain";  // no syswow64 at all (a 32-bit prefix)
    std::filesystem::create_directories(plain / "drive_c/windows/system32");
    struct Case {
        std::string fixture;
        std::optional<Path> prefix;
        WineCause cause;
    };
    // launcher32-quiet.txt shows that, when the words alone don't name a cause, the prefix
    // decides. Only the empty syswow64 gives no_32bit_part, while a filled one, a 32-bit prefix or
    // no prefix give other. damaged.txt and truncated.txt name the cause from the words alone.
    const std::vector<Case> cases = {
        // The prefix's own trouble comes first, even with Debian's hint above it.
        {"not-owned.txt", empty, WineCause::prefix_not_owned},
        {"prefix-missing.txt", empty, WineCause::prefix_missing},
        {"home-without-wine.txt", std::nullopt, WineCause::prefix_missing},
        {"launcher32.txt", full, WineCause::no_32bit_part},
        {"damaged.txt", std::nullopt, WineCause::no_32bit_part},
        {"launcher32-quiet.txt", empty, WineCause::no_32bit_part},
        {"launcher32-quiet.txt", full, WineCause::other},
        {"launcher32-quiet.txt", plain, WineCause::other},
        {"launcher32-quiet.txt", std::nullopt, WineCause::other},
        {"truncated.txt", full, WineCause::no_32bit_part},
        {"truncated-quiet.txt", full, WineCause::other},
        {"prefix-relative.txt", std::nullopt, WineCause::prefix_relative},
    };
    for (const auto& c : cases) {
        // The trace names the fixture and the prefix's folder (full, empty or plain), so repeated
        // fixtures can be told apart.
        SCOPED_TRACE(c.fixture + " in " + (c.prefix ? c.prefix->filename().string() : "no prefix"));
        EXPECT_EQ(wine_cause(words_of(c.fixture), c.prefix), c.cause);
    }
    // Wine's failed load of the 32-bit ntdll says it without Debian's hint.
    EXPECT_EQ(
        wine_cause(
            "0150:err:module:load_wow64_ntdll failed to load L\"\\\\??\\\\C:\\\\windows\\\\syswow64\\\\ntdll.dll\" "
            "error c0000135\n",
            full),
        WineCause::no_32bit_part);
}

// Without words the message says how Wine ended; a long line is cut.
TEST(WineWords, WhenWineSaysNothingOrTooMuch) {
    // The first field of ExitStatus chooses the wording: true reports an exit status (53 here),
    // false a signal (9 below).
    const auto exited = wine_failure_error("", platform::ExitStatus{true, 53}, std::nullopt);
    EXPECT_NE(exited.message.find(" (Wine said nothing; it ended with exit status 53). "), std::string::npos)
        << exited.message;
    // A lone line end counts as saying nothing, the same as an empty string.
    const auto killed = wine_failure_error("\n", platform::ExitStatus{false, 9}, std::nullopt);
    EXPECT_NE(killed.message.find(" (Wine said nothing; it was ended by signal 9). "), std::string::npos)
        << killed.message;
    // A 300-character line is cut to its first 240 characters plus an ellipsis. The quoted text
    // and the cut both happen inside the message.
    std::string long_line(300, 'x');
    long_line += '\n';
    const auto cut = wine_failure_error(long_line, platform::ExitStatus{true, 1}, std::nullopt);
    EXPECT_NE(cut.message.find("(Wine said: \"" + std::string(240, 'x') + "…\")"), std::string::npos) << cut.message;
    // A failure that names no cause keeps the generic code, offers no fix and is not a refusal.
    EXPECT_EQ(cut.code, "launch");
    EXPECT_TRUE(cut.fix.empty());
    EXPECT_FALSE(cut.refused);
}
