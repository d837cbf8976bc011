/*
 * Turns the command result records into JSON answers, and reads and writes library entries. The
 * *_to_json writers pass the rec writer's error on as plain text. The to_json_answer overloads
 * send each record through record_answer instead, which turns that same error into the "json"
 * AppError. The library list is assembled by hand from each entry's compact text rather than
 * written as one value.
 */
#include "common/records_result.hpp"

namespace zorvane {

std::expected<Json, std::string> status_result_to_json(const ModStatus& status) { return rec::to_value(status); }
std::expected<Json, std::string> install_result_to_json(const InstallOutcome& outcome) {
    return rec::to_value(outcome);
}
std::expected<Json, std::string> remove_result_to_json(const RemoveOutcome& outcome) { return rec::to_value(outcome); }
std::expected<Json, std::string> launch_result_to_json(const PlayOutcome& outcome) { return rec::to_value(outcome); }
std::expected<Json, std::string> stop_launch_result_to_json(const StopOutcome& outcome) {
    return rec::to_value(outcome);
}
std::expected<Json, std::string> doctor_report_to_json(const DoctorReport& report) { return rec::to_value(report); }
std::expected<Json, std::string> save_logs_result_to_json(const SaveLogsOutcome& outcome) {
    return rec::to_value(outcome);
}

// There is one overload per answer record. Each takes its record by value and passes it to
// record_answer, which only reads it.
std::expected<Json, AppError> to_json_answer(ModStatus record) { return record_answer(record); }
std::expected<Json, AppError> to_json_answer(InstallOutcome record) { return record_answer(record); }
std::expected<Json, AppError> to_json_answer(RemoveOutcome record) { return record_answer(record); }
std::expected<Json, AppError> to_json_answer(PlayOutcome record) { return record_answer(record); }
std::expected<Json, AppError> to_json_answer(StopOutcome record) { return record_answer(record); }
std::expected<Json, AppError> to_json_answer(DoctorReport record) { return record_answer(record); }
std::expected<Json, AppError> to_json_answer(SaveLogsOutcome record) { return record_answer(record); }

std::expected<std::string, std::string> entry_to_json(const Entry& entry) { return rec::to_compact(entry); }

// Joins the entries' compact texts inside brackets: no entries gives "[]", and two give "[a,b]".
// The first entry that cannot be written ends the call with its error, and no partial list is
// returned.
std::expected<std::string, std::string> entry_list_to_json(const std::vector<Entry>& entries) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto text = entry_to_json(entries[i]);
        if (!text) return std::unexpected(std::move(text.error()));
        // A comma goes only before the second and later items, so the text never ends with ",]".
        if (i > 0) out += ',';
        out += *text;
    }
    out += ']';
    return out;
}

std::expected<Entry, std::string> entry_from_value(const Json& value) { return rec::from_value<Entry>(value); }

}  // namespace zorvane
