#pragma once
// The doctor's answer and what one run carries from check to check: the findings, the exact
// details shown folded under them, the sentences for what a fix changed, and the one-line summary.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/records_result.hpp"

namespace zorvane {

// The install, update and repair routine the doctor's fixes go through, under the guard the doctor
// already holds: the context, the version to put in place and the progress callback in; the
// install's answer or its error out.
using InstallCore =
    std::function<Result<InstallOutcome>(const AppContext&, const std::optional<std::string>&, const ProgressFn&)>;

using ExactDetails = std::map<std::string, std::string>;

struct DoctorRun {
    AppContext context;
    bool fix = false;
    bool built_in = false;
    std::string short_name;
    std::vector<Finding> findings;
    ExactDetails exact;
    std::vector<std::string> fixed;
    // The player's files in the mod folder that a fix would move into Your files ('/' separators);
    // repeats are dropped when the report is made.
    std::vector<std::string> own_files;
    bool game_running = false;
    bool developer_copy = false;
    std::optional<std::string> newest;
    Path mod_folder;
    // Whole unzipped downloads lying where the game can't use them.
    std::vector<Path> unzipped;
    // Other folders of the mods folder holding a copy of this mod.
    std::vector<Path> other_copies;
    std::optional<std::string> installed;
    // The mod's files sit one folder too deep inside the mod folder.
    bool nested = false;
    bool can_fix = false;
    std::optional<std::string> target;
};

// Appends the line to the exact detail of the finding's id (a line break between lines) and hands
// the finding back unchanged.
Finding note_exact_detail(ExactDetails& exact, Finding finding, const std::string& line);
// The console line that sets the game so bodies don't flicker, as the finding's exact detail.
Finding note_skinned_cache_exact(ExactDetails& exact, Finding finding);

// The report of the findings with its summary and count of problems; the caller fills in the rest.
DoctorReport doctor_summary(std::vector<Finding> findings, ExactDetails exact, std::vector<std::string> fixed,
                            std::optional<std::string> installed, std::optional<std::string> latest);

}  // namespace zorvane
