#include "common/app_log.hpp"

#include <algorithm>
#include <string>

#include "platform/system.hpp"

namespace zorvane {

void append_log(const AppContext& ctx, std::string_view message) {
    (void)platform::create_folders(ctx.app_home);

    std::int64_t seconds = std::max<std::int64_t>(platform::unix_seconds(), 0);

    Path log = log_path(ctx);
    if (auto meta = platform::metadata(log); meta && meta->size > log_rotation_limit) {
        (void)platform::rename_replace(log, ctx.app_home / "log.old.txt");
    }

    std::string line = std::to_string(seconds);
    line += ' ';
    line += message;
    line += '\n';
    // One write on an append-mode descriptor: lines of two copies of the program never interleave.
    (void)platform::append_file(log, line);
}

}  // namespace zorvane
