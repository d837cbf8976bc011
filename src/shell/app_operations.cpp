/*
 * Implements each Operations override as a direct forward to the subsystem function of the same
 * name, so the shell reaches real installs, catalogs, the doctor and self-update only through this
 * class. Most forwards pass their arguments through unchanged. A few add something the interface
 * does not carry: the doctor gets an install callback, owner answers get the free area_call, the
 * started report gets the finish-update token, and the app update gets the start check. The object
 * holds no state; every result and error comes straight from the subsystem it calls.
 */
#include "shell/app_operations.hpp"

#include "catalog/owner_answers.hpp"
#include "catalog/release_notes.hpp"
#include "catalog/release_views.hpp"
#include "doctor/app_info.hpp"
#include "doctor/doctor_run.hpp"
#include "doctor/support_zip.hpp"
#include "game/guard_calls.hpp"
#include "game/launch_line.hpp"
#include "game/open_plutonium.hpp"
#include "game/scripts_aside.hpp"
#include "ops/install.hpp"
#include "ops/install_wait.hpp"
#include "ops/play.hpp"
#include "ops/remove.hpp"
#include "ops/status.hpp"
#include "ops/stop_waiting.hpp"
#include "selfupdate/apply.hpp"
#include "selfupdate/finish.hpp"
#include "selfupdate/newest.hpp"
#include "selfupdate/update_state.hpp"
#include "shell/app_main.hpp"
#include "shell/link_opener.hpp"

namespace zorvane::shell {

namespace {

// The doctor's fixes install, update and repair through the install itself, under the doctor's guard.
InstallCore doctor_install() {
    // Captures nothing and calls install_core with the same context, version and progress it
    // receives, so a doctor fix installs exactly as a plain install would.
    return [](const AppContext& context, const std::optional<std::string>& version, const ProgressFn& progress) {
        return zorvane::install_core(context, version, progress);
    };
}

}  // namespace

std::expected<void, std::string> AppOperations::system_open(const std::string& target) const {
    return shell::system_open(target);
}

Result<ModTarget> AppOperations::resolve_mod(const AppContext& context, const OptionalText& mod_id) const {
    return zorvane::resolve_mod(context, mod_id);
}

Result<Json> AppOperations::answer_for_owner(const std::string& owner, const std::string& verb, const std::string& id,
                                             Json args) const {
    // Passes the free zorvane::area_call, not this object's override, so an owner answer always
    // reaches areas through the real subsystem even when a test fakes area_call here.
    return zorvane::answer_for_owner(owner, verb, id, std::move(args), zorvane::area_call);
}

Result<Json> AppOperations::area_call(const std::string& area, const std::string& verb, Json args) const {
    return zorvane::area_call(area, verb, std::move(args));
}

Result<std::vector<Entry>> AppOperations::library_entries(const AppContext& context) const {
    return zorvane::library_entries(context);
}

Result<Json> AppOperations::releases_answer(const AppContext& context, const OptionalText& mod_id) const {
    return zorvane::releases_answer(context, mod_id);
}

Result<Json> AppOperations::release_notes_answer(const AppContext& context, const OptionalText& mod_id,
                                                 const std::string& version) const {
    return zorvane::release_notes_answer(context, mod_id, version);
}

Result<bool> AppOperations::restore_launch_line(const AppContext& context) const {
    return zorvane::restore_launch_line(context);
}

Result<OptionalText> AppOperations::open_plutonium(const AppContext& context, const ClipboardFn& clipboard) const {
    return zorvane::open_plutonium(context, clipboard);
}

Result<std::uint64_t> AppOperations::set_scripts_aside(const AppContext& context) const {
    return zorvane::set_scripts_aside(context);
}

Result<std::uint64_t> AppOperations::put_scripts_back(const AppContext& context) const {
    return zorvane::put_scripts_back(context);
}

std::optional<UpdateState> AppOperations::read_update_state(const AppContext& context) const {
    // Only the app_home folder of the context is read; the rest of the context plays no part in
    // finding the state.
    auto state = zorvane::read_update_state(context.app_home);
    // No state read gives none, not an error, so a missing update state is an ordinary result for
    // the caller.
    if (!state) return std::nullopt;
    // Copies just the state and token fields into the shell's own UpdateState, keeping the
    // self-update type out of the interface.
    return UpdateState{state->state, state->token};
}

Result<Json> AppOperations::app_started_report(const AppContext& context) const {
    // finish_token() is set by app_main after an accepted "--finish-update" start and is none on a
    // plain start, so this report reflects how this process began.
    return zorvane::app_started_report(context, finish_token());
}

Result<Json> AppOperations::app_version_report(const AppContext& context) const {
    return zorvane::app_version_report(context);
}

Result<Json> AppOperations::run_app_update(const AppContext& context, const ProgressFn& progress) const {
    // check_own_update_start_for is handed in as the check the update runs on its own start, so
    // the subsystem does not decide that by itself.
    return zorvane::run_app_update(context, progress, check_own_update_start_for);
}

Result<ModStatus> AppOperations::mod_status(const AppContext& context, bool online) const {
    return zorvane::mod_status(context, online);
}

Result<RemoveOutcome> AppOperations::remove_mod(const AppContext& context) const {
    return zorvane::remove_mod(context);
}

Result<StopOutcome> AppOperations::stop_waiting(const AppContext& context) const {
    return zorvane::stop_waiting(context);
}

Result<PlayOutcome> AppOperations::play_mod(const AppContext& context, std::chrono::seconds wait,
                                            const ProgressFn& progress) const {
    return zorvane::play_mod(context, wait, progress);
}

Result<InstallOutcome> AppOperations::install_or_wait(const AppContext& context, const OptionalText& version,
                                                      const std::vector<std::filesystem::path>& extra_sources,
                                                      std::chrono::seconds wait, const OpenSiteFn& open_site,
                                                      const ProgressFn& progress) const {
    return zorvane::install_or_wait(context, version, extra_sources, wait, open_site, progress);
}

Result<DoctorReport> AppOperations::run_doctor_report(const AppContext& context, bool fix,
                                                      const ProgressFn& progress) const {
    // The fix path installs through doctor_install(), so any repairs the doctor makes use the same
    // install core as the install command.
    return zorvane::run_doctor_report(context, fix, progress, doctor_install());
}

Result<SaveLogsOutcome> AppOperations::save_logs_zip(const AppContext& context,
                                                     const std::optional<std::filesystem::path>& folder,
                                                     const ProgressFn& progress) const {
    // The subsystem takes progress before the folder, the reverse of this interface's order; a
    // none folder is passed as it is.
    return zorvane::save_logs_zip(context, progress, folder);
}

Result<Json> AppOperations::app_info_report(const AppContext& context) const {
    return zorvane::app_info_report(context);
}

Result<Json> AppOperations::choose_plutonium_core(const AppContext& context, const OptionalText& folder) const {
    return zorvane::choose_plutonium_core(context, folder);
}

Result<void> AppOperations::show_in_explorer(const std::string& path, const ShowFileFn& show) const {
    return zorvane::show_in_explorer(path, show);
}

}  // namespace zorvane::shell
