// The doctor's summary line and count of problems, and the exact details folded under findings.
#include <gtest/gtest.h>

#include "common/records_result.hpp"
#include "doctor/doctor_report.hpp"

namespace zorvane {
namespace {

// Finding's fields go in the order id, state, title, detail, action; only action varies in these
// problems.
Finding problem(std::string action) { return Finding{"x", "problem", "t", "", std::move(action)}; }

// Fix counts problems whose action is "fix" or "repair", but not "update" or "none" (two of the
// three in the third case); "Fixed N things" counts the fixed sentences passed in, and notes are
// never problems.
TEST(DoctorSummary, OneLineForEveryCase) {
    struct Case {
        const char* what;
        std::vector<Finding> findings;
        std::vector<std::string> fixed;
        const char* summary;
        std::uint64_t problems;
    };
    const std::vector<Case> cases = {
        {"one fixable problem", {problem("fix")}, {}, "Found 1 problem; Fix takes care of it.", 1},
        {"two fixable problems",
         {problem("repair"), problem("fix")},
         {},
         "Found 2 problems; Fix takes care of them.",
         2},
        {"some fixable, after two changes",
         {problem("repair"), problem("update"), problem("none")},
         {"a", "b"},
         "Fixed 2 things. Found 3 problems: Fix takes care of 1, and the others say what to do.",
         3},
        {"none fixable", {problem("get_plutonium")}, {}, "Found 1 problem: each says what to do.", 1},
        {"a note whose action is fix is no problem",
         {Finding{"x", "note", "t", "", "fix"}},
         {},
         "Everything looks right.",
         0},
        {"the site out of reach",
         {Finding{"online", "note", "Couldn't reach Zorvane", "", "none"}},
         {},
         "Nothing wrong was found, but the mod's files couldn't be checked against the release.",
         0},
        {"files that couldn't be checked, after one fix",
         {Finding{"files", "note", "t", "Its files couldn't be checked against the release just now.", "none"}},
         {"a"},
         "Fixed 1 thing. Nothing wrong was found, but the mod's files couldn't be checked against the release.",
         0},
        {"one fix and nothing left",
         {Finding{"x", "fixed", "t", "", "none"}},
         {"a"},
         "Fixed 1 thing. Everything looks right now.",
         0},
        {"sentences are counted, not findings",
         {Finding{"x", "fixed", "t", "", "none"}},
         {"a", "b", "c"},
         "Fixed 3 things. Everything looks right now.",
         0},
        {"nothing at all", {}, {}, "Everything looks right.", 0},
    };
    for (const auto& c : cases) {
        // The exact details and version texts are the same in every case; only findings and fixed
        // vary.
        const DoctorReport r = doctor_summary(c.findings, {{"x", "detail"}}, c.fixed, "1.0.0", "1.1.0");
        EXPECT_EQ(r.summary, c.summary) << c.what;
        EXPECT_EQ(r.problems, c.problems) << c.what;
        EXPECT_TRUE(r.checked) << c.what;
        EXPECT_EQ(r.findings.size(), c.findings.size()) << c.what;
        EXPECT_EQ(r.fixed, c.fixed) << c.what;
    }
}

// The compact form shows the field order and that exact comes out sorted by key (b then a goes in,
// a then b comes out); the fields doctor_summary doesn't set keep their empty defaults.
TEST(DoctorSummary, TheRestIsLeftForTheCaller) {
    const DoctorReport r = doctor_summary({problem("fix")}, {{"b", "2"}, {"a", "1"}}, {}, std::nullopt, "0.1.5");
    EXPECT_EQ(rec::to_compact(r).value(),
              R"({"mod_id":"","findings":[{"id":"x","state":"problem","title":"t","detail":"","action":"fix"}],)"
              R"("exact":{"a":"1","b":"2"},"fixed":[],"problems":1,"installed":null,"latest":"0.1.5",)"
              R"("summary":"Found 1 problem; Fix takes care of it.","set_aside":0,"aside":[],"your_files":[],)"
              R"("your_files_folder":"","your_files_kept":false,"checked":true})");
}

// note_exact_detail gives the finding back unchanged and adds its line under the finding's id; a
// second line for the same id is joined with "\n".
TEST(ExactDetail, LinesOfOneIdJoinByLineBreaks) {
    ExactDetails exact;
    const Finding a{"renamed_copy", "note", "A", "", "none"};
    const Finding back = note_exact_detail(exact, a, "that copy: one");
    EXPECT_EQ(back.title, "A");
    note_exact_detail(exact, Finding{"renamed_copy", "note", "B", "", "none"}, "that copy: two");
    // The skinned cache detail is the fixed console line, whatever the finding says.
    note_skinned_cache_exact(exact, Finding{"skinned_cache", "problem", "C", "", "none"});
    EXPECT_EQ(exact, (ExactDetails{{"renamed_copy", "that copy: one\nthat copy: two"},
                                   {"skinned_cache", "seta r_skinnedCacheScale 10"}}));
}

}  // namespace
}  // namespace zorvane
