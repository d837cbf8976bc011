// The real operations reach the guard: through the library's answers for an area's entry and
// through guard_call.
#include <gtest/gtest.h>

#include "shell/app_operations.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zorvane::shell {
namespace {

TEST(AppOperationsGuard, AreasGoToTheGuardsRouter) {
    test::TempDir dir;
    test::ScopedEnv env({{"RUEL_PLUTONIUM_ROOT", (dir / "none").string()}, {"RUEL_APP_HOME", (dir / "app").string()}});
    AppOperations ops;

    auto lan = ops.answer_for_owner("lan", "status", "x", nullptr);
    ASSERT_FALSE(lan);
    EXPECT_EQ(lan.error().code, "no_such_area");
    EXPECT_EQ(lan.error().message, "There is no area \"lan\".");
    EXPECT_EQ(lan.error().fix, "Use one of: guard.");
    // An entry owned by the guard itself would reach its verbs, which don't include the mod commands'.
    EXPECT_EQ(ops.answer_for_owner("guard", "status", "x", nullptr).error().code, "unknown_verb");

    EXPECT_EQ(ops.area_call("guard", "scan", nullptr).value().dump(), R"({"ours":[],"player_plugins":[]})");
    EXPECT_EQ(ops.area_call("guard", "Scan", nullptr).error().code, "unknown_verb");
}

}  // namespace
}  // namespace zorvane::shell
