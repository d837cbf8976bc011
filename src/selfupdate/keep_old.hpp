#pragma once
// How the swap keeps the old version under its second name before the new one takes the program's
// path: a hard link where the file system and the kernel allow one, else a flushed copy. Either way
// the path holds a whole program throughout.
#include "common/context.hpp"
#include "platform/fs.hpp"

namespace zorvane {

// Gives the program at `target` the name `old` (which must be free): a hard link, or where that is
// refused (a file system without hard links, protected hard links) a flushed copy. The error names
// both ways tried.
platform::IoResult<void> keep_old_version(const Path& target, const Path& old);

enum class OldVersionKeeping {
    link,         // a hard link to the program can be made beside it
    copy,         // no link, but the program can be read and a file made beside it
    no_new_file,  // no file can be made in the program's folder at all
    neither,      // a file can be made there, but neither a link to the program nor a copy of it
};

// Asks the program's folder how the swap could keep the old version, before anything is downloaded.
// Makes probes beside the program and removes them again.
OldVersionKeeping probe_old_version_keeping(const Path& exe);

}  // namespace zorvane
