#pragma once
// A mod folder holding the developer menu is a developer's working copy: install, remove and repair
// leave it alone.
#include <optional>

#include "common/app_error.hpp"
#include "common/context.hpp"

namespace zorvane {

// The error "developer_copy" when a developer-menu script lies anywhere in the mod folder (links not
// followed); none for any other folder, a missing one included.
std::optional<AppError> is_developer_copy(const AppContext& ctx);

}  // namespace zorvane
