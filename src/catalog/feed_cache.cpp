/*
 * Downloads the maker's release feed through a size-capped GET, reads it, and keeps the last
 * accepted feed in a process-wide copy guarded by a mutex. bounded_get also serves release notes;
 * each caller passes a GetTexts so the same failure cases carry its own wording. fetch_feed
 * replaces the copy only after the feed parses and its schema matches, so a failed fetch leaves
 * the previous copy in place. feed_record_sha256 reads that copy and answers empty until some
 * fetch_feed has succeeded, and reset_feed_cache_for_tests clears it.
 */
#include "catalog/feed_cache.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "net/http_agent.hpp"
#include "common/app_log.hpp"
#include "common/hosts.hpp"
#include "common/text.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

// Only the parts of an accepted feed that later lookups need; the whole Feed still goes back to
// fetch_feed's caller.
struct FeedCopy {
    std::string schema;
    std::string updated;
    std::map<std::string, FeedMod> mods;
};

// Guards every read and write of cache; it is held only for the store, the lookup or the reset.
std::mutex cache_mutex;
std::optional<FeedCopy> cache;

}  // namespace

const GetTexts& feed_get_texts() {
    static const GetTexts texts{"the list of releases", "Zorvane's list of releases isn't there.",
                                "Zorvane's list of releases didn't download completely.",
                                "Zorvane's list of releases is larger than the app reads."};
    return texts;
}

const GetTexts& notes_get_texts() {
    static const GetTexts texts{"a release's notes", "Its notes aren't on Zorvane.",
                                "Its notes didn't download completely.", "Its notes are larger than the app reads."};
    return texts;
}

std::string feed_address() {
    // The override is taken only when it is valid UTF-8, plain http on the loopback address and
    // free of '@', so it can't carry user info before a host; anything else falls back to the
    // maker's https feed.
    if (auto value = platform::env_var("ZORVANE_FEED_URL")) {
        if (text::valid_utf8(*value) && value->size() >= 17 && value->starts_with("http://127.0.0.1:") &&
            value->find('@') == std::string::npos) {
            return *value;
        }
    }
    return "https://" + std::string(hosts::file_host) + "/feed/v1.json";
}

std::expected<std::vector<std::uint8_t>, Problem> bounded_get(const AppContext& context, const GetTexts& texts,
                                                              const std::string& address) {
    const HttpAgent agent = make_http_agent(5);
    auto body = agent.get_capped(HttpRequest{address, std::nullopt}, bounded_get_cap);
    // No HTTP status means the server wasn't reached ("offline"); 403, 404 and 410 mean the item
    // is absent; any other status, such as 500, becomes "server_error" with the number in its
    // message.
    if (!body) {
        append_log(context, "releases: reading " + texts.label + " (" + address + ") failed: " + body.error().text);
        const auto status = body.error().status;
        if (!status) return std::unexpected(Problem{"offline", "Couldn't reach Zorvane."});
        if (*status == 403 || *status == 404 || *status == 410)
            return std::unexpected(Problem{"not_found", texts.not_found});
        return std::unexpected(
            Problem{"server_error", "Zorvane answered with an error (" + std::to_string(*status) + ")."});
    }
    // A body that stopped part-way is reported as "offline" with the caller's cut_short wording,
    // before the size check.
    if (body->broken) {
        append_log(context, "releases: reading " + texts.label + " (" + address + ") stopped: " + *body->broken);
        return std::unexpected(Problem{"offline", texts.cut_short});
    }
    // over means the body passed the 1 MiB cap (1,048,576 bytes); none of the bytes are returned.
    if (body->over) {
        append_log(context, "releases: " + texts.label + " (" + address + ") is over " +
                                std::to_string(bounded_get_cap) + " bytes");
        return std::unexpected(Problem{"too_big", texts.too_big});
    }
    return std::move(body->bytes);
}

std::expected<Feed, Problem> fetch_feed(const AppContext& context) {
    auto bytes = bounded_get(context, feed_get_texts(), feed_address());
    if (!bytes) return std::unexpected(bytes.error());
    auto feed = feed_from_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!feed) {
        append_log(context, "releases: the feed couldn't be read: " + feed.error());
        return std::unexpected(Problem{"invalid", "Zorvane's list of releases couldn't be read."});
    }
    if (feed->schema != "zorvane-feed/1") {
        append_log(context, "releases: the feed's format is " + feed->schema);
        return std::unexpected(
            Problem{"invalid", "Zorvane's list of releases is in a format this app doesn't know. Get the newest app."});
    }
    // The copy is taken before the feed is moved out to the caller, since the move would leave it
    // empty.
    FeedCopy copy{feed->schema, feed->updated, feed->mods};
    {
        // The lock covers only the store into cache.
        std::lock_guard lock(cache_mutex);
        cache = std::move(copy);
    }
    return std::move(*feed);
}

std::string feed_record_sha256(const std::string& mod_id, const std::string& version) {
    std::lock_guard lock(cache_mutex);
    // Empty when no feed has been accepted yet, the mod isn't in it, or no release has that
    // version; the first release with a matching version wins.
    if (!cache) return {};
    auto mod = cache->mods.find(mod_id);
    if (mod == cache->mods.end()) return {};
    for (const auto& release : mod->second.releases) {
        if (release.version == version) return release.record_sha256;
    }
    return {};
}

void reset_feed_cache_for_tests() {
    std::lock_guard lock(cache_mutex);
    cache.reset();
}

}  // namespace zorvane
