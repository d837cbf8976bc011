/*
 * Tests the strict form check is_version_number and the ordering compare_versions, whose cases
 * show it also orders texts that fail the strict check.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/versions.hpp"

namespace zorvane {
namespace {

TEST(IsVersionNumber, StrictForm) {
    const std::string nines20(20, '9');
    // By these cases the strict form is exactly three dot-separated parts of one to six digits,
    // with leading zeros allowed and no sign, space or "v". An optional "-" suffix of lowercase
    // letters, digits and dots may follow, at most 24 characters long.
    const std::pair<std::string, bool> cases[] = {
        {"1.2.3", true},
        {"0.0.0", true},
        {"999999.0.1", true},
        {"01.002.0003", true},
        {"1.2", false},
        {"1.2.3.4", false},
        {"1.2.3a", false},
        {"1234567.0.0", false},
        {"1..3", false},
        {"v1.2.3", false},
        {" 1.2.3", false},
        {"1.2.3 ", false},
        {"", false},
        {"1.2.3-beta.2", true},
        {"1.2.3-", false},
        {"1.2.3-Beta", false},
        {"1.2.3-rc-1", false},
        {"1.2.3-" + std::string(24, 'a'), true},
        {"1.2.3-" + std::string(25, 'a'), false},
        {"1.+2.3", false},
        {nines20 + ".0.0", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(is_version_number(text), ok) << text;
}

TEST(CompareVersions, Order) {
    using O = std::strong_ordering;
    const std::string nines20(20, '9');
    struct Case {
        std::string a, b;
        // Numbers compare as values, so "1.02" equals "1.2", and a missing part ranks lower ("1.2"
        // is less than "1.2.0"). Text like "abc" or an over-long number counts as 0, and a
        // suffixed version ranks below its plain one.
        O want;
    } cases[] = {
        {"1.10.0", "1.9.0", O::greater},
        {"1.02.0", "1.2.0", O::equal},
        {"1.2", "1.2.0", O::less},
        {"1.2.0-", "1.2.0", O::equal},
        {"1.2.0-alpha", "1.2.0-beta", O::less},
        {"1.2.0-beta", "1.2.0-beta.2", O::less},
        {"1.2.0-beta.2", "1.2.0", O::less},
        {"1.2.0-alpha", "1.2.0", O::less},
        {"abc", "0.0.1", O::less},
        {"abc", "0", O::equal},
        {nines20 + ".0.0", "0.0.0", O::equal},
        {"2.0.0-a", "1.9.9", O::greater},
        {"1.0.0-\xc3\xa9", "1.0.0-z", O::greater},  // bytes compare unsigned
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
        // Each case also runs with the arguments swapped. The expression 0 <=> (want <=> 0) turns
        // less into greater and greater into less, and keeps equal.
        EXPECT_EQ(compare_versions(c.b, c.a), 0 <=> (c.want <=> 0)) << c.b << " vs " << c.a;
    }
}

}  // namespace
}  // namespace zorvane
