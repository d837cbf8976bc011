/*
 * Refuses a mod folder that holds a developer-menu script, with advice naming the edition's slot
 * folder to delete; when dev_menu_scripts finds nothing, there is no error.
 */
#include "ops/developer_copy.hpp"

#include "modfiles/walks.hpp"
#include "ops/mod_names.hpp"

namespace zorvane {

std::optional<AppError> is_developer_copy(const AppContext& ctx) {
    if (dev_menu_scripts(mod_folder_path(ctx)).empty()) return std::nullopt;
    return app_error("developer_copy", "This " + mod_short_name(ctx.edition()) +
                                           " folder is a developer copy (it has the dev menu), so the app leaves it "
                                           "alone. Not a developer? Delete the folder mods/" +
                                           ctx.edition().slot +
                                           " in Plutonium's storage/t6 folder, then press Install.");
}

}  // namespace zorvane
