#pragma once
// The library of mods: the built-in entry made from the edition, plus an optional stand-in entry read from
// the file ZORVANE_STANDIN names. Every mod-bound command resolves its mod id here.
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/edition.hpp"
#include "common/app_error.hpp"
#include "common/context.hpp"
#include "common/json.hpp"
#include "common/records_result.hpp"

namespace zorvane {

// The built-in mod: the command's context with its edition set.
struct BuiltIn {
    AppContext context;
};
// An entry answered outside the core: by the stand-in file or an area.
struct Elsewhere {
    std::string owner;
    std::string id;
};
using ModTarget = std::variant<BuiltIn, Elsewhere>;

Entry catalog_entry(const Edition& row, const AppContext& context);

// Built afresh on every call: built-in entries, then the stand-in entry; later duplicates of an id dropped,
// modes cut down to "online".
std::vector<Entry> library_entries(const AppContext& context);

std::expected<Entry, AppError> find_mod(const AppContext& context, const std::string& id);

// None, "" and "ruel" are the built-in mod without looking at the library.
std::expected<ModTarget, AppError> resolve_mod(const AppContext& context, const std::optional<std::string>& mod_id);

// The whole stand-in document when the file is readable JSON whose "entry" has the owner "standin".
std::optional<Json> read_standin_file();

}  // namespace zorvane
