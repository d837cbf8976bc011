#pragma once
// What the player is told when `wine` couldn't run Plutonium's launcher: Wine's own words, and
// advice that fits what they show. Wine writes its reasons to its output, mixed with the hint
// Debian's `wine` script prints and with its debug channels.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "platform/errors.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace zorvane {

using Path = platform::Path;

// Why Wine failed, as far as its words and its prefix show.
enum class WineCause {
    prefix_not_owned,  // "wine: '…' is not owned by you"
    prefix_missing,    // "wine: chdir to … : No such file or directory"
    prefix_relative,   // "wine: invalid directory … in WINEPREFIX: not an absolute path"
    no_32bit_part,     // Wine can't run a 32-bit program, and the launcher is one
    other,
};

// How `wine` ended: "ended with exit status N" or "was ended by signal N".
std::string wine_ended_text(platform::ExitStatus status);

// The lines of Wine's output, without line ends; the last one only when it is whole.
std::vector<std::string> wine_output_lines(std::string_view output);
// The last line that says something to the player: not blank, not Debian's hint about wine32 and
// not a debug channel's line ("0044:err:…"), unless only debug lines of the "err" class are left,
// then the last of those. None when Wine said nothing of the kind.
std::optional<std::string> meaningful_wine_line(std::string_view output);

// The cause: a line Wine writes for a prefix it won't use comes first; then Wine's 32-bit part
// missing, as Debian's hint or the failed load of the 32-bit ntdll says, or as the prefix shows
// (a syswow64 folder without ntdll.dll: Wine's 32-bit part never filled it).
WineCause wine_cause(std::string_view output, const std::optional<Path>& prefix);

// The "launch" error for a `wine` that ended with `status` (a failure) before the launcher ran.
AppError wine_failure_error(std::string_view output, platform::ExitStatus status, const std::optional<Path>& prefix);

// The "launch" error for a `wine` that couldn't be started at all.
AppError wine_not_started_error(const Path& wine, const platform::IoError& error);

}  // namespace zorvane
