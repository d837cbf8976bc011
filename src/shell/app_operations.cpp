#include "shell/app_operations.hpp"

#include "catalog/owner_answers.hpp"
#include "catalog/release_notes.hpp"
#include "catalog/release_views.hpp"

namespace zorvane::shell {

Result<ModTarget> AppOperations::resolve_mod(const AppContext& context, const OptionalText& mod_id) const {
    return zorvane::resolve_mod(context, mod_id);
}

Result<Json> AppOperations::answer_for_owner(const std::string& owner, const std::string& verb, const std::string& id,
                                             Json args) const {
    return zorvane::answer_for_owner(owner, verb, id, std::move(args));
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

}  // namespace zorvane::shell
