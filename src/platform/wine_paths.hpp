#pragma once
// Plutonium runs under Wine here, so the paths in its settings are Windows paths that Wine maps
// onto this system through the links of its prefix's dosdevices folder (c: -> ../drive_c,
// z: -> /). These functions read and write paths the way Wine does.
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.hpp"

namespace zorvane::platform {

// The nearest folder above `folder` that holds both drive_c and dosdevices (a prefix made by plain
// Wine, Lutris, Bottles or Proton alike); none when no folder above it is one.
std::optional<Path> enclosing_wine_prefix(const Path& folder);
// The prefix Wine uses when none is named for a program: WINEPREFIX when it is a full path, else
// ~/.wine; none without either.
std::optional<Path> default_wine_prefix();
// The prefix a program kept in `folder` runs in: the enclosing one, else the default one.
std::optional<Path> wine_prefix_of(const Path& folder);

// A path as a program in the prefix names it, as a path here. "X:\rest" (either slash, any letter
// case) goes through <prefix>/dosdevices/x:, each part of the rest matched exactly or, when no
// exact name exists, ignoring ASCII case as Wine does; a part that matches nothing stays as
// written. A path without a drive letter is taken as a path here, as it stands. None for a drive
// the prefix lacks and for a path that starts with a backslash (a UNC path names no place here).
std::optional<Path> wine_path_to_host(const std::optional<Path>& prefix, std::string_view text);

// How a program in the prefix names a folder here: the drive whose dosdevices target is the
// longest start of the folder's real path, then the rest with backslashes ("Z:\home\me\games").
// None when no drive of the prefix leads to it.
std::optional<std::string> host_path_to_wine(const Path& prefix, const Path& folder);

}  // namespace zorvane::platform
