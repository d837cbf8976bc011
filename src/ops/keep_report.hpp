#pragma once
// How an operation that moved the player's files into "Your files" reports it: the batch's list
// and log lines, the sentence for the answer, and the addition to an error that stopped it midway.
#include <string>

#include "common/app_error.hpp"
#include "common/context.hpp"
#include "modfiles/your_files.hpp"

namespace zorvane {

// Writes the batch's kept.json (a failure is only logged) and logs one line per kept item.
void finish_keep_job(const AppContext& ctx, const KeepJob& job);

// " {names} was/were moved out of {short}'s folder into Your files (...), ..."; empty when the job
// made no batch folder. Starts with a space, to follow a sentence directly.
std::string kept_files_sentence(const AppContext& ctx, const KeepJob& job);

// The error with what the job had moved before it stopped added to its message (when anything).
AppError note_kept_in_error(AppError error, const KeepJob& job);

}  // namespace zorvane
