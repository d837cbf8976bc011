#pragma once
// The notes of one release, read from its release record, compared with the feed's fingerprint and kept for
// the life of the process once they matched it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/edition.hpp"
#include "catalog/feed_cache.hpp"
#include "catalog/release_views.hpp"
#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "common/records_release.hpp"

namespace zorvane {

using NotesResult = std::expected<Changelog, Problem>;

// The answer of `release_notes`: six fields of the version's row once its notes are filled in.
struct NotesAnswer {
    std::string version;
    std::string notes_state;
    std::optional<Changelog> notes;
    NoteCounts counts;
    std::string summary;
    std::optional<Problem> notes_error;

    static constexpr std::string_view record_name = "NotesAnswer";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("version", &NotesAnswer::version),
            rec::required("notes_state", &NotesAnswer::notes_state),
            rec::optional_defaulted("notes", &NotesAnswer::notes),
            rec::required("counts", &NotesAnswer::counts),
            rec::required("summary", &NotesAnswer::summary),
            rec::optional_defaulted("notes_error", &NotesAnswer::notes_error),
        };
    }
};

// expected_sha256 may be empty: then nothing is compared and nothing is kept.
NotesResult fetch_release_notes(const AppContext& context, const Edition& edition, const std::string& version,
                                const std::string& expected_sha256);

void fill_notes(ReleaseRow& row, const NotesResult& result);

std::expected<Json, AppError> release_notes_answer(const AppContext& context, const std::optional<std::string>& mod_id,
                                                   const std::string& version);

// Forgets every kept note, so each test starts as a fresh process does.
void reset_notes_cache_for_tests();

}  // namespace zorvane
