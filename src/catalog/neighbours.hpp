#pragma once
// Local stand-ins for services of other areas that the catalog needs and that are not built yet:
// the installed-version reader, the release record check and the area router's refusal.
// Each keeps the meaning those areas give it; swap for the real code when it lands.
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "common/records_release.hpp"
#include "platform/fs.hpp"

namespace zorvane::catalog_local {

// The installed version of a mod folder: mod.json's "version" when its "name" is the mod's name.
std::optional<std::string> installed_version(const platform::Path& app_home, const std::string& mod_id,
                                             const platform::Path& mod_folder, const std::string& mod_name);

// Whether the program may fetch from the address: https on the maker's site or a subdomain of it, or on a
// bucket host of the object-storage service.
bool allowed_zip_host(std::string_view address);

// Nothing when the record is sound for that version and mod folder, else the error to answer.
std::optional<AppError> check_release_record(const Record& record, const std::string& version,
                                             const std::string& slot);

// The refusal of the area router for an area this program doesn't have.
AppError no_such_area(const std::string& area);

}  // namespace zorvane::catalog_local
