/*
 * Fetches one release's record from the edition's file base, holds it to the feed's sha256 and the
 * release checks, and hands back its changelog or a Problem saying why not. Notes that matched a
 * non-empty fingerprint are kept in a map shared by the whole process, guarded by a mutex and
 * keyed by edition, version and fingerprint. release_notes_answer resolves the mod and refuses
 * anything but a built-in mod with a well-formed version. It then looks up the fingerprint,
 * fetches the notes into a fresh row with fill_notes and returns six of that row's fields.
 */
#include "catalog/release_notes.hpp"

#include <map>
#include <mutex>

#include "catalog/library.hpp"
#include "common/app_log.hpp"
#include "common/records_result.hpp"
#include "common/text.hpp"
#include "common/versions.hpp"
#include "modfiles/release_check.hpp"
#include "platform/sha256.hpp"

namespace zorvane {

namespace {

std::mutex notes_mutex;
std::map<std::string, Changelog> notes_cache;

const Problem unreadable{"invalid", "Its notes couldn't be read."};

}  // namespace

NotesResult fetch_release_notes(const AppContext& context, const Edition& edition, const std::string& version,
                                const std::string& expected_sha256) {
    // The fingerprint is part of the key, so a feed that later names another sha256 for the same
    // version misses the cache and downloads again.
    const std::string key = edition.id + ":" + version + ":" + expected_sha256;
    {
        // The lock covers only the lookup and is not held during the download, so two callers may
        // fetch the same record at once; the later insert_or_assign then replaces the earlier.
        std::lock_guard lock(notes_mutex);
        if (auto it = notes_cache.find(key); it != notes_cache.end()) return it->second;
    }
    auto bytes = bounded_get(context, notes_get_texts(), edition.file_base + version + "/release.json");
    if (!bytes) return std::unexpected(bytes.error());
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The hash is taken over the raw bytes before parsing, so any change to the file, even in
    // whitespace, counts as a mismatch.
    if (!expected_sha256.empty() && platform::sha256_hex(text) != expected_sha256) {
        append_log(context,
                   "releases: the record of " + version + " doesn't match the feed's sha256 " + expected_sha256);
        return std::unexpected(
            Problem{"mismatch", "Its notes don't match Zorvane's list of releases, so they aren't shown."});
    }
    auto record = record_from_json(text);
    if (!record) {
        append_log(context, "releases: the record of " + version + " couldn't be read: " + record.error());
        // A record that won't parse and one the release check refuses give the user the same
        // problem; only the log tells them apart.
        return std::unexpected(unreadable);
    }
    if (auto refused = check_release_record(*record, version, edition.slot)) {
        append_log(context, "releases: the record of " + version + ": " + refused->message);
        return std::unexpected(unreadable);
    }
    // With no fingerprint nothing vouches for the record, so it is returned but not kept, and the
    // next call fetches it again.
    if (!expected_sha256.empty()) {
        std::lock_guard lock(notes_mutex);
        notes_cache.insert_or_assign(key, record->changelog);
    }
    // The cache got its own copy above, so moving out of the local record leaves the kept notes
    // whole.
    return std::move(record->changelog);
}

void fill_notes(ReleaseRow& row, const NotesResult& result) {
    if (!result) {
        row.notes_state = "missing";
        row.notes_error = result.error();
        return;
    }
    const Changelog& notes = *result;
    // An empty summary in the notes keeps whatever summary the row already had.
    if (!notes.summary.empty()) row.summary = notes.summary;
    // Each count is its list's size, e.g. three added entries and no fixed ones give added 3,
    // fixed 0.
    row.counts = NoteCounts{notes.added.size(), notes.changed.size(), notes.fixed.size(), notes.known_issues.size()};
    row.notes = notes;
    row.notes_state = "ok";
    // Clears an error left by an earlier fill, so a row filled twice shows only the latest
    // outcome.
    row.notes_error.reset();
}

std::expected<Json, AppError> release_notes_answer(const AppContext& context, const std::optional<std::string>& mod_id,
                                                   const std::string& version) {
    auto target = resolve_mod(context, mod_id);
    if (!target) return std::unexpected(target.error());
    // Only a built-in mod has an edition whose file base holds release records.
    const auto* built_in = std::get_if<BuiltIn>(&*target);
    if (!built_in) {
        return std::unexpected(app_refusal("no_feed", "That mod has no list of releases.",
                                           "Only a mod published by Zorvane has release notes."));
    }
    if (!is_version_number(version)) {
        return std::unexpected(app_refusal("bad_version",
                                           text::shown_text(version) + " is not a version number like 0.1.4.",
                                           "Use a version from the list."));
    }
    const Edition& edition = built_in->context.edition();
    ReleaseRow row;
    row.version = version;
    // Looked up before the download starts, so the two caches' locks are never held together.
    const std::string expected = feed_record_sha256(edition.id, version);
    fill_notes(row, fetch_release_notes(built_in->context, edition, version, expected));

    return record_answer(
        NotesAnswer{row.version, row.notes_state, row.notes, row.counts, row.summary, row.notes_error});
}

void reset_notes_cache_for_tests() {
    std::lock_guard lock(notes_mutex);
    notes_cache.clear();
}

}  // namespace zorvane
