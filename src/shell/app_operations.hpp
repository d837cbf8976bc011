/*
 * Declares AppOperations, the concrete Operations whose overrides are each defined as one forward
 * to the matching subsystem function. The shell and its commands only see the Operations
 * interface, so a test or host can give app_main_with its own implementation in place of this one.
 * The class holds no fields and every member is const, so one instance has nothing of its own that
 * changes between calls.
 */
#pragma once
// The operations the program runs with: each one the real code of its subsystem, where it is built.
#include "shell/operations.hpp"

namespace zorvane::shell {

// Adds no members beyond the overrides; anything a call needs arrives through its arguments, most
// of them through the AppContext.
class AppOperations : public Operations {
public:
    // Answers nothing on success and the failure as plain text, unlike the Result-based members
    // below.
    std::expected<void, std::string> system_open(const std::string& target) const override;

    Result<ModTarget> resolve_mod(const AppContext& context, const OptionalText& mod_id) const override;
    Result<Json> answer_for_owner(const std::string& owner, const std::string& verb, const std::string& id,
                                  Json args) const override;
    Result<std::vector<Entry>> library_entries(const AppContext& context) const override;
    Result<Json> releases_answer(const AppContext& context, const OptionalText& mod_id) const override;
    Result<Json> release_notes_answer(const AppContext& context, const OptionalText& mod_id,
                                      const std::string& version) const override;

    Result<bool> restore_launch_line(const AppContext& context) const override;
    Result<OptionalText> open_plutonium(const AppContext& context, const ClipboardFn& clipboard) const override;
    Result<std::uint64_t> set_scripts_aside(const AppContext& context) const override;
    Result<std::uint64_t> put_scripts_back(const AppContext& context) const override;
    std::optional<UpdateState> read_update_state(const AppContext& context) const override;
    Result<Json> app_started_report(const AppContext& context) const override;
    Result<Json> app_version_report(const AppContext& context) const override;
    Result<Json> run_app_update(const AppContext& context, const ProgressFn& progress) const override;

    Result<ModStatus> mod_status(const AppContext& context, bool online) const override;
    Result<RemoveOutcome> remove_mod(const AppContext& context) const override;
    Result<StopOutcome> stop_waiting(const AppContext& context) const override;
    Result<PlayOutcome> play_mod(const AppContext& context, std::chrono::seconds wait,
                                 const ProgressFn& progress) const override;
    Result<InstallOutcome> install_or_wait(const AppContext& context, const OptionalText& version,
                                           const std::vector<std::filesystem::path>& extra_sources,
                                           std::chrono::seconds wait, const OpenSiteFn& open_site,
                                           const ProgressFn& progress) const override;
    // The area and verb are plain strings chosen by the caller, and args are taken by value so
    // they can be moved on.
    Result<Json> area_call(const std::string& area, const std::string& verb, Json args) const override;

    // With fix false the doctor only reports; with fix true it may install, update or repair
    // through the install core.
    Result<DoctorReport> run_doctor_report(const AppContext& context, bool fix,
                                           const ProgressFn& progress) const override;
    Result<SaveLogsOutcome> save_logs_zip(const AppContext& context, const std::optional<std::filesystem::path>& folder,
                                          const ProgressFn& progress) const override;
    Result<Json> app_info_report(const AppContext& context) const override;
    Result<Json> choose_plutonium_core(const AppContext& context, const OptionalText& folder) const override;
    Result<void> show_in_explorer(const std::string& path, const ShowFileFn& show) const override;
};

}  // namespace zorvane::shell
