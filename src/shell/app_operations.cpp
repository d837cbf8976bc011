#include "shell/app_operations.hpp"

#include "catalog/owner_answers.hpp"
#include "catalog/release_notes.hpp"
#include "catalog/release_views.hpp"
#include "game/guard_calls.hpp"
#include "game/launch_line.hpp"
#include "game/open_plutonium.hpp"
#include "game/scripts_aside.hpp"

namespace zorvane::shell {

Result<ModTarget> AppOperations::resolve_mod(const AppContext& context, const OptionalText& mod_id) const {
    return zorvane::resolve_mod(context, mod_id);
}

Result<Json> AppOperations::answer_for_owner(const std::string& owner, const std::string& verb, const std::string& id,
                                             Json args) const {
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

}  // namespace zorvane::shell
