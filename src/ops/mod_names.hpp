#pragma once
// The mod's short word in messages.
#include <string>
#include <string_view>

#include "common/edition.hpp"

namespace zorvane {

// "Embra" for the built-in mod, else the mod's display name.
inline std::string mod_short_name(std::string_view mod_id, std::string_view mod_name) {
    return mod_id == "ruel" ? std::string("Embra") : std::string(mod_name);
}
inline std::string mod_short_name(const Edition& edition) { return mod_short_name(edition.id, edition.name); }

}  // namespace zorvane
