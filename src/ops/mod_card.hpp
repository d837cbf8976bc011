#pragma once
// The mod card: what the page shows for the mod (a state line, a note and the buttons, each with
// its label, why it can't be pressed, its question and hints) decided from a finished status, so
// the page only draws it. Also the sentence that says what is wrong with the mod's files.
#include <string>
#include <string_view>
#include <vector>

#include "common/records_result.hpp"

namespace zorvane {

struct ModCard {
    std::vector<Action> actions;
    std::string state_line;
    std::string note;
};

// Reads only the status; every field but actions, state_line and note must be filled.
ModCard mod_card(const ModStatus& status);

// One sentence: an unfinished placing, else the missing and changed files (by how the check
// compared them), else that the files need a check.
std::string files_phrase(std::string_view mod_name, const FilesCheck& check);

}  // namespace zorvane
