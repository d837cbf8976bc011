/*
 * Implements Operations for tests with a std::function hook for each operation it overrides. When
 * a hook is set, its override forwards the arguments to it. When a hook is unset, the operation
 * answers the not_available error naming it, with two exceptions: read_update_state answers
 * nullopt, and system_open's hook starts as a lambda that succeeds without opening anything. A
 * test assigns only the hooks its case needs and hands the object to the code under test.
 */
#pragma once
// Operations for the command layer's tests: each one a hook a test may set; a hook left empty
// answers the error "not_available", and the system opener starts nothing.
#include <functional>
#include <string>

#include "shell/operations.hpp"

namespace zorvane::shell::testing {

// The error of an operation a test didn't script; what names it, capitalised ("Listing the mods").
inline AppError not_available(const std::string& what) {
    // The message joins what with a fixed sentence, and the code is "not_available". For what =
    // "Listing the mods" the message is "Listing the mods isn't available yet in this version of
    // the app.".
    return AppError{"not_available", what + " isn't available yet in this version of the app.", "Get the newest app.",
                    true, nullptr};
}

// Copying the object copies every hook, along with whatever each lambda captured by value;
// anything captured by reference stays shared with the original.
class ScriptedOperations : public Operations {
public:
    // R is the answer type and A the parameter types. So Hook<Result<bool>, const AppContext&>
    // holds any callable that takes an AppContext and answers Result<bool>.
    template <class R, class... A>
    using Hook = std::function<R(A...)>;

    // Unlike the other hooks, this one starts set. system_open calls it without checking, so a
    // test that replaces it must give it a callable.
    Hook<std::expected<void, std::string>, const std::string&> on_system_open = [](const std::string&) {
        return std::expected<void, std::string>{};
    };
    // This hook and the ones below start empty, and each matching override answers not_available
    // until a test assigns one. Each hook takes its operation's parameters in the same order.
    Hook<Result<ModTarget>, const AppContext&, const OptionalText&> on_resolve_mod;
    Hook<Result<Json>, const std::string&, const std::string&, const std::string&, Json> on_answer_for_owner;
    Hook<Result<std::vector<Entry>>, const AppContext&> on_library_entries;
    Hook<Result<Json>, const AppContext&, const OptionalText&> on_releases_answer;
    Hook<Result<Json>, const AppContext&, const OptionalText&, const std::string&> on_release_notes_answer;
    Hook<Result<bool>, const AppContext&> on_restore_launch_line;
    Hook<Result<OptionalText>, const AppContext&, const ClipboardFn&> on_open_plutonium;
    Hook<Result<std::uint64_t>, const AppContext&> on_set_scripts_aside;
    Hook<Result<std::uint64_t>, const AppContext&> on_put_scripts_back;
    Hook<Result<Json>, const std::string&, const std::string&, Json> on_area_call;
    Hook<Result<ModStatus>, const AppContext&, bool> on_mod_status;
    Hook<Result<RemoveOutcome>, const AppContext&> on_remove_mod;
    Hook<Result<PlayOutcome>, const AppContext&, std::chrono::seconds, const ProgressFn&> on_play_mod;
    Hook<Result<StopOutcome>, const AppContext&> on_stop_waiting;
    Hook<Result<InstallOutcome>, const AppContext&, const OptionalText&, const std::vector<std::filesystem::path>&,
         std::chrono::seconds, const OpenSiteFn&, const ProgressFn&>
        on_install_or_wait;
    Hook<Result<DoctorReport>, const AppContext&, bool, const ProgressFn&> on_run_doctor_report;
    Hook<Result<SaveLogsOutcome>, const AppContext&, const std::optional<std::filesystem::path>&, const ProgressFn&>
        on_save_logs_zip;
    Hook<Result<Json>, const AppContext&> on_app_info_report;
    Hook<Result<Json>, const AppContext&, const OptionalText&> on_choose_plutonium_core;
    Hook<Result<void>, const std::string&, const ShowFileFn&> on_show_in_explorer;
    Hook<std::optional<UpdateState>, const AppContext&> on_read_update_state;
    Hook<Result<Json>, const AppContext&> on_app_started_report;
    Hook<Result<Json>, const AppContext&> on_app_version_report;
    Hook<Result<Json>, const AppContext&, const ProgressFn&> on_run_app_update;

    std::expected<void, std::string> system_open(const std::string& target) const override {
        return on_system_open(target);
    }
    // With no update planned, as on a first start.
    std::optional<UpdateState> read_update_state(const AppContext& c) const override {
        return on_read_update_state ? on_read_update_state(c) : std::nullopt;
    }
// Defines one override, "ret name params const override". It calls on_##name with args when that
// hook is set and otherwise returns std::unexpected(not_available(what)). params and args are
// written in parentheses so their commas stay inside one macro argument. args must name the
// parameters in order and move any Json taken by value.
#define ZV_HOOKED(ret, name, what, params, args) \
    ret name params const override { return on_##name ? on_##name args : std::unexpected(not_available(what)); }
    // resolve_mod and answer_for_owner share the text "Looking up mods", so their not_available
    // errors can't be told apart by message.
    ZV_HOOKED(Result<ModTarget>, resolve_mod, "Looking up mods", (const AppContext& c, const OptionalText& id), (c, id))
    ZV_HOOKED(Result<Json>, answer_for_owner, "Looking up mods",
              (const std::string& o, const std::string& v, const std::string& id, Json a), (o, v, id, std::move(a)))
    ZV_HOOKED(Result<std::vector<Entry>>, library_entries, "Listing the mods", (const AppContext& c), (c))
    ZV_HOOKED(Result<Json>, releases_answer, "Listing releases", (const AppContext& c, const OptionalText& id), (c, id))
    ZV_HOOKED(Result<Json>, release_notes_answer, "Showing release notes",
              (const AppContext& c, const OptionalText& id, const std::string& v), (c, id, v))
    ZV_HOOKED(Result<bool>, restore_launch_line, "Putting back Plutonium's launch line", (const AppContext& c), (c))
    ZV_HOOKED(Result<OptionalText>, open_plutonium, "Opening Plutonium", (const AppContext& c, const ClipboardFn& copy),
              (c, copy))
    ZV_HOOKED(Result<std::uint64_t>, set_scripts_aside, "Setting scripts aside", (const AppContext& c), (c))
    ZV_HOOKED(Result<std::uint64_t>, put_scripts_back, "Putting scripts back", (const AppContext& c), (c))
    ZV_HOOKED(Result<Json>, area_call, "The online-play guard", (const std::string& a, const std::string& v, Json j),
              (a, v, std::move(j)))
    ZV_HOOKED(Result<ModStatus>, mod_status, "The mod's status", (const AppContext& c, bool online), (c, online))
    ZV_HOOKED(Result<RemoveOutcome>, remove_mod, "Removing mods", (const AppContext& c), (c))
    ZV_HOOKED(Result<PlayOutcome>, play_mod, "Play", (const AppContext& c, std::chrono::seconds w, const ProgressFn& p),
              (c, w, p))
    ZV_HOOKED(Result<StopOutcome>, stop_waiting, "Stop waiting", (const AppContext& c), (c))
    ZV_HOOKED(Result<InstallOutcome>, install_or_wait, "Installing mods",
              (const AppContext& c, const OptionalText& v, const std::vector<std::filesystem::path>& e,
               std::chrono::seconds w, const OpenSiteFn& s, const ProgressFn& p),
              (c, v, e, w, s, p))
    ZV_HOOKED(Result<DoctorReport>, run_doctor_report, "Checking your setup",
              (const AppContext& c, bool f, const ProgressFn& p), (c, f, p))
    ZV_HOOKED(Result<SaveLogsOutcome>, save_logs_zip, "Saving the support logs",
              (const AppContext& c, const std::optional<std::filesystem::path>& f, const ProgressFn& p), (c, f, p))
    ZV_HOOKED(Result<Json>, app_info_report, "The app's information", (const AppContext& c), (c))
    ZV_HOOKED(Result<Json>, choose_plutonium_core, "Choosing the Plutonium folder",
              (const AppContext& c, const OptionalText& f), (c, f))
    ZV_HOOKED(Result<void>, show_in_explorer, "Showing files", (const std::string& p, const ShowFileFn& s), (p, s))
    ZV_HOOKED(Result<Json>, app_started_report, "The start report", (const AppContext& c), (c))
    ZV_HOOKED(Result<Json>, app_version_report, "Looking for a newer app", (const AppContext& c), (c))
    ZV_HOOKED(Result<Json>, run_app_update, "Updating the app", (const AppContext& c, const ProgressFn& p), (c, p))
#undef ZV_HOOKED
};

}  // namespace zorvane::shell::testing
