#pragma once
// Putting set-aside client plugins back, batch by batch, only to free places inside Plutonium's
// plugins folder, and the list of everything the app holds set aside (scripts and plugins).
#include <optional>
#include <string_view>
#include <vector>

#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_local.hpp"
#include "common/records_result.hpp"

namespace zorvane {

// Why an entry of a plugins batch can't go back; checked in this order.
inline constexpr std::string_view status_outside = "outside";
inline constexpr std::string_view status_not_kept = "not_kept";
inline constexpr std::string_view status_ours = "ours";
inline constexpr std::string_view status_taken = "taken";

// None when the entry can go back: its place is a full path inside the plugins folder and free,
// and its kept copy lies inside the batch and isn't one of the maker's offline-only files.
std::optional<std::string_view> put_back_status(const Moved& entry, const Path& batch, const Path& plugins_folder,
                                                const NerkRules& rules);

// {"put_back": count, "refused": [the "from" of every entry refused as outside, not_kept or ours]}.
// Never fails: what can't go back stays in its batch.
Json plugins_back(const AppContext& ctx);

// Every kept file of the scripts and plugins batches, sorted by file, then kept.
std::vector<AsideItem> set_aside_list(const AppContext& ctx);

}  // namespace zorvane
