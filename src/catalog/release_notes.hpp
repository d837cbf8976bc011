#pragma once
// The notes of one release, read from its release record, compared with the feed's fingerprint and kept for
// the life of the process once they matched it.
#include <expected>
#include <optional>
#include <string>

#include "common/edition.hpp"
#include "catalog/feed_cache.hpp"
#include "catalog/release_views.hpp"
#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_release.hpp"

namespace zorvane {

using NotesResult = std::expected<Changelog, Problem>;

// expected_sha256 may be empty: then nothing is compared and nothing is kept.
NotesResult fetch_release_notes(const AppContext& context, const Edition& edition, const std::string& version,
                                const std::string& expected_sha256);

void fill_notes(ReleaseRow& row, const NotesResult& result);

std::expected<Json, AppError> release_notes_answer(const AppContext& context, const std::optional<std::string>& mod_id,
                                                   const std::string& version);

// Forgets every kept note, so each test starts as a fresh process does.
void reset_notes_cache_for_tests();

}  // namespace zorvane
