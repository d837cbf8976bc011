#pragma once
// Version texts: the strict test for well-formed versions and the lenient total order.
#include <compare>
#include <string_view>

#include "common/version_parts.hpp"

namespace zorvane {

using ParsedVersion = VersionParts;

// Three runs of 1-6 digits joined by '.', optionally '-' and a 1-24 character suffix of '.', digits, a-z.
bool is_version_number(std::string_view text);

// less means a is the older version. Accepts any text.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

}  // namespace zorvane
