#pragma once
// Downloading the new version beside the running one: only from the maker's file host, never more
// bytes than the feed announced, hashed while it arrives, kept only when size and SHA-256 match.
#include <cstdint>
#include <functional>
#include <string>

#include "common/address.hpp"
#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/records_release.hpp"

namespace zorvane {

// Leaves the checked file at new_path (with its run permission), or nothing at all.
Result<void> download_new_version(const AppContext& context, const AppFile& file, const UpdateOrigin& origin,
                                  const Path& new_path, const ProgressFn& progress);

// "1,234,567".
std::string with_thousands(std::uint64_t n);

}  // namespace zorvane
