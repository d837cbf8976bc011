#pragma once
// The guard as an area that the page and the library call by name with a verb, and the guard's
// section of the doctor's report.
#include <expected>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_result.hpp"

namespace zorvane {

// Null args become an empty object. The area "guard" answers its verbs; any other area is
// refused "no_such_area".
std::expected<Json, AppError> area_call(const std::string& area, const std::string& verb, Json args);

// "scan", "online-play-ok", "nerk-out", "plugins-aside" and "plugins-back" on the default
// context; any other verb (letter case counts) is refused "unknown_verb". The args are not used.
std::expected<Json, AppError> guard_call_verbs(const std::string& verb, const Json& args);

struct GuardDoctorSection {
    std::vector<Finding> findings;   // "nerk_in_online", then "client_plugins" when there are any
    std::vector<std::string> fixed;  // what a fix run did, at most one line
};

// With fix, offline-only files are moved out first; a failed move is dropped and the problem
// finding that follows says what is still there.
GuardDoctorSection guard_doctor_report(const AppContext& ctx, bool fix);

}  // namespace zorvane
