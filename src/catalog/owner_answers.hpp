#pragma once
// Answers for library entries the core doesn't own: the stand-in file's answer per command verb, or the
// area router for an area's entry.
#include <expected>
#include <functional>
#include <string>

#include "common/app_error.hpp"
#include "common/json.hpp"

namespace zorvane {

// The area router (the guard's, which sits above the catalog): area name, verb, args object.
using AreaRouter =
    std::function<std::expected<Json, AppError>(const std::string& area, const std::string& verb, Json args)>;

// verb: "status", "remove", "doctor", "play", "stop-waiting", "install" or "logs". An owner other than
// "standin" is an area: the call, with "mod" set in the args, goes to the router unchanged.
std::expected<Json, AppError> answer_for_owner(const std::string& owner, const std::string& verb, const std::string& id,
                                               Json args, const AreaRouter& route_to_area);

}  // namespace zorvane
