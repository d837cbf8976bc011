// The text module: one convention for broken UTF-8, the crash text's character tests, case mapping.
#include <gtest/gtest.h>

#include "common/text.hpp"

namespace zorvane::text {
namespace {

const std::string R(replacement_character);

TEST(Utf8, OneReplacementPerMaximalIllFormedSubsequence) {
    struct Case {
        std::string bytes;
        std::string lossy;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"plain", "plain"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},  // a noncharacter is still valid
        {"a\xE2\x82"
         "b",
         "a" + R + "b"},  // a cut sequence is one subpart
        {"\xE2\x82", R},  // cut at the end
        {"\xF0\x9F\x98", R},
        {"\xFF", R},
        {"\xC0\xAF", R + R},                  // over-long: no lead byte allows C0
        {"\xED\xA0\x80", R + R + R},          // surrogate: ED takes only 80-9F next
        {"\xF0\x80\x80", R + R + R},          // over-long four-byte form
        {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
        {"\x80\xBF", R + R},                  // lone continuation bytes
        {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", R + R + R + R + "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.bytes;
        EXPECT_EQ(valid_utf8(c.bytes), c.bytes == c.lossy) << c.bytes;
        std::string rebuilt;
        for (char32_t cp : code_points_lossy(c.bytes)) append_utf8(rebuilt, cp);
        EXPECT_EQ(rebuilt, c.lossy) << c.bytes;
    }
    const std::vector<std::uint8_t> raw = {'a', 0xE2, 0x82, 'b'};
    EXPECT_EQ(lossy_utf8(std::span<const std::uint8_t>(raw)), "a" + R + "b");
    EXPECT_EQ(code_points_lossy("a\xE2\x82"
                                "b"),
              (std::vector<char32_t>{U'a', 0xFFFD, U'b'}));

    std::string appended;
    append_utf8(appended, 0xD800);
    append_utf8(appended, 0x110000);
    EXPECT_EQ(appended, R + R);
}

TEST(Utf8, FirstCharactersCountsCharactersNotBytes) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";
    EXPECT_EQ(first_characters(text, 0), "");
    EXPECT_EQ(first_characters(text, 2), "a\xC3\xA9");
    EXPECT_EQ(first_characters(text, 3), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(first_characters(text, 9), text);
}

TEST(CharacterTests, GraphemeExtendAndPrintable) {
    struct Case {
        char32_t c;
        bool extend;
        bool printable;
    };
    const std::vector<Case> cases = {
        {U'a', false, true},    {U' ', false, true},    {0xFFFD, false, true},
        {0x4E2D, false, true},  {0x1F600, false, true}, {0x0301, true, true},  // combining acute accent
        {0x0E31, true, true},                                                  // Thai vowel sign above the line
        {0x0F71, true, true},                                                  // Tibetan vowel sign
        {0x09BE, true, true},                                                  // a spacing mark that still extends
        {0x0903, false, true},                                                 // a spacing mark that doesn't
        {0xE0100, true, true},                                                 // variation selector
        {0x200C, true, false},   // zero-width non-joiner: extends and is a format character
        {0x0085, false, false},  // control
        {0x00A0, false, false},  // no-break space
        {0x3000, false, false},  // ideographic space
        {0x00AD, false, false},  // soft hyphen
        {0x2028, false, false},  // line separator
        {0xE000, false, false},  // private use
        {0x0378, false, false},  // unassigned
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_grapheme_extend(c.c), c.extend) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(is_printable(c.c), c.printable) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(CaseMapping, FullUnicodeRules) {
    struct Case {
        std::string in;
        std::string lower;
    };
    const std::vector<Case> cases = {
        {"C:\\Games\\BO2", "c:\\games\\bo2"},
        {"\xC3\x80"
         "B",
         "\xC3\xA0"
         "b"},                                                     // ÀB -> àb
        {"\xC4\xB0", "i\xCC\x87"},                                 // İ -> i + combining dot above
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ -> σας (final sigma)
        {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                          // fullwidth A
        {"A\xFF", "a" + R},                                        // invalid bytes replaced first
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.lower) << c.in;

    EXPECT_EQ(upper_first("\xC3\x9F"
                          "a"),
              "SSa");  // ß
    EXPECT_EQ(upper_first("\xC3\xA9lan \xC3\xA9"), "\xC3\x89lan \xC3\xA9");
    EXPECT_EQ(lower_first("\xC4\xB0X"), "i\xCC\x87X");
    EXPECT_EQ(lower_first("Could"), "could");
    EXPECT_EQ(lower_first(""), "");
    EXPECT_EQ(upper_first(""), "");
}

TEST(AsciiCase, OnlyLettersAToZ) {
    EXPECT_EQ(ascii_lower("\xC3\x80"
                          "Bc-Z"),
              "\xC3\x80"
              "bc-z");
    EXPECT_EQ(ascii_lower('Q'), 'q');
    EXPECT_EQ(ascii_lower('['), '[');
    struct Case {
        std::string a, b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"Stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E",
         true},
        {"\xC3\xA9", "\xC3\x89", false},  // é and É differ outside ASCII
        {"abc", "abcd", false},
        {"", "", true},
        {"@", "`", false},  // neighbours of the letter range
    };
    for (const auto& c : cases) EXPECT_EQ(ascii_equal_ignoring_case(c.a, c.b), c.equal) << c.a << " " << c.b;
}

}  // namespace
}  // namespace zorvane::text
