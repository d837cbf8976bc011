#pragma once
// The one JSON reader and writer of the program. Nothing else parses JSON directly:
// reading is strict (whole document, no BOM, depth 127, exact error texts with positions)
// and writing has the exact pretty and compact forms.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvane {

using Json = nlohmann::ordered_json;

// Reads one whole document. The error is the reader's text, e.g. "trailing characters at line 1 column 4".
std::expected<Json, std::string> parse_json_text(std::string_view text);
std::expected<Json, std::string> parse_json_bytes(std::span<const std::uint8_t> bytes);
std::expected<Json, std::string> parse_json_bytes(std::string_view bytes);

// The text after every leading U+FEFF, for the callers that accept byte-order marks (the reader never does).
std::string_view without_leading_boms(std::string_view text);

// The writers' error texts: a path, and any other text, that is not valid UTF-8 can't be written.
inline constexpr std::string_view json_path_not_utf8 = "path contains invalid UTF-8 characters";
inline constexpr std::string_view json_text_not_utf8 = "text contains invalid UTF-8 characters";

// Writing fails only for a text that is not valid UTF-8. Pretty: two-space indent; compact: no white
// space; neither ends with a line break. Floats in their shortest form with a fraction or exponent.
std::expected<std::string, std::string> to_json_pretty(const Json& value);
std::expected<std::string, std::string> to_json_compact(const Json& value);

}  // namespace zorvane
