#include "catalog/owner_answers.hpp"

#include "catalog/library.hpp"

namespace zorvane {

namespace {

// The refusal of the area router for an area this program doesn't have; it moves to the router
// when the guard's area lands.
AppError no_such_area(const std::string& area) {
    return app_refusal("no_such_area", "There is no area \"" + area + "\".", "Use one of: guard.");
}

}  // namespace

std::expected<Json, AppError> answer_for_owner(const std::string& owner, const std::string& verb, const std::string& id,
                                               Json args) {
    if (!args.is_object()) args = Json::object();
    args["mod"] = id;
    if (owner != "standin") {
        // The router has only the area "guard", which no library entry names as its owner.
        return std::unexpected(no_such_area(owner));
    }
    if (auto doc = read_standin_file()) {
        auto answers = doc->find("answers");
        if (answers != doc->end() && answers->is_object()) {
            auto answer = answers->find(verb);
            if (answer != answers->end()) return *answer;
        }
    }
    return std::unexpected(app_refusal("not_supported", "The stand-in entry has no answer for \"" + verb + "\".",
                                       "Add one under answers in its file."));
}

}  // namespace zorvane
