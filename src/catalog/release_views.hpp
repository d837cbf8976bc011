#pragma once
// The answer of the `releases` command: every listed version of the built-in mod with its relation to the
// installed and the newest version, the problems met on the way and where the facts come from.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/edition.hpp"
#include "catalog/feed_cache.hpp"
#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_release.hpp"

namespace zorvane {

struct NoteCounts {
    std::uint64_t added = 0;
    std::uint64_t changed = 0;
    std::uint64_t fixed = 0;
    std::uint64_t known_issues = 0;
};

// {"added", "changed", "fixed", "known_issues"}, as the list view and the notes answer both show it.
Json note_counts_to_json(const NoteCounts& counts);

struct ReleaseRow {
    std::string version;
    std::string published;
    std::string channel;
    std::string state;
    bool newest = false;
    bool installed = false;
    bool pulled = false;
    std::string summary;
    std::string notes_state = "pending";
    std::optional<Changelog> notes;
    NoteCounts counts;
    std::optional<Problem> notes_error;
    std::optional<std::uint64_t> size;
    std::string listed_by;
    std::string record;
};
Json release_row_to_json(const ReleaseRow& row);

// A feed release with why it is listed: "feed", "page" or "installed".
struct ListedRelease {
    FeedRelease release;
    std::string listed_by;
};

// The mod's feed releases that are version numbers for this mod folder (or name none), in feed order.
std::vector<ListedRelease> listed_feed_releases(const std::vector<FeedRelease>& releases, const std::string& slot);

std::vector<ReleaseRow> release_rows(const std::vector<ListedRelease>& listed, const std::optional<std::string>& newest,
                                     const std::optional<std::string>& installed, const Edition& edition);

// Never fails: trouble with the network or the feed goes into "problems".
Json release_list_view(const AppContext& context, const Edition& edition);

std::expected<Json, AppError> releases_answer(const AppContext& context, const std::optional<std::string>& mod_id);

}  // namespace zorvane
