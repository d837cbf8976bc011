#pragma once
// The doctor's entry: the whole check of the player's setup under the busy guard, with repairs
// when asked, answered as one report. It never answers an error: when another operation holds the
// guard the report says so with checked false.
#include <vector>

#include "doctor/doctor_report.hpp"

namespace zorvane {

// The report with the mod's id, the files the app holds set aside and the Your files facts. Fixes go
// through `install` (install, update and repair) under the doctor's own guard.
DoctorReport run_doctor_report(const AppContext& ctx, bool fix, const ProgressFn& progress, const InstallCore& install);

// The checks themselves; the report they answer has no mod id and no set-aside data.
DoctorReport doctor_checks(const AppContext& ctx, bool fix, const ProgressFn& progress, const InstallCore& install);

// The busy guard's refusal as a report: nothing checked.
DoctorReport doctor_busy_report(const AppError& refusal);

// Folders of the mods folder, then of storage/t6, that hold a whole unzipped download of the mod
// (their files/mods/{slot} is a folder), sorted; never the mods folder or the mod folder, nor a
// folder that holds either.
std::vector<Path> find_unzipped_downloads(const AppContext& ctx);
// Folders of the mods folder, other than the mod's own, whose mod.json names the mod; sorted.
std::vector<Path> find_other_copies(const AppContext& ctx);

}  // namespace zorvane
