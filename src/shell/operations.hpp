#pragma once
// Every operation the commands call outside this layer, as one interface with no defaults, so an
// implementation that misses one doesn't compile. AppOperations (app_operations.hpp) is the one real
// implementation; the tests' scripted fake answers "not_available" for what a test leaves unset.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/library.hpp"
#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_result.hpp"
#include "game/bo2_search.hpp"

namespace zorvane::shell {

using zorvane::Result;

using OpenSiteFn = std::function<void()>;
using OptionalText = std::optional<std::string>;
// The desktop's file manager showing one file selected (the shell's); an error text on failure.
using ClipboardFn = zorvane::ClipboardFn;
using ShowFileFn = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// The two fields of self-update.json that the finish start compares.
struct UpdateState {
    std::string state;
    std::string token;
};

class Operations {
public:
    virtual ~Operations() = default;

    // The system opener: hands an address or a folder to the desktop. The shell's own link opener,
    // here so tests start nothing.
    virtual std::expected<void, std::string> system_open(const std::string& target) const = 0;

    // Mod catalog and releases.
    virtual Result<ModTarget> resolve_mod(const AppContext& context, const OptionalText& mod_id) const = 0;
    virtual Result<Json> answer_for_owner(const std::string& owner, const std::string& verb, const std::string& id,
                                          Json args) const = 0;
    virtual Result<std::vector<Entry>> library_entries(const AppContext& context) const = 0;
    virtual Result<Json> releases_answer(const AppContext& context, const OptionalText& mod_id) const = 0;
    virtual Result<Json> release_notes_answer(const AppContext& context, const OptionalText& mod_id,
                                              const std::string& version) const = 0;

    // Game client integration and online-play guard.
    virtual Result<bool> restore_launch_line(const AppContext& context) const = 0;
    // Starts Plutonium's launcher, first putting the Black Ops II folder the search finds on the
    // clipboard when Plutonium's settings lack one; answers the sentence about that copy, if any.
    virtual Result<OptionalText> open_plutonium(const AppContext& context, const ClipboardFn& clipboard) const = 0;
    virtual Result<std::uint64_t> set_scripts_aside(const AppContext& context) const = 0;
    virtual Result<std::uint64_t> put_scripts_back(const AppContext& context) const = 0;
    virtual Result<Json> area_call(const std::string& area, const std::string& verb, Json args) const = 0;

    // Mod operations.
    virtual Result<ModStatus> mod_status(const AppContext& context, bool online) const = 0;
    virtual Result<RemoveOutcome> remove_mod(const AppContext& context) const = 0;
    virtual Result<PlayOutcome> play_mod(const AppContext& context, std::chrono::seconds wait,
                                         const ProgressFn& progress) const = 0;
    virtual Result<StopOutcome> stop_waiting(const AppContext& context) const = 0;
    virtual Result<InstallOutcome> install_or_wait(const AppContext& context, const OptionalText& version,
                                                   const std::vector<std::filesystem::path>& extra_sources,
                                                   std::chrono::seconds wait, const OpenSiteFn& open_site,
                                                   const ProgressFn& progress) const = 0;

    // Doctor, support logs and app info.
    virtual Result<DoctorReport> run_doctor_report(const AppContext& context, bool fix,
                                                   const ProgressFn& progress) const = 0;
    virtual Result<SaveLogsOutcome> save_logs_zip(const AppContext& context,
                                                  const std::optional<std::filesystem::path>& folder,
                                                  const ProgressFn& progress) const = 0;
    virtual Result<Json> app_info_report(const AppContext& context) const = 0;
    virtual Result<Json> choose_plutonium_core(const AppContext& context, const OptionalText& folder) const = 0;
    virtual Result<void> show_in_explorer(const std::string& path, const ShowFileFn& show) const = 0;

    // Self-update.
    virtual std::optional<UpdateState> read_update_state(const AppContext& context) const = 0;
    virtual Result<Json> app_started_report(const AppContext& context) const = 0;
    virtual Result<Json> app_version_report(const AppContext& context) const = 0;
    virtual Result<Json> run_app_update(const AppContext& context, const ProgressFn& progress) const = 0;
};

}  // namespace zorvane::shell
