#pragma once
// Whether a newer app is out and where it must come from: taken here by this copy, or from the
// releases page with the reason; and the app_version answer built from that decision.
#include <optional>
#include <string>

#include "common/address.hpp"
#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_release.hpp"
#include "selfupdate/build.hpp"
#include "selfupdate/copy_kind.hpp"

namespace zorvane {

struct NewestDecision {
    Path exe;
    UpdateOrigin origin;
    std::optional<Newest> newest;
    std::optional<AppError> problem;
    std::optional<std::string> why;
    std::optional<AppFile> file;
    std::optional<std::string> how;  // "here" or "page"
    bool newer = false;
    bool signed_ = false;
    CopyKind copy = CopyKind::player;
};

// Never fails: every failure lands in problem.
NewestDecision check_newest_app(const AppContext& context, const RunningCopy& copy, const std::string& feed_address,
                                const std::string& system, const UpdateBuild& build);
// Keeps the version of a signed decision without a problem as the highest one seen.
void save_newest_seen(const AppContext& context, const NewestDecision& decision);

Json app_version_view(const AppContext& context, const NewestDecision& decision, const UpdateBuild& build,
                      const std::string& system);
// The app_version command's answer for this build.
Json app_version_report(const AppContext& context);

// A path as a JSON text; the error "path contains invalid UTF-8 characters" for one that isn't text.
std::expected<Json, std::string> path_to_json(const Path& path);

}  // namespace zorvane
