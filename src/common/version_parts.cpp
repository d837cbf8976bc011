/*
 * Splits a version text at its first '-' into a dotted core and a suffix, and turns each dotted
 * piece into a number. Any piece that is not an optional '+' plus decimal digits fitting 64 bits
 * gives 0, so parsing never fails.
 */
#include "common/version_parts.hpp"

#include <charconv>

namespace zorvane {

namespace {

std::uint64_t piece_number(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return 0;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc{} || end != piece.data() + piece.size()) return 0;  // too large for 64 bits
    return value;
}

}  // namespace

VersionParts parse_version(std::string_view text) {
    VersionParts parts;
    std::string_view core = text;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        parts.suffix = std::string(text.substr(dash + 1));
    }
    parts.plain = parts.suffix.empty();
    // One push always comes before the break, so numbers is never empty; "1..2" gives 1, 0, 2.
    for (;;) {
        auto dot = core.find('.');
        parts.numbers.push_back(piece_number(core.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        core.remove_prefix(dot + 1);
    }
    return parts;
}

}  // namespace zorvane
