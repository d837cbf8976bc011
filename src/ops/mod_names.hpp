#pragma once
// The mod's short word in messages.
#include <string>

#include "common/edition.hpp"

namespace zorvane {

// "Embra" for the built-in mod, else the mod's display name.
inline std::string mod_short_name(const Edition& edition) { return edition.id == "ruel" ? "Embra" : edition.name; }

}  // namespace zorvane
