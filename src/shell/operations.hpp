#pragma once
// Every operation the commands call outside this layer, in one table of functions. The table the
// program runs with is wired to the real code where it exists; an operation not built yet answers
// the error "not_available". Tests put fakes in its place.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/json.hpp"
#include "common/address.hpp"
#include "common/app_log.hpp"
#include "common/context.hpp"

namespace zorvane::shell {

template <class T>
using Result = std::expected<T, AppError>;

using ProgressFn = std::function<void(const Progress&)>;
using OpenSiteFn = std::function<void()>;
using OptionalText = std::optional<std::string>;

// What a command's mod id names: the built-in mod (with the context its operation uses), or a
// library entry that another area (or the stand-in file) answers for.
struct ModTarget {
    bool built_in = true;
    AppContext context;  // built-in only
    std::string owner;   // elsewhere only
    std::string id;      // elsewhere only
};

// The two fields of self-update.json that the finish start compares.
struct UpdateState {
    std::string state;
    std::string token;
};

struct Operations {
    // The system opener: hands an address or a folder to the desktop. This layer's own (the link
    // opener); in the table so tests start nothing.
    std::function<std::expected<void, std::string>(const std::string& target)> system_open;

    // Mod catalog and releases.
    std::function<Result<ModTarget>(const AppContext&, const OptionalText& mod_id)> resolve_mod;
    std::function<Result<Json>(const std::string& owner, const std::string& verb, const std::string& id, Json args)>
        answer_for_owner;
    // The library as one compact JSON array text.
    std::function<Result<std::string>(const AppContext&)> library_list_json;
    std::function<Result<Json>(const AppContext&, const OptionalText& mod_id)> releases_answer;
    std::function<Result<Json>(const AppContext&, const OptionalText& mod_id, const std::string& version)>
        release_notes_answer;

    // Game client integration and online-play guard.
    std::function<Result<bool>(const AppContext&)> restore_launch_line;
    std::function<Result<bool>(const AppContext&)> bo2_folder_ok;  // plutonium_state's bo2_folder_ok
    std::function<Result<OptionalText>()> first_bo2_folder;
    std::function<Result<void>(const AppContext&)> open_plutonium_launcher;
    std::function<Result<std::uint64_t>(const AppContext&)> set_scripts_aside;
    std::function<Result<std::uint64_t>(const AppContext&)> put_scripts_back;
    std::function<Result<Json>(const std::string& area, const std::string& verb, Json args)> area_call;

    // Mod operations. Each answers its result record already written as JSON.
    std::function<Result<Json>(const AppContext&, bool online)> mod_status;
    std::function<Result<Json>(const AppContext&)> remove_mod;
    std::function<Result<Json>(const AppContext&, std::chrono::seconds wait, const ProgressFn&)> play_mod;
    std::function<Result<Json>(const AppContext&)> stop_waiting;
    std::function<Result<Json>(const AppContext&, const OptionalText& version,
                               const std::vector<std::filesystem::path>& extra_sources, std::chrono::seconds wait,
                               const OpenSiteFn&, const ProgressFn&)>
        install_or_wait;

    // Doctor, support logs and app info.
    std::function<Result<Json>(const AppContext&, bool fix, const ProgressFn&)> run_doctor_report;
    std::function<Result<Json>(const AppContext&, const std::optional<std::filesystem::path>& folder,
                               const ProgressFn&)>
        save_logs_zip;
    std::function<Result<Json>(const AppContext&)> app_info_report;
    std::function<Result<Json>(const AppContext&, const OptionalText& folder)> choose_plutonium_core;
    std::function<Result<void>(const std::string& path)> show_in_explorer;

    // Self-update.
    std::function<std::optional<UpdateState>(const AppContext&)> read_update_state;
    std::function<Result<Json>(const AppContext&)> app_started_report;
    std::function<Result<Json>(const AppContext&)> app_version_report;
    std::function<Result<Json>(const AppContext&, const ProgressFn&)> run_app_update;
};

// The error of an operation that this copy of the program doesn't have yet; what names it, capitalised
// ("Listing the mods").
AppError not_available(const std::string& what);

// Every operation answering not_available (read_update_state answering none), the system opener
// excepted: the real link opener.
Operations unavailable_operations();

// The table the program runs with: the real code wired in where it exists.
Operations default_operations();

}  // namespace zorvane::shell
