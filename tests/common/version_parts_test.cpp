/*
 * Checks that parse_version splits a version text into its dot-separated numbers and a suffix
 * after "-", and sets plain when no suffix remains.
 */
#include <gtest/gtest.h>

#include "common/version_parts.hpp"

namespace zorvane {
namespace {

struct SplitCase {
    const char* text;
    std::vector<std::uint64_t> numbers;
    const char* suffix;
    bool plain;
};

TEST(ParseVersion, SplitsNumbersAndSuffix) {
    // In these cases an empty or non-numeric part reads as 0 ("1..2" gives 1,0,2 and "+4.x.007"
    // gives 4,0,7), and 18446744073709551616, one past the 64-bit maximum, becomes 0 rather than
    // wrapping. A bare trailing "-" leaves plain true.
    const SplitCase cases[] = {
        {"1.2.3", {1, 2, 3}, "", true},
        {"1.2.3-rc.1", {1, 2, 3}, "rc.1", false},
        {"1.2.3-rc-1", {1, 2, 3}, "rc-1", false},
        {"1.2.3-", {1, 2, 3}, "", true},
        {"1..2", {1, 0, 2}, "", true},
        {"1.2.", {1, 2, 0}, "", true},
        {"", {0}, "", true},
        {"+4.x.007", {4, 0, 7}, "", true},
        {"-beta", {0}, "beta", false},
        {"18446744073709551616.1", {0, 1}, "", true},
        {"18446744073709551615", {18446744073709551615ull}, "", true},
        {"+.++1. 1", {0, 0, 0}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VersionParts parts = parse_version(c.text);
        EXPECT_EQ(parts.numbers, c.numbers);
        EXPECT_EQ(parts.suffix, c.suffix);
        EXPECT_EQ(parts.plain, c.plain);
    }
}

}  // namespace
}  // namespace zorvane
