#pragma once
// What this build is, as far as its own updates go.
#include <optional>
#include <string>
#include <string_view>

namespace zorvane {

inline constexpr std::string_view build_version = "0.1.0";
inline constexpr std::string_view build_edition = "public";

// The app feed's fixed address on the maker's file host; its signature lies at the same address
// followed by ".sig".
std::string app_feed_address();

struct UpdateBuild {
    std::string version;  // the running version
    std::string edition;
    // A minisign public key (its base64 line); none in a build without one.
    std::optional<std::string> update_key;
};

// This build's: version, edition and the key it was built with.
UpdateBuild this_update_build();

}  // namespace zorvane
