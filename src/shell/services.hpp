#pragma once
// The common services the command layer calls, gathered in one place: the command context, the
// app log, the folder layout, the link allow-list, and the JSON and error writers.
#include <expected>
#include <filesystem>
#include <string>

#include "common/app_error.hpp"
#include "common/json.hpp"

#if __has_include("common/context.hpp") && __has_include("common/app_log.hpp") && __has_include("common/address.hpp")
#define ZORVANE_SHELL_COMMON_SERVICES 1
#include "common/address.hpp"
#include "common/app_log.hpp"
#include "common/context.hpp"
#endif

namespace zorvane::shell {

#ifdef ZORVANE_SHELL_COMMON_SERVICES
using zorvane::AppContext;
using zorvane::append_log;
using zorvane::busy_lock_path;
using zorvane::default_context;
using zorvane::is_allowed_link;
using zorvane::log_path;
using zorvane::mod_folder_path;
using zorvane::mods_path;
#else
struct AppContext {
    std::filesystem::path plutonium_root;
    std::filesystem::path app_home;
    bool plutonium_looked_up = false;
};

AppContext default_context();
void append_log(const AppContext& context, const std::string& message);
std::filesystem::path log_path(const AppContext& context);
std::filesystem::path busy_lock_path(const AppContext& context);
std::filesystem::path mods_path(const AppContext& context);
std::filesystem::path mod_folder_path(const AppContext& context);
// Whether the link opener may hand the address to the system.
bool is_allowed_link(const std::string& address);
#endif

// The "ruel-progress" payload as compact JSON text.
std::expected<std::string, std::string> progress_json(const Progress& progress);
// The compact text of a value, or the writer's error text (a text that is not valid UTF-8).
std::expected<std::string, std::string> compact_json(const Json& value);
Json error_json(const AppError& error);

}  // namespace zorvane::shell
