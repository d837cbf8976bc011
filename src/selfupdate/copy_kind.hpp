#pragma once
// What the running copy of the app is: one a player put there (the only kind that replaces itself),
// one that something else keeps up to date, one already gone from disk, or an old window.
#include <optional>
#include <string>
#include <string_view>

#include "common/context.hpp"

namespace zorvane {

enum class CopyKind { player, managed, source, packaged, missing, stale };

std::string_view copy_kind_text(CopyKind kind);

struct RunningCopy {
    Path exe;  // may be empty when the system can't tell
    CopyKind kind = CopyKind::player;
    std::optional<std::string> note;  // why this copy doesn't replace itself; none for "player"
};

struct CopyKindNote {
    CopyKind kind = CopyKind::player;
    std::optional<std::string> note;
};

inline constexpr std::string_view old_window_text =
    "This window is an older copy of the app, still open from before the app was updated, so it can't update "
    "anything: close this window, then open Zorvane again.";

// Never fails: a question the disk or the environment can't answer counts as "no".
CopyKindNote detect_copy_kind(const Path& exe);
RunningCopy running_app_copy();

}  // namespace zorvane
