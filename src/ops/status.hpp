#pragma once
// Status: everything the page shows about the mod, read from disk (and from the maker's site when
// asked to go online) without changing anything. Takes no busy guard, so it answers beside any
// other operation with what it finds at that moment.
#include <cstdint>
#include <functional>

#include "common/context.hpp"
#include "common/records_result.hpp"

namespace zorvane {

// Never fails: a step that fails leaves its fields absent, empty or false. With `online` it asks
// the download page for the newest version and reads up to two release records; without, it
// reads local files only.
ModStatus mod_status(const AppContext& ctx, bool online);

}  // namespace zorvane
