#pragma once
// The doctor's checks of what lies around the mod: whole unzipped downloads in the wrong place,
// renamed copies, the game setting against flickering bodies, a launch line Play left behind,
// offline-only files and client plugins, and other mods' scripts that load into every game.
#include <string>

#include "doctor/doctor_report.hpp"

namespace zorvane {

// Runs each check in turn, adding findings and repairing what the run may fix.
void doctor_other_checks(DoctorRun& run);

// The detail of the flickering-bodies finding for a developer copy, which the app doesn't change.
std::string skinned_cache_console_detail(const std::string& settings_phrase, const std::string& when_phrase);

}  // namespace zorvane
