#pragma once
// Takes a version text apart. Lenient: any text splits, pieces that are no number count 0.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

struct VersionParts {
    std::vector<std::uint64_t> numbers;  // never empty
    std::string suffix;                  // after the first '-'; empty when none
    bool plain = true;                   // suffix is empty
};

VersionParts parse_version(std::string_view text);

}  // namespace zorvane
