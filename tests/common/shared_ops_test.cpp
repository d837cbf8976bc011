/*
 * Checks count_not_user_changed on lists of Kept items; the cases show it counts each item whose
 * fourth field is not exactly "changed since the app put it there".
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/shared_ops.hpp"

using namespace zorvane;

TEST(SharedOps, CountNotUserChanged) {
    auto kept = [](std::string why) { return Kept{"a", "b", 1, std::move(why), false}; };
    struct Case {
        std::vector<Kept> items;
        std::uint64_t count;
    };
    // The match is exact: a capital letter, a trailing space, another reason or an empty one each
    // count, so the third list gives 4.
    const std::vector<Case> cases = {
        {{}, 0},
        {{kept("changed since the app put it there")}, 0},
        {{kept("Changed since the app put it there"), kept("changed since the app put it there "),
          kept("at a place the new version puts a file of its own"), kept("")},
         4},
        {{kept("changed since the app put it there"), kept("not part of Embra 1.0.0"),
          kept("changed since the app put it there")},
         1},
    };
    for (const auto& c : cases) EXPECT_EQ(count_not_user_changed(c.items), c.count);
}
