#pragma once
// Answers for library entries the core doesn't own: the stand-in file's answer per command verb, or the
// area router for an area's entry.
#include <expected>
#include <string>

#include "common/app_error.hpp"
#include "common/json.hpp"

namespace zorvane {

// verb: "status", "remove", "doctor", "play", "stop-waiting", "install" or "logs".
std::expected<Json, AppError> answer_for_owner(const std::string& owner, const std::string& verb, const std::string& id,
                                               Json args);

}  // namespace zorvane
