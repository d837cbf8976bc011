// The record framework on small records of its own: both forms, field kinds, omit rules, errors.
#include <gtest/gtest.h>

#include "common/record.hpp"

using namespace zorvane;

namespace {

// Two fields, so its array form is [name, size]; name must be given and size falls back to 0.
struct Inner {
    std::string name;
    std::uint64_t size = 0;

    static constexpr std::string_view record_name = "Inner";
    static constexpr auto fields() {
        return std::tuple{rec::required("name", &Inner::name), rec::defaulted("size", &Inner::size)};
    }
};

// Eight fields in fields() order, which is both the element order of the array form and the member
// order when written. Only where, flag, items and extra carry omit rules; the rest are always
// written, note as null when empty.
struct Sample {
    std::string id;
    std::optional<std::string> note;  // optional, element required in the array form
    std::uint32_t count = 0;
    std::optional<std::filesystem::path> where;  // absent when missing anywhere
    bool flag = false;
    std::vector<Inner> items;
    std::map<std::string, std::string> table;
    Json extra;

    static constexpr std::string_view record_name = "Sample";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("id", &Sample::id),
            rec::optional("note", &Sample::note),
            rec::defaulted("count", &Sample::count),
            rec::optional_defaulted("where", &Sample::where, rec::Omit::when_absent),
            rec::defaulted("flag", &Sample::flag, rec::Omit::when_false),
            rec::defaulted("items", &Sample::items, rec::Omit::when_empty),
            rec::defaulted("table", &Sample::table),
            rec::defaulted("extra", &Sample::extra, rec::Omit::when_null),
        };
    }
};

}  // namespace

TEST(RecordFramework, ReadsBothFormsWithDefaults) {
    // Object form: note given as null reads as empty, items mixes Inner's array form ["x",3] with
    // its object form, and the unknown key x may repeat with any valid value. Fields not given
    // keep their defaults.
    auto obj = rec::from_text<Sample>(R"({"id":"a","note":null,"items":[["x",3],{"name":"y"}],"x":[1,{"y":2}],"x":0})");
    ASSERT_TRUE(obj) << obj.error();
    EXPECT_EQ(obj->id, "a");
    EXPECT_FALSE(obj->note);
    EXPECT_EQ(obj->count, 0u);
    EXPECT_FALSE(obj->where);
    ASSERT_EQ(obj->items.size(), 2u);
    // The array element gave size 3; the object element named only y, so its size stays 0.
    EXPECT_EQ(obj->items[0].size, 3u);
    EXPECT_EQ(obj->items[1].name, "y");
    // extra was not given, so it keeps its default null.
    EXPECT_TRUE(obj->extra.is_null());

    // Minus zero is a whole number.
    auto zero = rec::from_text<Sample>(R"({"id":"a","count":-0})");
    ASSERT_TRUE(zero) << zero.error();
    EXPECT_EQ(zero->count, 0u);

    // The array form may stop short of eight elements: here where through extra are left out and
    // keep their defaults, whereas ["a"] alone is refused in the next test.
    auto arr = rec::from_text<Sample>(R"(["a","n",7])");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(*arr->note, "n");
    EXPECT_EQ(arr->count, 7u);

    // from_value reads an already built Json holding all eight elements: "/p" becomes a path, the
    // first object the map and the last object is taken whole into extra.
    auto value = rec::from_value<Sample>(Json::parse(R"(["a",null,1,"/p",true,[],{"k":"v"},{"z":1}])"));
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value->where->native(), "/p");
    EXPECT_EQ(value->table.at("k"), "v");
    EXPECT_EQ(value->extra["z"], 1);
}

TEST(RecordFramework, ErrorsNameTheRecordAndField) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // Missing-field and length faults point at the closing bracket of their container, a duplicate
    // at the end of the repeated key and a bad scalar at its last byte: in {"id":"a","count":-1}
    // the 1 is byte 20. A map-typed field given an array is reported at the colon, column 18,
    // before the trailing x is reached. A ninth array element is reported as trailing characters
    // at byte 35, the 1.
    const Case cases[] = {
        {"{}", "missing field `id` at line 1 column 2"},
        {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
        {R"(["a"])", "invalid length 1, expected struct Sample with 8 elements at line 1 column 5"},
        {R"("a")", "invalid type: string \"a\", expected struct Sample at line 1 column 3"},
        {R"({"id":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        {R"({"id":"a","items":[{"size":1}]})", "missing field `name` at line 1 column 29"},
        {R"({"id":"a","table":[]} x)", "invalid type: sequence, expected a map at line 1 column 18"},
        {R"(["a",null,0,null,false,[],{},null,1])", "trailing characters at line 1 column 35"},
    };
    for (const auto& c : cases) {
        auto got = rec::from_text<Sample>(c.input);
        ASSERT_FALSE(got) << c.input;
        EXPECT_EQ(got.error(), c.error) << c.input;
    }
    // The same nine elements as a built value carry no positions, so the surplus is reported as a
    // length instead.
    auto value = rec::from_value<Sample>(Json::parse(R"(["a",null,0,null,false,[],{},null,1])"));
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), "invalid length 9, expected fewer elements in array");
}

TEST(RecordFramework, WritesInOrderWithOmitRules) {
    Sample s;
    s.id = "a";
    // A default Sample: note is written as null, count and table always appear, and where, flag,
    // items and extra are left out by their omit rules.
    auto compact = rec::to_compact(s);
    ASSERT_TRUE(compact) << compact.error();
    EXPECT_EQ(*compact, R"({"id":"a","note":null,"count":0,"table":{}})");
    s.flag = true;
    s.where = "/x";
    // Inner is written in its object form, with its fields in their own order.
    s.items.push_back({"n", 2});
    s.extra = Json::object();
    EXPECT_EQ(
        *rec::to_compact(s),
        R"({"id":"a","note":null,"count":0,"where":"/x","flag":true,"items":[{"name":"n","size":2}],"table":{},"extra":{}})");
    // The byte \xff is not valid UTF-8, so writing the path fails and to_pretty returns the error
    // instead of text.
    s.where = std::filesystem::path(std::string("/bad\xff"));
    auto bad = rec::to_pretty(s);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

namespace {

// Every field is defaulted or optional, so each case below gives only the field under test and its
// type check is seen on its own.
struct Types {
    std::uint64_t big = 0;
    bool on = false;
    std::filesystem::path where;
    std::tuple<std::string, std::uint32_t> pair;
    std::optional<Inner> inner;
    std::map<std::string, std::uint32_t> table;

    static constexpr std::string_view record_name = "Types";
    static constexpr auto fields() {
        return std::tuple{
            rec::defaulted("big", &Types::big),     rec::defaulted("on", &Types::on),
            rec::defaulted("where", &Types::where), rec::defaulted("pair", &Types::pair),
            rec::optional("inner", &Types::inner),  rec::defaulted("table", &Types::table),
        };
    }
};

}  // namespace

TEST(RecordFramework, FieldTypesRefuseWithTheirTexts) {
    struct Case {
        std::string_view input;
        std::string_view error;  // the text form's error; the value form has the same without position
    };
    // A wrong-typed scalar points at its last byte, as {"big":-1} at column 9; a wrong-typed
    // container points at the colon before it, as {"pair":{}} at column 8; a short tuple points at
    // its closing bracket. 18446744073709551616 is read as a double, so it is reported as floating
    // point.
    const Case cases[] = {
        {R"({"big":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
        {R"({"big":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 10"},
        {R"({"big":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
        {R"({"big":true})", "invalid type: boolean `true`, expected u64 at line 1 column 11"},
        {R"({"on":0})", "invalid type: integer `0`, expected a boolean at line 1 column 7"},
        {R"({"on":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 12"},
        {R"({"where":["a"]})", "invalid type: sequence, expected path string at line 1 column 9"},
        {R"({"pair":["a"]})", "invalid length 1, expected a tuple of size 2 at line 1 column 13"},
        {R"({"pair":{}})", "invalid type: map, expected a tuple of size 2 at line 1 column 8"},
        {R"({"pair":["a",4294967296]})", "invalid value: integer `4294967296`, expected u32 at line 1 column 23"},
        {R"({"inner":false})", "invalid type: boolean `false`, expected struct Inner at line 1 column 14"},
        {R"({"inner":{"name":"n","size":1,"size":2}})", "duplicate field `size` at line 1 column 36"},
        {R"({"table":[]})", "invalid type: sequence, expected a map at line 1 column 9"},
        {R"({"table":{"a":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
    };
    for (const auto& c : cases) {
        auto text = rec::from_text<Types>(c.input);
        ASSERT_FALSE(text) << c.input;
        EXPECT_EQ(text.error(), c.error) << c.input;
        // The value form gets the same input built as Json; Json("unparsed") is used only if the
        // text could not be built, and would then fail with a different message.
        auto value = rec::from_value<Types>(parse_json_text(c.input).value_or(Json("unparsed")));
        if (std::string_view(c.error).starts_with("duplicate")) continue;  // a JSON value has no duplicates
        ASSERT_FALSE(value) << c.input;
        EXPECT_EQ(value.error(), c.error.substr(0, c.error.find(" at line "))) << c.input;
    }
    // A tuple from a value with surplus elements.
    EXPECT_EQ(rec::from_value<Types>(Json::parse(R"({"pair":["a",1,2]})")).error(),
              "invalid length 3, expected fewer elements in array");
}

TEST(RecordFramework, StreamingReportsTheFirstFaultInDocumentOrder) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // Types are checked while reading, so whichever fault comes first in the text is reported: in
    // {"id":1, ]} the integer fails before the stray bracket is reached. Keys match
    // case-sensitively, so ID and Id are both unknown and id is missing at the closing brace,
    // column 19.
    const Case cases[] = {
        // The type fault comes before the syntax fault further on.
        {R"({"id":1, ]})", "invalid type: integer `1`, expected a string at line 1 column 7"},
        {R"({"id":"a","items":[{"name":2}], x)", "invalid type: integer `2`, expected a string at line 1 column 28"},
        // The syntax fault comes first.
        {R"({"id" "a","count":-1})", "expected `:` at line 1 column 7"},
        {R"({"x":[1,], "id":1})", "trailing comma at line 1 column 9"},
        // Unknown keys are read and dropped, repeats included, but must be valid JSON.
        {R"({"id":"a","zz":[tru]})", "expected ident at line 1 column 20"},
        {R"({"ID":"a","Id":"b"})", "missing field `id` at line 1 column 19"},
        {R"(["a","n",1,null,false,[],{},null] )", ""},
        {R"({"id":"a","table":{"k":"1","k":"2"}})", ""},
    };
    for (const auto& c : cases) {
        auto got = rec::from_text<Sample>(c.input);
        // An empty error marks a case that must be read without fault.
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.input << ": " << got.error();
            continue;
        }
        ASSERT_FALSE(got) << c.input;
        EXPECT_EQ(got.error(), c.error) << c.input;
    }
    // A keyed table keeps the later of two equal keys; null in an optional field is the key missing.
    auto later = rec::from_text<Sample>(R"({"id":"a","table":{"k":"1","j":"0","k":"2"},"note":null,"where":null})");
    ASSERT_TRUE(later);
    // The j between the two k entries does not change which value is kept.
    EXPECT_EQ(later->table.at("k"), "2");
    EXPECT_FALSE(later->note);
    EXPECT_FALSE(later->where);
}
