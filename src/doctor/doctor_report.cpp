/*
 * Records exact details beside findings and turns a finished run's findings into a DoctorReport
 * with a count of problems and a one-line summary.
 */
#include "doctor/doctor_report.hpp"

#include <algorithm>

namespace zorvane {

Finding note_exact_detail(ExactDetails& exact, Finding finding, const std::string& line) {
    // try_emplace inserts only for a new id; an existing id gets the line appended after a line
    // break, so call order sets line order.
    auto [entry, added] = exact.try_emplace(finding.id, line);
    if (!added) entry->second += "\n" + line;
    return finding;
}

Finding note_skinned_cache_exact(ExactDetails& exact, Finding finding) {
    return note_exact_detail(exact, std::move(finding), "seta r_skinnedCacheScale 10");
}

DoctorReport doctor_summary(std::vector<Finding> findings, ExactDetails exact, std::vector<std::string> fixed,
                            std::optional<std::string> installed, std::optional<std::string> latest) {
    std::uint64_t problems = 0;
    std::uint64_t fixable = 0;
    for (const auto& f : findings) {
        // Only "problem" findings are counted; notes and "ok" or "fixed" findings never raise the
        // count.
        if (f.state != "problem") continue;
        ++problems;
        if (f.action == "repair" || f.action == "fix") ++fixable;
    }
    // The check counts as unchecked when an "online" finding exists or a files note says "couldn't
    // be checked". This only matters when no problem was found.
    const bool unchecked = std::any_of(findings.begin(), findings.end(), [](const Finding& f) {
        return f.id == "online" ||
               (f.id == "files" && f.state == "note" && f.detail.find("couldn't be checked") != std::string::npos);
    });

    const std::size_t n = fixed.size();
    std::string prefix;
    if (n == 1) prefix = "Fixed 1 thing. ";
    if (n > 1) prefix = "Fixed " + std::to_string(n) + " things. ";
    const std::string p = std::to_string(problems) + (problems == 1 ? " problem" : " problems");

    std::string summary;
    // For example, 3 problems, 2 of them fixable, after 1 fix: "Fixed 1 thing. Found 3 problems:
    // Fix takes care of 2, and the others say what to do."
    if (problems > 0 && fixable == problems) {
        summary = prefix + "Found " + p + (problems == 1 ? "; Fix takes care of it." : "; Fix takes care of them.");
    } else if (problems > 0 && fixable > 0) {
        summary = prefix + "Found " + p + ": Fix takes care of " + std::to_string(fixable) +
                  ", and the others say what to do.";
    } else if (problems > 0) {
        summary = prefix + "Found " + p + ": each says what to do.";
    } else if (unchecked) {
        summary = prefix + "Nothing wrong was found, but the mod's files couldn't be checked against the release.";
    } else if (n >= 1) {
        summary = prefix + "Everything looks right now.";
    } else {
        summary = "Everything looks right.";
    }

    DoctorReport report;
    report.findings = std::move(findings);
    report.exact = std::move(exact);
    report.fixed = std::move(fixed);
    report.problems = problems;
    report.installed = std::move(installed);
    report.latest = std::move(latest);
    report.summary = std::move(summary);
    // Marks a completed check, as opposed to the busy report.
    report.checked = true;
    return report;
}

}  // namespace zorvane
