#pragma once
// The app feed: fetched from the maker's file host with no redirect, its signature checked when the
// build has an update key, every field validated, and a signed feed that goes backwards held back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/address.hpp"
#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/records_release.hpp"

namespace zorvane {

inline constexpr std::uint64_t app_feed_limit = 65'536;
inline constexpr std::uint64_t app_feed_signature_limit = 4'096;
inline constexpr std::uint64_t app_file_size_limit = 268'435'456;

struct FetchedFeed {
    Newest newest;
    bool signed_ = false;  // the signature was fetched and checked with the build's key
};

// The body of an update resource, at most `limit` bytes; `what` names it in log lines.
Result<std::string> get_update_resource(const AppContext& context, const std::string& address, std::uint64_t limit,
                                        std::string_view what);
Result<FetchedFeed> fetch_app_feed(const AppContext& context, const std::string& address,
                                   const std::optional<std::string>& update_key);
// None when the entry is usable; else the reason.
std::optional<std::string> validate_app_feed(const Newest& newest, const UpdateOrigin& origin);

// The highest version seen in a signed feed (app-newest.json), when there is a valid one.
std::optional<std::string> read_newest_seen(const Path& app_home);
bool is_held_back(const std::optional<std::string>& saved, bool signed_, std::string_view version);
// Raises the saved version to `version`; never lowers it, never fails.
void save_newest_version(const Path& app_home, const std::string& version);

}  // namespace zorvane
