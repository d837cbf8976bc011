// The real operations reach the guard: through the library's answers for an area's entry and
// through guard_call.
#include <gtest/gtest.h>

#include "doctor/doctor_fixture.hpp"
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

namespace zorvane::shell {
namespace {

// The doctor and the support zip answer through the real operations; a fix that the install can't
// make is told in the finding instead of failing the run.
TEST(AppOperationsDoctor, RunDoctorAndSaveLogs) {
    test::DoctorPlace p;
    p.newest(test::release_files("1.1.0"), "1.1.0");
    test::make_folders(p.mod_folder);
    AppOperations ops;

    auto checked = ops.run_doctor_report(p.ctx, false, nullptr);
    ASSERT_TRUE(checked);
    EXPECT_TRUE(checked->checked);
    EXPECT_EQ(checked->mod_id, "ruel");
    EXPECT_EQ(checked->summary, "Found 1 problem; Fix takes care of it.");

    auto fixed = ops.run_doctor_report(p.ctx, true, nullptr);
    ASSERT_TRUE(fixed);
    ASSERT_EQ(fixed->findings.size(), 5u);
    EXPECT_EQ(fixed->findings[3].id, "installed");
    // The fix went through the install, which couldn't put anything in place here.
    EXPECT_EQ(fixed->findings[3].detail.rfind(
                  "Embra of the Wakent isn't in Plutonium's mods folder yet. Installing didn't work: ", 0),
              0u)
        << fixed->findings[3].detail;
    EXPECT_EQ(fixed->findings[3].action, "install");

    const std::filesystem::path folder = p.dir / "zips";
    test::make_folders(folder);
    auto saved = ops.save_logs_zip(p.ctx, folder, nullptr);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(std::filesystem::path(saved->path).parent_path(), folder);
    EXPECT_TRUE(saved->no_game_log);
    EXPECT_EQ(saved->included,
              std::vector<std::string>{"a short report of your setup (versions, and what the setup check found)"});
}

}  // namespace
}  // namespace zorvane::shell
