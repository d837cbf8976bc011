/*
 * Implements the text rules on ICU's UTF-8 macros, character properties and case mapping. Lossy
 * reads go through each_code_point, where U8_NEXT_OR_FFFD yields U+FFFD for each ill-formed
 * sequence. The white-space helpers go through each_character, where U8_NEXT yields a negative
 * value instead. lossy_utf8 returns valid input unchanged and re-encodes only otherwise. The case
 * mappers repair the text with it first, so ICU only sees valid UTF-8, and first_characters cuts
 * only at character boundaries.
 */
#include "common/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace zorvane::text {

namespace {

// The ICU macros compare lead and trail bytes as unsigned values, so char data is viewed as
// uint8_t.
const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// Calls f with each character; U8_NEXT_OR_FFFD takes one maximal ill-formed subsequence per U+FFFD.
template <class F>
void each_code_point(std::string_view bytes, F&& f) {
    const std::uint8_t* s = bytes_of(bytes);
    // The ICU macros take a signed index and length, hence the signed 64-bit type.
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < length;) {
        UChar32 c;
        // Advances i past at least one byte each time, so the loop always ends.
        U8_NEXT_OR_FFFD(s, i, length, c);
        f(static_cast<char32_t>(c));
    }
}

bool all_ascii(std::string_view bytes) {
    // The cast matters where char is signed: bytes 0x80-0xFF would otherwise be negative and pass
    // the test.
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

template <class Map>
std::string case_mapped(std::string_view text, Map map) {
    std::string valid = lossy_utf8(text);
    std::string out;
    // The capacity is only a starting size; the sink grows the string when mapping lengthens it,
    // as "ß" to "SS" does.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
    UErrorCode error = U_ZERO_ERROR;
    // The root locale: no language's special rules (Turkish dotless i and the like).
    map("", 0, icu::StringPiece(valid), sink, nullptr, error);
    // Mapping valid text into a growing string does not fail; keep the text rather than lose it.
    return U_SUCCESS(error) ? out : valid;
}

std::string lower_all(std::string_view text) {
    // A generic lambda stands in for the ICU function, so case_mapped gets one callable to pass
    // locale, options, source, sink, edits and error to.
    return case_mapped(text, [](auto&&... args) { icu::CaseMap::utf8ToLower(args...); });
}

std::string upper_all(std::string_view text) {
    return case_mapped(text, [](auto&&... args) { icu::CaseMap::utf8ToUpper(args...); });
}

template <class Map>
std::string first_mapped(std::string_view text, Map map) {
    std::string valid = lossy_utf8(text);
    // Byte length of the first character, on a boundary because the text is valid. Empty text
    // gives 0, so the map sees "". For "ßa", first is 2 and upper_first returns "SSa".
    const std::size_t first = first_characters(valid, 1).size();
    return map(std::string_view(valid).substr(0, first)) + valid.substr(first);
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
    const std::uint8_t* s = bytes_of(bytes);
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < length;) {
        // ASCII bytes are always well-formed, so they skip the decode.
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT sets c negative for any ill-formed sequence, surrogate encodings included.
        if (c < 0) return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // Only a starting size: a single bad byte such as FF becomes the three bytes EF BF BD.
    out.reserve(bytes.size());
    each_code_point(bytes, [&](char32_t c) { append_utf8(out, c); });
    return out;
}

std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
    return lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<char32_t> code_points_lossy(std::string_view bytes) {
    std::vector<char32_t> out;
    // Each character consumes at least one byte, so the count never exceeds bytes.size().
    out.reserve(bytes.size());
    each_code_point(bytes, [&](char32_t c) { out.push_back(c); });
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    // U8_APPEND_UNSAFE does not check its input, so surrogates and values past U+10FFFF are
    // swapped for U+FFFD first; 0xD800 appends EF BF BD.
    if (c > 0x10FFFF || U_IS_SURROGATE(c)) c = 0xFFFD;
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    const std::uint8_t* s = bytes_of(text);
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    // Stops at count or at the end: count 0 gives "", and "héllo" with count 2 gives the three
    // bytes "hé".
    for (std::size_t n = 0; n < count && i < length; ++n) U8_FWD_1(s, i, length);
    return text.substr(0, static_cast<std::size_t>(i));
}

bool is_grapheme_extend(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND); }

bool is_printable(char32_t c) {
    // Tested first because U_GC_ZS_MASK below would otherwise reject the plain space.
    if (c == U' ') return true;
    constexpr std::uint32_t hidden = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK |
                                     U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & hidden) == 0;
}

// For ASCII-only text the byte-wise mapping gives the same result without calling ICU.
std::string to_lower(std::string_view text) { return all_ascii(text) ? ascii_lower(text) : lower_all(text); }

std::string lower_first(std::string_view text) { return first_mapped(text, lower_all); }

std::string upper_first(std::string_view text) { return first_mapped(text, upper_all); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    // Texts of different lengths are unequal; bytes at or above 0x80 must match exactly.
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

namespace {

// Calls visit(start, end, is_white) for each character; an ill-formed sequence counts as one
// character that is not white space.
template <class Visit>
void each_character(std::string_view text, Visit visit) {
    const std::uint8_t* bytes = bytes_of(text);
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t at = 0;
    while (at < length) {
        const std::int64_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // A negative c (ill-formed) is reported as not white, and U8_NEXT still moves past it.
        visit(static_cast<std::size_t>(start), static_cast<std::size_t>(at), c >= 0 && u_isUWhiteSpace(c));
    }
}

}  // namespace

std::string trim_white_space(std::string_view text) {
    // text.size() means no non-white character seen yet; a real start is always below it.
    std::size_t first = text.size();
    std::size_t last = 0;
    each_character(text, [&](std::size_t start, std::size_t end, bool white) {
        if (white) return;
        if (first == text.size()) first = start;
        last = end;
    });
    // Empty or all-white text leaves first at size and last at 0. For " a ", first is 1 and last
    // is 2, giving "a".
    if (first >= last) return {};
    return std::string(text.substr(first, last - first));
}

std::vector<std::string> split_white_space(std::string_view text) {
    std::vector<std::string> runs;
    std::string current;
    each_character(text, [&](std::size_t start, std::size_t end, bool white) {
        if (white) {
            if (!current.empty()) runs.push_back(std::move(current));
            // Clearing after the move makes sure the next run starts empty.
            current.clear();
        } else {
            // Appends the original bytes, so ill-formed bytes stay as they are instead of becoming
            // U+FFFD.
            current.append(text.substr(start, end - start));
        }
    });
    if (!current.empty()) runs.push_back(std::move(current));
    return runs;
}

std::string shown_text(std::string_view text) {
    // Decides by trimming: "" and "  " come back quoted, "a " unchanged.
    if (trim_white_space(text).empty()) return "\"" + std::string(text) + "\"";
    return std::string(text);
}

}  // namespace zorvane::text
