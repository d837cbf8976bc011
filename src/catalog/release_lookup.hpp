#pragma once
// The two questions about the built-in mod's releases: which version is the newest (the download page's
// redirect names it) and what one version's release record says, checked before anything relies on it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/edition.hpp"
#include "net/http_agent.hpp"
#include "common/app_error.hpp"
#include "common/records_release.hpp"

namespace zorvane {

struct NewestRelease {
    std::string version;
    std::string address;  // the release zip's address as the redirect gave it, query and fragment included
};

// "offline", with the agent's error text as details.cause.
AppError offline_error(const HttpError& error);

std::optional<std::string> version_from_download_link(const Edition& edition, std::string_view address);

std::expected<NewestRelease, AppError> newest_from_download_link(const Edition& edition);

std::expected<Record, AppError> fetch_release_record(const Edition& edition, const std::string& version);

}  // namespace zorvane
