/*
 * Turns a KeepJob, finished or stopped midway, into words: the batch's list and log lines, a
 * sentence for a successful answer, and an addition to an error. Both text functions add nothing
 * when the job made no batch folder, so operations that moved nothing read as before.
 */
#include "ops/keep_report.hpp"

#include "common/app_log.hpp"
#include "common/file_utils.hpp"
#include "common/text.hpp"
#include "ops/mod_names.hpp"

namespace zorvane {

void finish_keep_job(const AppContext& ctx, const KeepJob& job) {
    // A list that can't be written is only logged, so the operation's answer doesn't change.
    if (auto written = write_kept_list(job); !written) {
        append_log(ctx, "keep: the list wasn't written (" + written.error().message + ")");
    }
    for (const auto& item : job.items) {
        append_log(ctx, "keep: " + item.from + " -> " + item.to + " (" + item.why + ", " + std::to_string(item.bytes) +
                            " bytes)");
    }
}

std::string kept_files_sentence(const AppContext& ctx, const KeepJob& job) {
    if (!job.batch_folder) return {};
    // Only exactly one item takes the singular.
    const bool one = job.items.size() == 1;
    return " " + kept_display_names(kept_item_paths(job.items)) + (one ? " was" : " were") + " moved out of " +
           mod_short_name(ctx.edition()) + "'s folder into Your files (" + os_text_lossy(*job.batch_folder) +
           "), so the game doesn't load " + (one ? "it" : "them") + "; nothing of yours was deleted.";
}

AppError note_kept_in_error(AppError error, const KeepJob& job) {
    // The error is passed on unchanged unless the job made a batch folder and moved something.
    if (!job.batch_folder || job.items.empty()) return error;
    std::string message = error.message;
    // Trailing whitespace is trimmed so the addition follows directly. A message of only
    // whitespace becomes empty, because npos + 1 wraps to 0.
    message.erase(message.find_last_not_of(" \t\r\n\v\f") + 1);
    // When the message already says nothing was deleted, in any ASCII case, the addition ends with
    // only a full stop so the reassurance isn't repeated.
    const std::string end = text::ascii_lower(message).find("nothing of yours was deleted") != std::string::npos
                                ? "."
                                : "; nothing of yours was deleted.";
    error.message = message + " Before it stopped, it had moved " + kept_display_names(kept_item_labels(job.items)) +
                    " into Your files (" + os_text_lossy(*job.batch_folder) + ")" + end;
    return error;
}

}  // namespace zorvane
