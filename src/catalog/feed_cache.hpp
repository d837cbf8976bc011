#pragma once
// The maker's release feed: its address, the size-capped download that also serves release notes, the
// reading of the feed and the process-wide copy of the last feed accepted.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/context.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "common/records_release.hpp"

namespace zorvane {

// A failed download or reading, as a value for the answers.
struct Problem {
    std::string code;
    std::string message;
    bool operator==(const Problem&) const = default;

    static constexpr std::string_view record_name = "Problem";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("code", &Problem::code),
            rec::required("message", &Problem::message),
        };
    }
};

// How one download words its failures for what it reads.
struct GetTexts {
    std::string label;
    std::string not_found;
    std::string cut_short;
    std::string too_big;
};
const GetTexts& feed_get_texts();
const GetTexts& notes_get_texts();

inline constexpr std::uint64_t bounded_get_cap = 1'048'576;

// ZORVANE_FEED_URL when it names a server on this machine ("http://127.0.0.1:..."), else the maker's feed.
std::string feed_address();

// The body, at most bounded_get_cap bytes, or a Problem. Failures are logged to the context's app log.
std::expected<std::vector<std::uint8_t>, Problem> bounded_get(const AppContext& context, const GetTexts& texts,
                                                              const std::string& address);

// Reads and checks the feed; an accepted feed replaces the process-wide copy.
std::expected<Feed, Problem> fetch_feed(const AppContext& context);

// The record fingerprint the last accepted feed gives that version of that mod; empty when none.
std::string feed_record_sha256(const std::string& mod_id, const std::string& version);

// Forgets the accepted feed, so each test starts as a fresh process does.
void reset_feed_cache_for_tests();

}  // namespace zorvane
