#pragma once
// Text rules, on ICU: UTF-8 checks and lossy conversion, the character properties the crash text
// needs, full Unicode case mapping, and the ASCII-only case helpers. No other code decodes UTF-8.
//
// Lossy conversion replaces each maximal ill-formed subsequence (the longest start of a valid
// sequence, or else one byte) by one U+FFFD: "61 E2 82 62" reads "a\uFFFDb", "ED A0 80" (a
// surrogate) gives three.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::text {

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool valid_utf8(std::string_view bytes);
std::string lossy_utf8(std::string_view bytes);
std::string lossy_utf8(std::span<const std::uint8_t> bytes);

// The characters of the bytes, read as lossy_utf8 reads them.
std::vector<char32_t> code_points_lossy(std::string_view bytes);
// Appends one character (a surrogate or a value past U+10FFFF appends U+FFFD).
void append_utf8(std::string& out, char32_t c);
// The beginning of a valid text holding its first `count` characters (the whole text when shorter).
std::string_view first_characters(std::string_view text, std::size_t count);

// Characters that extend the one before them into one grapheme (Grapheme_Extend).
bool is_grapheme_extend(char32_t c);
// Everything but the space-like and invisible categories: control, format, surrogate, private
// use, unassigned, and line, paragraph and space separators other than the plain space.
bool is_printable(char32_t c);

// Full Unicode case mapping without a language's special rules (one character may become several:
// "İ" lower-cases to "i̇", "ß" upper-cases to "SS"). Invalid bytes are first replaced as lossy_utf8 does.
std::string to_lower(std::string_view text);
// The text with only its first character mapped.
std::string lower_first(std::string_view text);
std::string upper_first(std::string_view text);

// ASCII letters A-Z only; every other byte stays as it is.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

// The text without Unicode white space at either end; ill-formed bytes count as text.
std::string trim_white_space(std::string_view text);
// The runs between Unicode white space; no empty runs.
std::vector<std::string> split_white_space(std::string_view text);

// A text from outside as a message names it: as it is, or in double quotes when it is empty or only
// white space, which would otherwise leave a gap where the text belongs.
std::string shown_text(std::string_view text);

}  // namespace zorvane::text
