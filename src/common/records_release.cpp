#include "common/records_release.hpp"

namespace zorvane {

std::expected<AppFeed, std::string> app_feed_from_json(std::string_view bytes) {
    return rec::from_bytes<AppFeed>(bytes);
}

std::expected<Feed, std::string> feed_from_json(std::string_view bytes) { return rec::from_bytes<Feed>(bytes); }

std::expected<Record, std::string> record_from_json(std::string_view bytes) { return rec::from_bytes<Record>(bytes); }

// Written by the records' own writer. Their texts came through the strict reader, so it takes them;
// one made by hand with bytes that aren't UTF-8 goes out with those replaced, so this never fails.
Json changelog_to_json(const Changelog& changelog) {
    Changelog copy = changelog;
    rec::make_writable(copy.summary);
    for (auto* list : {&copy.added, &copy.changed, &copy.fixed, &copy.known_issues}) {
        for (auto& text : *list) rec::make_writable(text);
    }
    return rec::to_value(copy).value_or(Json());
}

Json app_file_to_json(const AppFile& file) {
    AppFile copy = file;
    rec::make_writable(copy.url);
    rec::make_writable(copy.sha256);
    return rec::to_value(copy).value_or(Json());
}

bool is_pulled(const FeedRelease& release) {
    if (!release.pulled || release.pulled->is_null()) return false;
    return !(release.pulled->is_boolean() && !release.pulled->get<bool>());
}

}  // namespace zorvane
