#pragma once
// Whether the system lets this copy's file be replaced at all. The swap renames the new version over
// the program's path, which the system refuses, whatever the permission bits, for a file marked
// immutable or append-only, in a folder so marked, and in a folder with the sticky bit (shared ones,
// mode 1777) unless the user owns the folder or the file. Judged before anything is downloaded:
// the download would only end in a swap that can never work.
#include <optional>
#include <string>

#include "common/context.hpp"

namespace zorvane {

// Why the program at `exe` can't be replaced, in a sentence for the player; none when nothing the
// system says stands in the way (a question it can't answer counts as no).
std::optional<std::string> swap_refusal(const Path& exe);

}  // namespace zorvane
