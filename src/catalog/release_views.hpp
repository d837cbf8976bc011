#pragma once
// The answer of the `releases` command: every listed version of the built-in mod with its relation to the
// installed and the newest version, the problems met on the way and where the facts come from.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/edition.hpp"
#include "catalog/feed_cache.hpp"
#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "common/records_release.hpp"

namespace zorvane {

// The sizes of a release's four note lists, as the list view and the notes answer both show them.
struct NoteCounts {
    std::uint64_t added = 0;
    std::uint64_t changed = 0;
    std::uint64_t fixed = 0;
    std::uint64_t known_issues = 0;

    static constexpr std::string_view record_name = "NoteCounts";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("added", &NoteCounts::added),
            rec::required("changed", &NoteCounts::changed),
            rec::required("fixed", &NoteCounts::fixed),
            rec::required("known_issues", &NoteCounts::known_issues),
        };
    }
};

// One listed version. It leaves the list view with its notes pending; the notes answer fills them in.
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
    std::vector<std::string> media;  // always empty

    static constexpr std::string_view record_name = "ReleaseRow";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("version", &ReleaseRow::version),
            rec::required("published", &ReleaseRow::published),
            rec::required("channel", &ReleaseRow::channel),
            rec::required("state", &ReleaseRow::state),
            rec::required("newest", &ReleaseRow::newest),
            rec::required("installed", &ReleaseRow::installed),
            rec::required("pulled", &ReleaseRow::pulled),
            rec::required("summary", &ReleaseRow::summary),
            rec::required("notes_state", &ReleaseRow::notes_state),
            rec::optional_defaulted("notes", &ReleaseRow::notes),
            rec::required("counts", &ReleaseRow::counts),
            rec::optional_defaulted("notes_error", &ReleaseRow::notes_error),
            rec::optional_defaulted("size", &ReleaseRow::size),
            rec::required("listed_by", &ReleaseRow::listed_by),
            rec::required("record", &ReleaseRow::record),
            rec::required("media", &ReleaseRow::media),
        };
    }
};

// The mod an answer is about.
struct ModRef {
    std::string id;
    std::string name;

    static constexpr std::string_view record_name = "ModRef";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("id", &ModRef::id),
            rec::required("name", &ModRef::name),
        };
    }
};

// What went wrong reading the feed and asking the download link; null where nothing did.
struct ReleaseProblems {
    std::optional<Problem> feed;
    std::optional<Problem> page;

    static constexpr std::string_view record_name = "ReleaseProblems";
    static constexpr auto fields() {
        return std::tuple{
            rec::optional_defaulted("feed", &ReleaseProblems::feed),
            rec::optional_defaulted("page", &ReleaseProblems::page),
        };
    }
};

// The addresses the facts of the list come from.
struct ReleaseSources {
    std::string releases;
    std::optional<std::string> feed_updated;
    std::string notes;
    std::string newest;
    std::string page;

    static constexpr std::string_view record_name = "ReleaseSources";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("releases", &ReleaseSources::releases),
            rec::optional_defaulted("feed_updated", &ReleaseSources::feed_updated),
            rec::required("notes", &ReleaseSources::notes),
            rec::required("newest", &ReleaseSources::newest),
            rec::required("page", &ReleaseSources::page),
        };
    }
};

// The answer for the built-in mod.
struct ReleaseList {
    ModRef mod;
    bool feed = true;
    std::optional<std::string> installed;
    std::optional<std::string> newest;
    std::string newest_from = "none";
    bool update_available = false;
    std::vector<ReleaseRow> releases;
    bool complete = false;
    ReleaseProblems problems;
    ReleaseSources sources;

    static constexpr std::string_view record_name = "ReleaseList";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("mod", &ReleaseList::mod),
            rec::required("feed", &ReleaseList::feed),
            rec::optional_defaulted("installed", &ReleaseList::installed),
            rec::optional_defaulted("newest", &ReleaseList::newest),
            rec::required("newest_from", &ReleaseList::newest_from),
            rec::required("update_available", &ReleaseList::update_available),
            rec::required("releases", &ReleaseList::releases),
            rec::required("complete", &ReleaseList::complete),
            rec::required("problems", &ReleaseList::problems),
            rec::required("sources", &ReleaseList::sources),
        };
    }
};

// The answer for any other library entry, which has no list of releases.
struct NoReleaseList {
    ModRef mod;
    bool feed = false;
    std::optional<std::string> installed;
    std::optional<std::string> newest;  // always null
    std::vector<ReleaseRow> releases;   // always empty
    bool complete = true;
    std::string no_feed = "It wasn't published by Zorvane, so it has no list of releases.";

    static constexpr std::string_view record_name = "NoReleaseList";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("mod", &NoReleaseList::mod),
            rec::required("feed", &NoReleaseList::feed),
            rec::optional_defaulted("installed", &NoReleaseList::installed),
            rec::optional_defaulted("newest", &NoReleaseList::newest),
            rec::required("releases", &NoReleaseList::releases),
            rec::required("complete", &NoReleaseList::complete),
            rec::required("no_feed", &NoReleaseList::no_feed),
        };
    }
};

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
ReleaseList release_list_view(const AppContext& context, const Edition& edition);

std::expected<Json, AppError> releases_answer(const AppContext& context, const std::optional<std::string>& mod_id);

}  // namespace zorvane
