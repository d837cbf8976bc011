#pragma once
// The common services the command layer calls, gathered in one place: the command context, the
// app log, the folder layout, the link allow-list, and the JSON and error writers.
#include <expected>
#include <string>

#include "common/address.hpp"
#include "common/app_error.hpp"
#include "common/app_log.hpp"
#include "common/context.hpp"
#include "common/json.hpp"

namespace zorvane::shell {

using zorvane::AppContext;
using zorvane::append_log;
using zorvane::busy_lock_path;
using zorvane::default_context;
using zorvane::is_allowed_link;
using zorvane::log_path;
using zorvane::mod_folder_path;
using zorvane::mods_path;

// The "ruel-progress" payload as compact JSON text.
std::expected<std::string, std::string> progress_json(const Progress& progress);
// The compact text of a value, or the writer's error text (a text that is not valid UTF-8).
std::expected<std::string, std::string> compact_json(const Json& value);
Json error_json(const AppError& error);

}  // namespace zorvane::shell
