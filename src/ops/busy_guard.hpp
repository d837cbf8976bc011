#pragma once
// The busy guard: one operation that changes the player's mods at a time, in this process (the
// busy flag) and across copies of the program sharing an app folder (the lock on busy.lock).
// busy.json beside the lock tells a refused copy what runs and which button stops it.
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/records_local.hpp"
#include "ops/busy_types.hpp"

namespace zorvane {

// The label of the button that ends a wait, in busy.json and on the page.
inline constexpr std::string_view stop_waiting_label = "Stop waiting";

// What each operation that takes the guard is doing; each completes the refusal's sentence.
std::string activity_putting_files(std::string_view mod_name);  // install, update, repair
inline constexpr std::string_view activity_waiting_for_plutonium = "waiting for Plutonium";
std::string activity_removing(std::string_view mod_name);
inline constexpr std::string_view activity_getting_ready_to_play = "getting the game ready to play";
inline constexpr std::string_view activity_checking_setup = "checking your setup";
inline constexpr std::string_view activity_fixing_setup = "fixing your setup";
inline constexpr std::string_view activity_choosing_plutonium = "working on your mods";

// busy.json in the app folder.
Path busy_job_path(const AppContext& ctx);

// Takes the guard for an operation about to start, or answers the refusal "busy". Held until the
// guard is released or dropped, whatever the operation answers.
Result<BusyGuard> busy_guard(const AppContext& ctx, std::string_view what, std::optional<std::string> stop);

// Changes what the running operation is doing (busy.json rewritten), when this process holds the
// guard for the same app folder; otherwise nothing.
void set_busy_activity(const AppContext& ctx, std::string_view what, std::optional<std::string> stop);

// The "busy" refusal for the running job (when known) of this process or of another copy.
AppError busy_refusal(const std::optional<Job>& job, bool other_copy);

}  // namespace zorvane
