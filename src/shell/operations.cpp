#include "shell/operations.hpp"

#include "shell/link_opener.hpp"

#include "catalog/library.hpp"
#include "catalog/owner_answers.hpp"
#include "catalog/release_notes.hpp"
#include "catalog/release_views.hpp"

namespace zorvane::shell {

AppError not_available(const std::string& what) {
    return AppError{"not_available", what + " isn't available yet in this version of the app.",
                    "Get the newest app.", true, nullptr};
}

Operations unavailable_operations() {
    Operations ops;
    ops.system_open = system_open;

    ops.resolve_mod = [](const AppContext&, const OptionalText&) -> Result<ModTarget> {
        return std::unexpected(not_available("Looking up mods"));
    };
    ops.answer_for_owner = [](const std::string&, const std::string&, const std::string&, Json) -> Result<Json> {
        return std::unexpected(not_available("Looking up mods"));
    };
    ops.library_list_json = [](const AppContext&) -> Result<std::string> {
        return std::unexpected(not_available("Listing the mods"));
    };
    ops.releases_answer = [](const AppContext&, const OptionalText&) -> Result<Json> {
        return std::unexpected(not_available("Listing releases"));
    };
    ops.release_notes_answer = [](const AppContext&, const OptionalText&, const std::string&) -> Result<Json> {
        return std::unexpected(not_available("Showing release notes"));
    };

    ops.restore_launch_line = [](const AppContext&) -> Result<bool> {
        return std::unexpected(not_available("Putting back Plutonium's launch line"));
    };
    ops.bo2_folder_ok = [](const AppContext&) -> Result<bool> {
        return std::unexpected(not_available("Opening Plutonium"));
    };
    ops.first_bo2_folder = []() -> Result<OptionalText> { return std::unexpected(not_available("Finding Black Ops II")); };
    ops.open_plutonium_launcher = [](const AppContext&) -> Result<void> {
        return std::unexpected(not_available("Opening Plutonium"));
    };
    ops.set_scripts_aside = [](const AppContext&) -> Result<std::uint64_t> {
        return std::unexpected(not_available("Setting scripts aside"));
    };
    ops.put_scripts_back = [](const AppContext&) -> Result<std::uint64_t> {
        return std::unexpected(not_available("Putting scripts back"));
    };
    ops.area_call = [](const std::string&, const std::string&, Json) -> Result<Json> {
        return std::unexpected(not_available("The online-play guard"));
    };

    ops.mod_status = [](const AppContext&, bool) -> Result<Json> {
        return std::unexpected(not_available("The mod's status"));
    };
    ops.remove_mod = [](const AppContext&) -> Result<Json> { return std::unexpected(not_available("Removing mods")); };
    ops.play_mod = [](const AppContext&, std::chrono::seconds, const ProgressFn&) -> Result<Json> {
        return std::unexpected(not_available("Play"));
    };
    ops.stop_waiting = [](const AppContext&) -> Result<Json> { return std::unexpected(not_available("Stop waiting")); };
    ops.install_or_wait = [](const AppContext&, const OptionalText&, const std::vector<std::filesystem::path>&,
                             std::chrono::seconds, const OpenSiteFn&, const ProgressFn&) -> Result<Json> {
        return std::unexpected(not_available("Installing mods"));
    };

    ops.run_doctor_report = [](const AppContext&, bool, const ProgressFn&) -> Result<Json> {
        return std::unexpected(not_available("Checking your setup"));
    };
    ops.save_logs_zip = [](const AppContext&, const std::optional<std::filesystem::path>&,
                           const ProgressFn&) -> Result<Json> {
        return std::unexpected(not_available("Saving the support logs"));
    };
    ops.app_info_report = [](const AppContext&) -> Result<Json> {
        return std::unexpected(not_available("The app's information"));
    };
    ops.choose_plutonium_core = [](const AppContext&, const OptionalText&) -> Result<Json> {
        return std::unexpected(not_available("Choosing the Plutonium folder"));
    };
    ops.show_in_explorer = [](const std::string&) -> Result<void> {
        return std::unexpected(not_available("Showing files"));
    };

    ops.read_update_state = [](const AppContext&) -> std::optional<UpdateState> { return std::nullopt; };
    ops.app_started_report = [](const AppContext&) -> Result<Json> {
        return std::unexpected(not_available("The start report"));
    };
    ops.app_version_report = [](const AppContext&) -> Result<Json> {
        return std::unexpected(not_available("Looking for a newer app"));
    };
    ops.run_app_update = [](const AppContext&, const ProgressFn&) -> Result<Json> {
        return std::unexpected(not_available("Updating the app"));
    };
    return ops;
}

Operations default_operations() {
    Operations ops = unavailable_operations();

    ops.resolve_mod = [](const AppContext& context, const OptionalText& mod_id) -> Result<ModTarget> {
        auto target = zorvane::resolve_mod(context, mod_id);
        if (!target) return std::unexpected(target.error());
        if (const auto* built_in = std::get_if<zorvane::BuiltIn>(&*target))
            return ModTarget{true, built_in->context, "", ""};
        const auto& elsewhere = std::get<zorvane::Elsewhere>(*target);
        return ModTarget{false, context, elsewhere.owner, elsewhere.id};
    };
    ops.answer_for_owner = [](const std::string& owner, const std::string& verb, const std::string& id, Json args) {
        return zorvane::answer_for_owner(owner, verb, id, std::move(args));
    };
    ops.library_list_json = [](const AppContext& context) -> Result<std::string> {
        auto text = entry_list_to_json(library_entries(context));
        if (!text) return std::unexpected(AppError{"json", text.error(), "", false, nullptr});
        return *text;
    };
    ops.releases_answer = [](const AppContext& context, const OptionalText& mod_id) {
        return zorvane::releases_answer(context, mod_id);
    };
    ops.release_notes_answer = [](const AppContext& context, const OptionalText& mod_id, const std::string& version) {
        return zorvane::release_notes_answer(context, mod_id, version);
    };
    return ops;
}

}  // namespace zorvane::shell
