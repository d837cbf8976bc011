#pragma once
// The doctor's central check: is the mod installed, is it the newest version, and is every file of
// that version right? With fixes allowed it installs, updates or repairs through the install.
#include "doctor/doctor_report.hpp"

namespace zorvane {

// Adds exactly one finding "version", "files" or "installed", then for the built-in mod one
// "ww_in_hand"; gathers the player's files a fix would move; takes the new installed version after
// a successful install or update. The progress reaches the file check and the install.
void doctor_version_and_files(DoctorRun& run, const InstallCore& install, const ProgressFn& progress);

}  // namespace zorvane
