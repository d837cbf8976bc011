/*
 * Gives each record the program keeps on disk one reader and one writer, each built on the rec
 * helpers: self-update state, the offline-only rules, the busy job, the installed-files record,
 * the moved list, the launch note and the kept file. Readers hand back the record or the reader's
 * error text. Writers hand back the whole text, pretty or compact as that record's file is kept,
 * so a failed write leaves no half-written file behind.
 */
#include "common/records_local.hpp"

namespace zorvane {

// State and the rules are read through rec::from_text; the other whole-document readers here go
// through rec::from_bytes.
std::expected<State, std::string> state_from_json(std::string_view text) { return rec::from_text<State>(text); }
std::expected<std::string, std::string> state_to_json(const State& state) { return rec::to_pretty(state); }

std::expected<NerkRules, std::string> nerk_rules_from_json(std::string_view text) {
    return rec::from_text<NerkRules>(text);
}
// Parses the compiled-in text again on every call and caches nothing; a failure here means the
// built-in text itself does not parse.
std::expected<NerkRules, std::string> builtin_nerk_rules() { return nerk_rules_from_json(embedded::nerk_files_json); }

std::expected<Job, std::string> job_from_json(std::string_view bytes) { return rec::from_bytes<Job>(bytes); }
std::expected<std::string, std::string> job_to_json(const Job& job) { return rec::to_compact(job); }

std::expected<Seen, std::string> seen_from_json(std::string_view bytes) { return rec::from_bytes<Seen>(bytes); }
std::expected<std::string, std::string> seen_to_json(const Seen& seen) { return rec::to_compact(seen); }

std::expected<std::vector<Moved>, std::string> moved_list_from_json(std::string_view bytes) {
    return rec::from_bytes<std::vector<Moved>>(bytes);
}
std::expected<std::string, std::string> moved_list_to_json(const std::vector<Moved>& list) {
    return rec::to_pretty(list);
}

std::expected<LaunchNote, std::string> launch_note_from_json(std::string_view bytes) {
    return rec::from_bytes<LaunchNote>(bytes);
}
std::expected<std::string, std::string> launch_note_to_json(const LaunchNote& note) { return rec::to_pretty(note); }

// Reads only the already parsed "kept" member, so the "from" folder written beside it is never
// read back.
std::expected<std::vector<Kept>, std::string> kept_list_from_value(const Json& kept) {
    return rec::from_value<std::vector<Kept>>(kept);
}

std::expected<std::string, std::string> kept_file_to_json(const std::filesystem::path& from,
                                                          const std::vector<Kept>& kept) {
    // Wraps the folder and list in a KeptFile so "from" comes before "kept" in the written object.
    return rec::to_pretty(KeptFile{from, kept});
}

}  // namespace zorvane
