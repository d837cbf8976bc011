#include "common/records_release.hpp"

namespace zorvane {

std::expected<AppFeed, std::string> app_feed_from_json(std::string_view bytes) {
    return rec::from_bytes<AppFeed>(bytes);
}

std::expected<Feed, std::string> feed_from_json(std::string_view bytes) { return rec::from_bytes<Feed>(bytes); }

std::expected<Record, std::string> record_from_json(std::string_view bytes) {
    return rec::from_bytes<Record>(bytes);
}

namespace {

Json text_list(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const auto& text : texts) out.push_back(text);
    return out;
}

}  // namespace

// Built by hand rather than through the record writer: its texts came through the strict reader,
// so they are valid UTF-8 and this writing cannot fail.
Json changelog_to_json(const Changelog& changelog) {
    Json out = Json::object();
    out["summary"] = changelog.summary;
    out["added"] = text_list(changelog.added);
    out["changed"] = text_list(changelog.changed);
    out["fixed"] = text_list(changelog.fixed);
    out["known_issues"] = text_list(changelog.known_issues);
    return out;
}

Json app_file_to_json(const AppFile& file) {
    Json out = Json::object();
    out["url"] = file.url;
    out["size"] = file.size;
    out["sha256"] = file.sha256;
    return out;
}

bool is_pulled(const FeedRelease& release) {
    if (!release.pulled || release.pulled->is_null()) return false;
    return !(release.pulled->is_boolean() && !release.pulled->get<bool>());
}

}  // namespace zorvane
