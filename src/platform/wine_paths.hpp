#pragma once
// Plutonium runs under Wine here, so the paths in its settings are Windows paths that Wine maps
// onto this system through the links of its prefix's dosdevices folder (c: -> ../drive_c,
// z: -> /). These functions read and write paths the way Wine does.
#include <expected>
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
// The name of the user's own folder in a prefix (drive_c/users/<name>): Wine takes USER, and the
// login name when USER is unset or empty.
std::string wine_user_name();

// A path as a program in the prefix names it, as a path here.
// - "X:\rest" (either slash, any letter case) goes through <prefix>/dosdevices/x:. The rest is
//   read as Windows reads it: "." dropped, ".." taking off the part before it, one dot taken off a
//   part that another follows, and the spaces and dots at the end of the last part dropped unless
//   the path ends with a slash. A part of dots that this leaves as "." or ".." ("...\") names no
//   folder, nor does a name Windows can't hold (one with : * ? " < > | or a control character).
// - "\\?\X:\rest" and "\??\X:\rest" name the same drive, their parts taken as written; likewise
//   "\\?\unix\rest" and "\??\unix\rest" name a path here from the root, without any prefix, and
//   take any name a path here can have. A "." or ".." part in these forms names nothing.
// Each part is matched exactly or, when no exact name exists, ignoring case as Wine does (through
// its upper-case table: see wine_paths.cpp); a part that matches nothing stays as written. Whatever
// the text, the path answered lies in the drive's folder (or below the root for the unix form): only
// plain names follow it. A path here ("/games/bo2") is taken as it stands when Windows can hold
// each of its names. None for a drive the prefix lacks, for a relative path ("bo2", "C:bo2":
// Windows reads it against the working folder, which depends on who started the program) and for
// the other forms that start with a backslash (a UNC path names no place here).
std::optional<Path> wine_path_to_host(const std::optional<Path>& prefix, std::string_view text);

// Why a folder here has no name a program in the prefix can use.
enum class NoWindowsForm {
    no_drives,  // the prefix's dosdevices folder can't be read, or the folder isn't a full path
    backslash,  // a name in its path holds a backslash, which every Windows program reads as a break
};
// How a program in the prefix names a folder here: the drive whose dosdevices target is the
// longest start of the folder's real path, then the rest with backslashes ("Z:\home\me\games");
// Wine's own "\\?\unix\home\me\games" when no drive leads to it, or when a name after the drive
// is one Windows can't hold or would read as another (one ending in a dot or a space).
std::expected<std::string, NoWindowsForm> host_path_to_wine(const Path& prefix, const Path& folder);

}  // namespace zorvane::platform
