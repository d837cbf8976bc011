#pragma once
// The short-lived files the self-update makes beside the program to learn what its folder allows.
// Each has a name of one form, ".zorvane-probe-" and 16 lower-case hexadecimal digits: the program's
// mark, so no player's file is ever taken for one, and a random part, so no two copies of the app
// make the same one. A probe is needed only while it is being made, so whatever a kill between making
// and removing it leaves is cleared at the next start, whichever copy made it.
#include <functional>
#include <string_view>

#include "common/context.hpp"
#include "platform/fs.hpp"

namespace zorvane {

// Makes a probe in the folder with `make` (a new file, or a second name of the program) and removes
// it again; answers what `make` answered. A name anything already stands at is left alone and
// another drawn.
platform::IoResult<void> make_probe(const Path& folder,
                                    const std::function<platform::IoResult<void>(const Path&)>& make);

// A probe's name, or one of the names earlier versions gave their probes (".zorvane-write-test-" or
// ".zorvane-keep-test-" and a process id).
bool is_probe_name(std::string_view name);

// Removes the probes left in the folder (regular files only: a folder or a link of such a name was
// never one).
void remove_probe_leftovers(const Path& folder);

}  // namespace zorvane
