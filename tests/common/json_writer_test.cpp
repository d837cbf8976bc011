// The two written forms, string escapes, float digits and texts that can't be written.
#include <cfloat>
#include <cmath>

#include <gtest/gtest.h>

#include "common/json.hpp"

using namespace zorvane;

// Pretty form indents two spaces per level and puts ": " after each key, while compact form has no
// whitespace at all. Empty containers stay "[]" and "{}" on one line even in pretty form. Keys
// come out in the order they were added, not sorted, so "max" follows "text".
TEST(JsonWriter, PrettyAndCompactForms) {
    Json doc = Json::object();
    doc["empty_list"] = Json::array();
    doc["empty_map"] = Json::object();
    doc["list"] = Json::array({1, Json::object({{"d", "x"}}), nullptr, true});
    doc["text"] = "line\nfeed/\xc3\xa9\x7f\x01\x1f\"\\\b\f\r\t";
    // The largest unsigned 64-bit value must come out as an exact integer, not rounded through a
    // double.
    doc["max"] = UINT64_MAX;
    doc["neg"] = -5;
    EXPECT_EQ(to_json_pretty(doc).value(),
              "{\n"
              "  \"empty_list\": [],\n"
              "  \"empty_map\": {},\n"
              "  \"list\": [\n"
              "    1,\n"
              "    {\n"
              "      \"d\": \"x\"\n"
              "    },\n"
              "    null,\n"
              "    true\n"
              "  ],\n"
              "  \"text\": \"line\\nfeed/\xc3\xa9\x7f\\u0001\\u001f\\\"\\\\\\b\\f\\r\\t\",\n"
              "  \"max\": 18446744073709551615,\n"
              "  \"neg\": -5\n"
              "}");
    EXPECT_EQ(to_json_compact(doc).value(),
              "{\"empty_list\":[],\"empty_map\":{},\"list\":[1,{\"d\":\"x\"},null,true],"
              "\"text\":\"line\\nfeed/\xc3\xa9\x7f\\u0001\\u001f\\\"\\\\\\b\\f\\r\\t\","
              "\"max\":18446744073709551615,\"neg\":-5}");
    // A top-level empty array or plain string gets no newline in pretty form.
    EXPECT_EQ(to_json_pretty(Json::array()).value(), "[]");
    EXPECT_EQ(to_json_pretty(Json("x")).value(), "\"x\"");
}

// Each finite double is written with the fewest digits that read back to the same value, and ".0"
// is added when those digits have no fraction or exponent. Plain notation holds from 1e15 down to
// 0.00001, while 1e16 and 1e-6 switch to exponent form with no '+' or leading zeros. NaN and
// infinity have no JSON literal and become null.
TEST(JsonWriter, FloatsInShortestFormWithFraction) {
    struct Case {
        double value;
        std::string_view written;
    };
    const Case cases[] = {
        {1.0, "1.0"},       {-1.0, "-1.0"},       {0.0, "0.0"},
        {0.1, "0.1"},       {123.456, "123.456"}, {1e15, "1000000000000000.0"},
        {1e16, "1e16"},     {1.5e-7, "1.5e-7"},   {0.00001, "0.00001"},
        {0.000001, "1e-6"}, {5e-324, "5e-324"},   {DBL_MAX, "1.7976931348623157e308"},
        {NAN, "null"},      {INFINITY, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_json_compact(Json(c.value)).value(), c.written) << c.value;
        // What is written reads back to the same number.
        if (std::isfinite(c.value)) {
            // Only finite values are read back, because null reads back as no number.
            EXPECT_EQ(parse_json_text(c.written)->get<double>(), c.value) << c.written;
        }
    }
}

TEST(JsonWriter, TextThatIsNotUtf8IsRefused) {
    for (std::string bad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"}) {
        auto pretty = to_json_pretty(Json::array({Json(bad)}));
        ASSERT_FALSE(pretty) << bad;
        EXPECT_EQ(pretty.error(), "text contains invalid UTF-8 characters");
        // The same bytes are refused as a key, and by the compact writer as well as the pretty
        // one.
        Json key_doc = Json::object();
        key_doc[bad] = 1;
        EXPECT_FALSE(to_json_compact(key_doc));
    }
}

// Assigning to an existing key replaces its value in place, and a new key goes to the end. Nested
// objects keep their own order ("y" before "b"), so neither parsing nor writing sorts keys.
TEST(JsonWriter, RewriteKeepsKeyOrder) {
    // As Plutonium's config.json is rewritten: a key already there stays in its place.
    auto config = parse_json_text(R"({"z":1,"launchArgs":"old","a":{"y":1,"b":2}})");
    ASSERT_TRUE(config);
    (*config)["launchArgs"] = "new";
    (*config)["added"] = true;
    EXPECT_EQ(to_json_compact(*config).value(), R"({"z":1,"launchArgs":"new","a":{"y":1,"b":2},"added":true})");
}
