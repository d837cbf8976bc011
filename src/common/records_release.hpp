#pragma once
// The documents fetched from the maker's file host: the release feed (Feed), one release's
// release.json (Record) and the app feed (AppFeed). The readers check the form only; what the
// values must be is judged by the code that fetched them.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json.hpp"
#include "common/record.hpp"

namespace zorvane {

// ---- release.json ----

struct Changelog {
    std::string summary;
    std::vector<std::string> added;
    std::vector<std::string> changed;
    std::vector<std::string> fixed;
    std::vector<std::string> known_issues;

    bool operator==(const Changelog&) const = default;

    static constexpr std::string_view record_name = "Changelog";
    static constexpr auto fields() {
        return std::tuple{
            rec::defaulted("summary", &Changelog::summary),           rec::defaulted("added", &Changelog::added),
            rec::defaulted("changed", &Changelog::changed),           rec::defaulted("fixed", &Changelog::fixed),
            rec::defaulted("known_issues", &Changelog::known_issues),
        };
    }
};

struct FileEntry {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
    std::optional<std::string> url;  // absent: the file is read out of the release zip

    bool operator==(const FileEntry&) const = default;

    static constexpr std::string_view record_name = "FileEntry";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("path", &FileEntry::path),
            rec::required("size", &FileEntry::size),
            rec::required("sha256", &FileEntry::sha256),
            rec::optional_defaulted("url", &FileEntry::url),
        };
    }
};

struct ZipInfo {
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(const ZipInfo&) const = default;

    static constexpr std::string_view record_name = "ZipInfo";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("url", &ZipInfo::url),
            rec::required("size", &ZipInfo::size),
            rec::required("sha256", &ZipInfo::sha256),
        };
    }
};

struct Record {
    std::string schema;
    std::string id;
    std::string name;
    std::string version;
    std::string slot;
    std::string fs_game;
    std::string published;
    std::vector<FileEntry> files;
    std::uint64_t total_size = 0;
    ZipInfo zip;
    Changelog changelog;

    bool operator==(const Record&) const = default;

    static constexpr std::string_view record_name = "Record";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("schema", &Record::schema),
            rec::required("id", &Record::id),
            rec::defaulted("name", &Record::name),
            rec::required("version", &Record::version),
            rec::required("slot", &Record::slot),
            rec::required("fs_game", &Record::fs_game),
            rec::defaulted("published", &Record::published),
            rec::required("files", &Record::files),
            rec::defaulted("total_size", &Record::total_size),
            rec::required("zip", &Record::zip),
            rec::defaulted("changelog", &Record::changelog),
        };
    }
};

// ---- the release feed, /feed/v1.json ----

struct FeedRelease {
    std::string id;
    std::string version;
    std::string channel;
    std::string published;
    std::string summary;
    std::string slot;
    std::string record_sha256;
    std::uint64_t zip_size = 0;
    // Held as given; present and not false means the release was taken back.
    std::optional<Json> pulled;

    bool operator==(const FeedRelease&) const = default;

    static constexpr std::string_view record_name = "FeedRelease";
    static constexpr auto fields() {
        return std::tuple{
            rec::defaulted("id", &FeedRelease::id),
            rec::defaulted("version", &FeedRelease::version),
            rec::defaulted("channel", &FeedRelease::channel),
            rec::defaulted("published", &FeedRelease::published),
            rec::defaulted("summary", &FeedRelease::summary),
            rec::defaulted("slot", &FeedRelease::slot),
            rec::defaulted("record_sha256", &FeedRelease::record_sha256),
            rec::defaulted("zip_size", &FeedRelease::zip_size),
            rec::optional_defaulted("pulled", &FeedRelease::pulled),
        };
    }
};

struct FeedMod {
    std::map<std::string, std::string> latest;  // channel -> version
    std::vector<FeedRelease> releases;

    bool operator==(const FeedMod&) const = default;

    static constexpr std::string_view record_name = "FeedMod";
    static constexpr auto fields() {
        return std::tuple{
            rec::defaulted("latest", &FeedMod::latest),
            rec::defaulted("releases", &FeedMod::releases),
        };
    }
};

struct Feed {
    std::string schema;
    std::string updated;
    std::map<std::string, FeedMod> mods;  // mod id -> its releases

    bool operator==(const Feed&) const = default;

    static constexpr std::string_view record_name = "Feed";
    static constexpr auto fields() {
        return std::tuple{
            rec::defaulted("schema", &Feed::schema),
            rec::defaulted("updated", &Feed::updated),
            rec::defaulted("mods", &Feed::mods),
        };
    }
};

// ---- the app feed, /app/v1.json ----

struct AppFile {
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(const AppFile&) const = default;

    static constexpr std::string_view record_name = "AppFile";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("url", &AppFile::url),
            rec::required("size", &AppFile::size),
            rec::required("sha256", &AppFile::sha256),
        };
    }
};

struct Newest {
    std::string version;
    std::string edition;
    std::string date;
    std::string summary;
    std::vector<std::string> changes;
    std::map<std::string, AppFile> files;  // system name ("windows-x86_64") -> file, ascending by bytes

    bool operator==(const Newest&) const = default;

    static constexpr std::string_view record_name = "Newest";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("version", &Newest::version),  rec::defaulted("edition", &Newest::edition),
            rec::defaulted("date", &Newest::date),       rec::defaulted("summary", &Newest::summary),
            rec::defaulted("changes", &Newest::changes), rec::defaulted("files", &Newest::files),
        };
    }
};

struct AppFeed {
    std::string schema;
    // Null or a missing key: none; in the array form the element itself must be there.
    std::optional<Newest> newest;

    bool operator==(const AppFeed&) const = default;

    static constexpr std::string_view record_name = "AppFeed";
    static constexpr auto fields() {
        return std::tuple{
            rec::defaulted("schema", &AppFeed::schema),
            rec::optional("newest", &AppFeed::newest),
        };
    }
};

// Whole-document readers; the error is the reader's text.
std::expected<AppFeed, std::string> app_feed_from_json(std::string_view bytes);
std::expected<Feed, std::string> feed_from_json(std::string_view bytes);
std::expected<Record, std::string> record_from_json(std::string_view bytes);

// The release notes as the page gets them: all five members, always, in field order.
Json changelog_to_json(const Changelog& changelog);
// An app file written back into an answer: url, size, sha256.
Json app_file_to_json(const AppFile& file);

// A release is taken back when `pulled` is present and is not the boolean false.
bool is_pulled(const FeedRelease& release);

}  // namespace zorvane
