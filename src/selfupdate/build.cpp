/*
 * Builds the feed's address on the file host and this build's version and edition, setting
 * update_key only when the embedded key text isn't empty.
 */
#include "selfupdate/build.hpp"

#include "common/hosts.hpp"

namespace zorvane::embedded {
extern const std::string_view update_key_text;
}

namespace zorvane {

std::string app_feed_address() { return "https://" + std::string(hosts::file_host) + "/app/v1.json"; }

UpdateBuild this_update_build() {
    UpdateBuild build{std::string(build_version), std::string(build_edition), std::nullopt};
    if (!embedded::update_key_text.empty()) build.update_key = std::string(embedded::update_key_text);
    return build;
}

}  // namespace zorvane
