/*
 * Checks and orders version texts. is_version_number accepts exactly three dotted pieces of one to
 * six digits, optionally followed by '-' and a 1-24 character suffix of lowercase letters, digits
 * and dots. compare_versions orders by parse_version's numbers piece by piece, then by piece
 * count, puts suffixed before plain, then compares suffixes byte by byte.
 */
#include "common/versions.hpp"

#include <algorithm>

namespace zorvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_version_number(std::string_view text) {
    std::string_view core = text;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        std::string_view suffix = text.substr(dash + 1);
        if (suffix.empty() || suffix.size() > 24) return false;
        bool ok = std::all_of(suffix.begin(), suffix.end(),
                              [](char c) { return c == '.' || is_digit(c) || (c >= 'a' && c <= 'z'); });
        if (!ok) return false;
    }
    int pieces = 0;
    for (;;) {
        auto dot = core.find('.');
        std::string_view piece = core.substr(0, dot);
        if (piece.empty() || piece.size() > 6 || !std::all_of(piece.begin(), piece.end(), is_digit)) return false;
        ++pieces;
        if (dot == std::string_view::npos) break;
        core.remove_prefix(dot + 1);
    }
    return pieces == 3;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
    const VersionParts pa = parse_version(a);
    const VersionParts pb = parse_version(b);
    const std::size_t common = std::min(pa.numbers.size(), pb.numbers.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto c = pa.numbers[i] <=> pb.numbers[i]; c != 0) return c;
    }
    // Equal leading numbers: the shorter list comes first, so "1.2" sorts before "1.2.0".
    if (auto c = pa.numbers.size() <=> pb.numbers.size(); c != 0) return c;
    // A version with a suffix comes before the same numbers without one.
    if (pa.plain != pb.plain) return pa.plain ? std::strong_ordering::greater : std::strong_ordering::less;
    if (pa.plain) return std::strong_ordering::equal;
    // Bytes compare as unsigned whatever char's signedness; "1.0.0-alpha" sorts before
    // "1.0.0-beta".
    return std::lexicographical_compare_three_way(
        pa.suffix.begin(), pa.suffix.end(), pb.suffix.begin(), pb.suffix.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) <=> static_cast<unsigned char>(y); });
}

}  // namespace zorvane
