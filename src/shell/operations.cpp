/*
 * Gives each pure virtual of Operations a body. Every body answers not_available, except two:
 * system_open reaches the desktop opener, and read_update_state answers that there is no state.
 * Each member still has to be overridden, but an override can call Operations::name to get this
 * stock answer.
 */
#include "shell/operations.hpp"

#include "shell/link_opener.hpp"

namespace zorvane::shell {

AppError not_available(const std::string& what) {
    // The message is the feature's name followed by a fixed sentence: not_available("Play") reads
    // "Play isn't available yet in this version of the app." with the hint "Get the newest app."
    return AppError{"not_available", what + " isn't available yet in this version of the app.", "Get the newest app.",
                    true, nullptr};
}

namespace {
// Wraps the error in std::unexpected so each body below can return it as any Result<T>.
std::unexpected<AppError> missing(const char* what) { return std::unexpected(not_available(what)); }
}  // namespace

std::expected<void, std::string> Operations::system_open(const std::string& target) const {
    // Qualified with shell:: because an unqualified system_open here would find this member and
    // call itself without end.
    return shell::system_open(target);
}

// resolve_mod and answer_for_owner share one feature name, so both say "Looking up mods isn't
// available yet…".
Result<ModTarget> Operations::resolve_mod(const AppContext&, const OptionalText&) const {
    return missing("Looking up mods");
}
Result<Json> Operations::answer_for_owner(const std::string&, const std::string&, const std::string&, Json) const {
    return missing("Looking up mods");
}
Result<std::vector<Entry>> Operations::library_entries(const AppContext&) const { return missing("Listing the mods"); }
Result<Json> Operations::releases_answer(const AppContext&, const OptionalText&) const {
    return missing("Listing releases");
}
Result<Json> Operations::release_notes_answer(const AppContext&, const OptionalText&, const std::string&) const {
    return missing("Showing release notes");
}

Result<bool> Operations::restore_launch_line(const AppContext&) const {
    return missing("Putting back Plutonium's launch line");
}
Result<OptionalText> Operations::open_plutonium(const AppContext&, const ClipboardFn&) const {
    return missing("Opening Plutonium");
}
Result<std::uint64_t> Operations::set_scripts_aside(const AppContext&) const {
    return missing("Setting scripts aside");
}
Result<std::uint64_t> Operations::put_scripts_back(const AppContext&) const { return missing("Putting scripts back"); }
// The answer names the online-play guard, not the area or verb it was given.
Result<Json> Operations::area_call(const std::string&, const std::string&, Json) const {
    return missing("The online-play guard");
}

Result<ModStatus> Operations::mod_status(const AppContext&, bool) const { return missing("The mod's status"); }
Result<RemoveOutcome> Operations::remove_mod(const AppContext&) const { return missing("Removing mods"); }
Result<PlayOutcome> Operations::play_mod(const AppContext&, std::chrono::seconds, const ProgressFn&) const {
    return missing("Play");
}
Result<StopOutcome> Operations::stop_waiting(const AppContext&) const { return missing("Stop waiting"); }
Result<InstallOutcome> Operations::install_or_wait(const AppContext&, const OptionalText&,
                                                   const std::vector<std::filesystem::path>&, std::chrono::seconds,
                                                   const OpenSiteFn&, const ProgressFn&) const {
    return missing("Installing mods");
}

Result<DoctorReport> Operations::run_doctor_report(const AppContext&, bool, const ProgressFn&) const {
    return missing("Checking your setup");
}
Result<SaveLogsOutcome> Operations::save_logs_zip(const AppContext&, const std::optional<std::filesystem::path>&,
                                                  const ProgressFn&) const {
    return missing("Saving the support logs");
}
Result<Json> Operations::app_info_report(const AppContext&) const { return missing("The app's information"); }
Result<Json> Operations::choose_plutonium_core(const AppContext&, const OptionalText&) const {
    return missing("Choosing the Plutonium folder");
}
Result<void> Operations::show_in_explorer(const std::string&, const ShowFileFn&) const {
    return missing("Showing files");
}

// This is not an error: the answer is simply nullopt, with no state to compare.
std::optional<UpdateState> Operations::read_update_state(const AppContext&) const { return std::nullopt; }
Result<Json> Operations::app_started_report(const AppContext&) const { return missing("The start report"); }
Result<Json> Operations::app_version_report(const AppContext&) const { return missing("Looking for a newer app"); }
Result<Json> Operations::run_app_update(const AppContext&, const ProgressFn&) const {
    return missing("Updating the app");
}

}  // namespace zorvane::shell
