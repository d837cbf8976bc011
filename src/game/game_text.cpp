/*
 * Text helpers built on ICU. A single walk over UTF-8 characters, marking each one as Unicode
 * white space or not, drives both trimming and splitting. Lower-casing goes through an ICU string
 * in the root locale, while the ASCII helpers work byte by byte.
 */
#include "game/game_text.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace zorvane::game_text {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Calls visit(start, end, is_white) for each character; an invalid sequence counts as one
// character that is not white space.
template <class Visit>
void each_character(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        std::int32_t start = at;
        UChar32 c = 0;
        // U8_NEXT moves past one character, or past at least one byte of a bad sequence, for which
        // it gives a negative c. So the walk always advances, and a bad byte is never counted as
        // white space.
        U8_NEXT(bytes, at, length, c);
        visit(static_cast<std::size_t>(start), static_cast<std::size_t>(at), c >= 0 && u_isUWhiteSpace(c));
    }
}

}  // namespace

std::string trim_white_space(std::string_view text) {
    std::size_t first = text.size();
    std::size_t last = 0;
    each_character(text, [&](std::size_t start, std::size_t end, bool white) {
        if (white) return;
        // first is set only by the first character that is not white space, and last moves to the
        // end of each such character. For "  ab " these are 2 and 4, giving "ab". If there is no
        // such character, first stays at the size, above last, and the answer is empty.
        if (first == text.size()) first = start;
        last = end;
    });
    if (first >= last) return {};
    return std::string(text.substr(first, last - first));
}

std::vector<std::string> split_white_space(std::string_view text) {
    std::vector<std::string> runs;
    std::string current;
    each_character(text, [&](std::size_t start, std::size_t end, bool white) {
        if (white) {
            if (!current.empty()) runs.push_back(std::move(current));
            current.clear();
        } else {
            current.append(text.substr(start, end - start));
        }
    });
    if (!current.empty()) runs.push_back(std::move(current));
    return runs;
}

std::string lower_full(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale gives the same result whatever the system's language is. Full lower-casing
    // can change the length, so a new string is built.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The comparison is byte by byte, so non-ASCII bytes must match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace zorvane::game_text
