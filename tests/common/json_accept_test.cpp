// Our reader against nlohmann's own `accept` on the same bytes: both take and refuse the same
// documents, except where ours is stricter on purpose (a byte-order mark, a NUL after the value,
// nesting past 127 levels). Each document is also read as an unknown member of a record, where it
// is only checked, not built: that path must answer exactly as the building one does.
#include <random>

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "common/record.hpp"

using namespace zorvane;
using namespace std::string_literals;

namespace {

struct Plain {
    std::string name;

    static constexpr std::string_view record_name = "Plain";
    static constexpr auto fields() { return std::tuple{rec::defaulted("name", &Plain::name)}; }
};

struct Case {
    std::string doc;
    bool ours;                  // whether our reader takes it
    std::string_view strict{};  // why nlohmann's takes it when ours doesn't
};

std::string deep(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // Values of every kind, white space around them.
        {"null", true},
        {"true", true},
        {"false", true},
        {"0", true},
        {"-0", true},
        {"-0.0", true},
        {"1.5e-3", true},
        {"1E+2", true},
        {"18446744073709551616", true},
        {"-9223372036854775809", true},
        {"1e-400", true},
        {"\"\"", true},
        {"[]", true},
        {"{}", true},
        {" \t\r\n{} \t\r\n", true},
        {R"({"a":[1,{"b":null}],"a":2,"c":"d"})", true},
        {R"("\"\\\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00")", true},
        {"\"\x7f \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", true},
        {deep(127), true},
        // Refused by both.
        {"", false},
        {" ", false},
        {"nul", false},
        {"nulx", false},
        {"True", false},
        {"NaN", false},
        {"Infinity", false},
        {"-", false},
        {"+1", false},
        {"01", false},
        {"-01", false},
        {"1.", false},
        {".5", false},
        {"1.e3", false},
        {"1e", false},
        {"1e+", false},
        {"0x10", false},
        {"1e400", false},
        {"-1e400", false},
        {"[1,]", false},
        {"[,1]", false},
        {"[1 2]", false},
        {"{\"a\":1,}", false},
        {"{\"a\" 1}", false},
        {"{1:2}", false},
        {"{'a':1}", false},
        {"{\"a\":}", false},
        {"[", false},
        {"]", false},
        {"{", false},
        {"\"abc", false},
        {"\"a\tb\"", false},
        {"\"a\nb\"", false},
        {"\"\x01\"", false},
        {"\"\\x\"", false},
        {"\"\\u12\"", false},
        {"\"\\u12G4\"", false},
        {"\"\\ud800\"", false},
        {"\"\\udc00\"", false},
        {"\"\\ud800\\u0041\"", false},
        {"\"\\ud800\\n\"", false},
        {"\"\xff\"", false},
        {"\"\xc0\xaf\"", false},
        {"\"\xed\xa0\x80\"", false},
        {"\"\xf4\x90\x80\x80\"", false},
        {"\"\xe2\x82\"", false},
        {"{} x", false},
        {"{}\f", false},
        {"[] []", false},
        {"// c\n{}", false},
        {"/* c */ {}", false},
        {"\x0b{}", false},
        {"\0"s, false},
        // Ours is stricter.
        {"\xEF\xBB\xBF{}", false, "byte-order mark"},
        {"{}\0"s, false, "NUL after the value"},
        {"[1]\0x"s, false, "NUL after the value"},
        {deep(128), false, "nesting past 127 levels"},
    };
    return table;
}

// What the checking path answers for doc, and what the building path answers for the same bytes.
std::pair<std::string, std::string> both_paths(const std::string& doc) {
    const std::string wrapped = "{\"x\":" + doc + ",\"name\":\"n\"}";
    auto built = parse_json_bytes(wrapped);
    auto checked = rec::from_text<Plain>(wrapped);
    return {checked ? "" : checked.error(), built ? "" : built.error()};
}

}  // namespace

TEST(JsonAccept, SameAnswersAsNlohmannOnTheTable) {
    for (const auto& c : cases()) {
        const bool ours = parse_json_bytes(c.doc).has_value();
        EXPECT_EQ(ours, c.ours) << c.doc;
        EXPECT_EQ(Json::accept(c.doc), c.ours || !c.strict.empty()) << c.doc;
        const auto [checked, built] = both_paths(c.doc);
        EXPECT_EQ(checked, built) << c.doc;
    }
}

TEST(JsonAccept, SameAnswersAsNlohmannOnMutatedDocuments) {
    // Small edits of the documents both take; a NUL or a byte-order mark is never put in, so the
    // two readers must agree on every one.
    static constexpr std::string_view alphabet = "{}[],:\"\\ \t\n-+.eE019tfnulx/u\x01\x7f\xc3\xa9\xed\xff";
    std::vector<std::string> seeds;
    for (const auto& c : cases()) {
        if (c.ours && c.doc.size() < 100) seeds.push_back(c.doc);
    }
    std::mt19937 random(20240611);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int agreed_takes = 0;
    for (int round = 0; round < 20'000; ++round) {
        std::string doc = seeds[pick(seeds.size())];
        for (std::size_t edits = 1 + pick(3); edits > 0; --edits) {
            const std::size_t at = pick(doc.size() + 1);
            const char ch = alphabet[pick(alphabet.size())];
            switch (pick(4)) {
            case 0: doc.insert(at, 1, ch); break;
            case 1:
                if (at < doc.size()) doc.erase(at, 1);
                break;
            case 2:
                if (at < doc.size()) doc[at] = ch;
                break;
            default: doc.insert(at, doc.substr(pick(doc.size() + 1), 1 + pick(4))); break;
            }
        }
        const bool ours = parse_json_bytes(doc).has_value();
        ASSERT_EQ(ours, Json::accept(doc)) << doc;
        agreed_takes += ours ? 1 : 0;
        const auto [checked, built] = both_paths(doc);
        ASSERT_EQ(checked, built) << doc;
    }
    // The edits leave enough documents readable for the taking side to be compared too.
    EXPECT_GT(agreed_takes, 1000);
}
