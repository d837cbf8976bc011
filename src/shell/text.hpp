#pragma once
// Small text helpers of the command layer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::shell {

// The code points of a UTF-8 text; each byte that is not part of a valid sequence gives U+FFFD.
std::vector<char32_t> decode_utf8_lossy(std::string_view text);
void append_utf8(std::string& out, char32_t cp);
// The text with every invalid byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

}  // namespace zorvane::shell
