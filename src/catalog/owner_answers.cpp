/*
 * Answers a command for a library entry the core doesn't own: an area's entry goes to the router,
 * and a "standin" entry is answered from the "answers" object in its file, keyed by the verb.
 */
#include "catalog/owner_answers.hpp"

#include "catalog/library.hpp"

namespace zorvane {

std::expected<Json, AppError> answer_for_owner(const std::string& owner, const std::string& verb, const std::string& id,
                                               Json args, const AreaRouter& route_to_area) {
    // A non-object args becomes an empty object so "mod" can be set; any "mod" the caller passed
    // is overwritten with the id.
    if (!args.is_object()) args = Json::object();
    args["mod"] = id;
    if (owner != "standin") return route_to_area(owner, verb, std::move(args));
    if (auto doc = read_standin_file()) {
        auto answers = doc->find("answers");
        if (answers != doc->end() && answers->is_object()) {
            auto answer = answers->find(verb);
            // The stored answer is returned as-is, whatever JSON type it holds.
            if (answer != answers->end()) return *answer;
        }
    }
    return std::unexpected(app_refusal("not_supported", "The stand-in entry has no answer for \"" + verb + "\".",
                                       "Add one under answers in its file."));
}

}  // namespace zorvane
