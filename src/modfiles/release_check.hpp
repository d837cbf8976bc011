#pragma once
// The release record check: nothing in a release.json is used before it passes, and every path
// from the network goes through the path rule here before it names a place on disk.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "common/records_release.hpp"
#include "platform/fs.hpp"

namespace zorvane {

// The short address of the mod's page on the maker's site that ends the "record_invalid" message.
inline constexpr std::string_view mod_page_short_address = "Zorvane/ruel";
inline constexpr std::string_view release_schema = "zorvane-release/1";

// Nothing when the record is sound for that version and mod folder, else the error to answer.
std::optional<AppError> check_release_record(const Record& record, std::string_view version, std::string_view slot);

// Whether the program may fetch from the address: https on the maker's site or a subdomain of it,
// or on a bucket host of the object-storage service, that host being the one libcurl reads from the
// address and the one written there (https_address_host), and holding only ASCII letters, digits,
// '.' and '-'.
bool allowed_zip_host(std::string_view address);

// The file's path relative to the mod folder, or "record_bad_path".
std::expected<platform::Path, AppError> release_install_path(std::string_view folder, std::string_view path);

// The relative paths of the record's files under its own slot, in order; refused paths left out.
std::vector<platform::Path> release_install_paths(const Record& record);

}  // namespace zorvane
