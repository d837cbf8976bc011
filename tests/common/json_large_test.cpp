// Large objects: the key rules hold at 100,000 keys, and an unknown member is checked without
// being built (its allocations are counted, nothing is timed).

#include <gtest/gtest.h>

#include "allocation_count.hpp"
#include "common/json.hpp"
#include "common/record.hpp"

using namespace zorvane;

namespace {

constexpr int many = 100'000;

// {"k0":0,"k1":1,...} with `many` keys, then `tail` before the closing brace.
std::string wide_object(const std::string& tail = "") {
    std::string text = "{";
    for (int i = 0; i < many; ++i) {
        if (i > 0) text += ',';
        text += "\"key-number-" + std::to_string(i) + "\":[" + std::to_string(i) + ",\"some text\"]";
    }
    return text + tail + "}";
}

struct Small {
    std::string name;
    std::map<std::string, std::uint32_t> table;

    static constexpr std::string_view record_name = "Small";
    static constexpr auto fields() {
        return std::tuple{rec::defaulted("name", &Small::name), rec::defaulted("table", &Small::table)};
    }
};

}  // namespace

TEST(JsonLarge, LaterDuplicateKeepsItsPlaceInAWideObject) {
    auto read = parse_json_text(wide_object(R"(,"key-number-0":"again","last":1,"key-number-99999":null)"));
    ASSERT_TRUE(read) << read.error();
    const auto& members = read->get_ref<const Json::object_t&>();
    ASSERT_EQ(members.size(), static_cast<std::size_t>(many) + 1);
    EXPECT_EQ(members.front().first, "key-number-0");
    EXPECT_EQ(members.front().second, "again");
    EXPECT_EQ((members.end() - 2)->first, "key-number-99999");
    EXPECT_EQ((members.end() - 2)->second, nullptr);
    EXPECT_EQ(members.back().first, "last");
}

TEST(JsonLarge, RecordRulesHoldInWideObjects) {
    // Unknown keys may repeat, however many there are; a known one may not.
    const std::string unknown = wide_object();
    auto ok = rec::from_text<Small>(R"({"zz":)" + unknown + R"(,"name":"n","zz":)" + unknown + "}");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->name, "n");
    const std::string up_to_second = R"({"name":"a","zz":)" + unknown + R"(,"name")";
    auto twice = rec::from_text<Small>(up_to_second + R"(:"b"})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "duplicate field `name` at line 1 column " + std::to_string(up_to_second.size()));

    // A wide keyed table keeps the later of two equal keys.
    std::string table = R"({"table":{)";
    for (int i = 0; i < many; ++i) table += "\"t" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    table += R"("t5":7}})";
    auto wide = rec::from_text<Small>(table);
    ASSERT_TRUE(wide) << wide.error();
    EXPECT_EQ(wide->table.size(), static_cast<std::size_t>(many));
    EXPECT_EQ(wide->table.at("t5"), 7u);
    auto written = rec::to_compact(*wide);
    ASSERT_TRUE(written) << written.error();
    auto again = rec::from_text<Small>(*written);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->table, wide->table);
}

TEST(JsonLarge, SkippingAnUnknownMemberBuildsNothing) {
    const std::string text = R"({"name":"n","zz":)" + wide_object() + "}";
    std::expected<Small, std::string> read;
    // A handful for the record and the scratch texts; building the member would take one per key.
    const std::size_t count = test::allocations_in([&] { read = rec::from_text<Small>(text); }).all;
    ASSERT_TRUE(read) << read.error();
    EXPECT_LT(count, 50u);

    // A faulty unknown member is still found, at its place.
    const std::string bad = R"({"zz":)" + wide_object(R"(,"x":[1,])") + "}";
    auto refused = rec::from_text<Small>(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "trailing comma at line 1 column " + std::to_string(bad.size() - 2));
}
