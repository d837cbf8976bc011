// The strict document reader: whole-document rule, syntax errors with their positions, numbers,
// duplicates, depth and the byte-order mark.
#include <gtest/gtest.h>

#include "common/json.hpp"

using namespace zorvane;
using namespace std::string_literals;

namespace {

// Puts levels openers before as many closers, so the text nests exactly levels deep: nested(2,
// '[', ']') gives [[]].
std::string nested(int levels, char open, char close) {
    return std::string(static_cast<std::size_t>(levels), open) + std::string(static_cast<std::size_t>(levels), close);
}

// Nests levels objects, each but the innermost holding the next under key a: levels 3 gives
// {"a":{"a":{}}}. Each wrapper is five bytes, so at 128 levels the 128th opening brace is byte 5 ×
// 127 + 1 = 636, the column the depth error reports.
std::string nested_objects(int levels) {
    std::string text;
    for (int i = 1; i < levels; ++i) text += "{\"a\":";
    text += "{}";
    // Only levels - 1 closers are added, since the innermost {} already closes itself.
    text += std::string(static_cast<std::size_t>(levels - 1), '}');
    return text;
}

}  // namespace

// A column counts the bytes read so far on its line, so it names the offending byte itself: in "{}
// x" the x is the fourth byte, hence column 4. At the end of input it is the last byte read, and
// an empty input ends at column 0.
TEST(JsonReader, RefusesWithTextAndPosition) {
    struct Case {
        // Held as std::string rather than a view, so inputs built at run time and the s-suffixed
        // literals with an embedded NUL keep every byte.
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\f", "trailing characters at line 1 column 3"},
        {"{}\0"s, "trailing characters at line 1 column 3"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n ", "EOF while parsing a value at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"// c\n{}", "expected value at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
        {"NaN", "expected value at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\u12\"", "invalid escape at line 1 column 6"},
        {"\"\\u1", "EOF while parsing a string at line 1 column 4"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\x\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800\\", "EOF while parsing a string at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        // A fault at a line feed stands on the line the feed ends; the end of input after a last feed
        // starts the next line.
        {"[\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {"\"\\\n\"", "invalid escape at line 1 column 3"},
        {"-\n", "invalid number at line 1 column 2"},
        {"[1,\n", "EOF while parsing a value at line 2 column 0"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"[\n  1,\n  x]", "expected value at line 3 column 3"},
        {"{\"a\":[1,\r\n2]]", "expected `,` or `}` at line 2 column 3"},
        {"{\"a\":[1,\r\n2]} ]", "trailing characters at line 2 column 5"},
        {nested(128, '[', ']'), "recursion limit exceeded at line 1 column 128"},
        {nested_objects(128), "recursion limit exceeded at line 1 column 636"},
    };
    for (const auto& c : cases) {
        // The view takes the string's full size, so "{}\0"s reaches the reader as three bytes and
        // the NUL is reported as trailing characters instead of ending the input early.
        auto got = parse_json_bytes(std::string_view(c.input));
        // ASSERT_FALSE stops the test at the first input that is taken, so error() below is only
        // read on a refusal.
        ASSERT_FALSE(got) << c.input;
        EXPECT_EQ(got.error(), c.error) << c.input;
    }
}

TEST(JsonReader, ReadsWholeDocuments) {
    // Trailing space, tab, line feed and carriage return are all allowed after the value.
    EXPECT_TRUE(parse_json_text("{} \t\n\r"));
    // 127 levels of arrays or of objects is the deepest the reader takes; 128 is refused in the
    // test above.
    EXPECT_TRUE(parse_json_text(nested(127, '[', ']')));
    EXPECT_TRUE(parse_json_text(nested_objects(127)));
    // Depth is given back when a container closes: siblings don't add up.
    EXPECT_TRUE(parse_json_text("[" + nested(126, '[', ']') + "," + nested(126, '[', ']') + "]"));
    auto s = parse_json_text(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->get<std::string>(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
    // A later duplicate keeps the first one's place and takes its value.
    auto dup = parse_json_text(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(dup);
    // Writing the object back compactly is what shows the member order; value() throws if writing
    // fails.
    EXPECT_EQ(to_json_compact(*dup).value(), R"({"a":3,"b":2})");
}

TEST(JsonReader, KeepsNumberKinds) {
    struct Case {
        std::string_view input;
        Json::value_t type;
        std::string_view written;
    };
    const Case cases[] = {
        {"0", Json::value_t::number_unsigned, "0"},
        {"18446744073709551615", Json::value_t::number_unsigned, "18446744073709551615"},
        {"18446744073709551616", Json::value_t::number_float, "1.8446744073709552e19"},
        {"-1", Json::value_t::number_integer, "-1"},
        {"-9223372036854775808", Json::value_t::number_integer, "-9223372036854775808"},
        {"-9223372036854775809", Json::value_t::number_float, "-9.223372036854776e18"},
        {"-0", Json::value_t::number_unsigned, "0"},
        {"-0.0", Json::value_t::number_float, "-0.0"},
        {"7.0", Json::value_t::number_float, "7.0"},
        {"1E2", Json::value_t::number_float, "100.0"},
        {"2.50", Json::value_t::number_float, "2.5"},
        {"1e-400", Json::value_t::number_float, "0.0"},
    };
    for (const auto& c : cases) {
        auto got = parse_json_text(c.input);
        // Asserting before dereferencing stops a refused case with its error text.
        ASSERT_TRUE(got) << c.input << ": " << got.error();
        EXPECT_EQ(got->type(), c.type) << c.input;
        EXPECT_EQ(to_json_compact(*got).value(), c.written) << c.input;
    }
}

TEST(JsonReader, CallersMayDropByteOrderMarks) {
    // Two marks in a row: the reader refuses even one, and without_leading_boms removes every mark
    // at the start, not only the first.
    const std::string two = "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\":1}";
    EXPECT_FALSE(parse_json_text(two));
    auto read = parse_json_text(without_leading_boms(two));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["a"], 1);
    // A mark after the first byte is not leading and is left in place.
    EXPECT_EQ(without_leading_boms("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
}
