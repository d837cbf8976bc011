#pragma once
// Status: everything the page shows about the mod, read from disk (and from the maker's site when
// asked to go online) without changing anything. Takes no busy guard, so it answers beside any
// other operation with what it finds at that moment.
#include <cstdint>
#include <functional>

#include "common/context.hpp"
#include "common/records_result.hpp"

namespace zorvane {

// How many files the app holds set aside (the online-play guard's list); reached through the
// caller so status needn't know where that list is kept.
using SetAsideCount = std::function<std::uint64_t(const AppContext&)>;

// Never fails: a step that fails leaves its fields absent, empty or false. With `online` it asks
// the download page for the newest version and reads up to two release records; without, it
// reads local files only. An empty `set_aside_count` counts none.
ModStatus mod_status(const AppContext& ctx, bool online, const SetAsideCount& set_aside_count = {});

}  // namespace zorvane
