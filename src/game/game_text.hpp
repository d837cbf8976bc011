#pragma once
// The Unicode rules the game client's texts need: white space and full lower-casing (ICU).
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::game_text {

// The text without Unicode white space at either end. Invalid UTF-8 is trimmed as far as the
// valid characters at its ends allow.
std::string trim_white_space(std::string_view text);
// The runs between Unicode white space; no empty runs.
std::vector<std::string> split_white_space(std::string_view text);
// Full Unicode lower-casing, independent of the system's language; invalid sequences become U+FFFD.
std::string lower_full(std::string_view text);
// ASCII letters compared without regard to case, everything else exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
std::string lower_ascii(std::string_view text);

}  // namespace zorvane::game_text
