#pragma once
// The "This app" screen's facts: which Plutonium folder the app uses and why, whether Plutonium
// is in it, the folders found without asking, and where the app keeps its own files; saving or
// forgetting the player's choice of the folder; and showing a file in the file manager.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"

namespace zorvane {

// The desktop's file manager showing one file selected (the shell's); an error text on failure.
using ShowFileFn = std::function<std::expected<void, std::string>(const Path&)>;

// Whether two paths name the same folder: their canonical forms when both resolve, else the paths
// as written, compared part by part.
bool same_folder(const Path& a, const Path& b);

// The app_info answer: version, os, plutonium {using, looks_right, how, chosen, chosen_missing,
// found}, app_home, log, window_data. Reads only and never fails.
Json app_info_report(const AppContext& ctx);

// Saves the folder as the player's choice (none forgets it) under the busy guard and answers the
// app information of the context resolved afresh. Refused while Play waits to put the launch line
// back, while another operation runs, and with the choice's own refusals; nothing is saved then.
Result<Json> choose_plutonium_core(const AppContext& ctx, const std::optional<std::string>& folder);

// Shows the file selected through `show`; "no_file" when nothing readable is there or it is a
// folder, "show" when the file manager can't be asked.
Result<void> show_in_explorer(const std::string& path, const ShowFileFn& show);

}  // namespace zorvane
