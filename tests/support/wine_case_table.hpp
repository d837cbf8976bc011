#pragma once
// Names that differ only in letter case, and whether Wine finds a folder named one way through a
// path that names it the other way, as measured with a Windows program in a real prefix. Each row
// holds both ways round.
#include <array>
#include <string_view>

namespace zorvane::test {

struct WineCaseRow {
    std::string_view what;
    std::string_view one;
    std::string_view other;
    bool found;
};

inline constexpr std::array<WineCaseRow, 16> wine_case_rows = {{
    {"Greek sigma", "Σ", "σ", true},
    {"e with an acute accent", "É", "é", true},
    {"Cyrillic io", "Ё", "ё", true},
    {"fullwidth a", "Ａ", "ａ", true},
    {"omega", "Ω", "ω", true},
    {"ASCII i", "I", "i", true},
    {"capital sharp s", "ẞ", "ß", false},
    {"final sigma", "ς", "Σ", false},
    {"micro sign and capital mu", "µ", "Μ", false},
    {"titlecase dz", "ǅ", "ǆ", false},
    {"Kelvin sign", "\u212A", "k", false},
    {"Ohm sign", "\u2126", "ω", false},
    {"dotless i", "ı", "I", false},
    {"capital I with a dot", "İ", "i", false},
    {"a word with a capital sharp s", "STRAẞE", "Straße", false},
    {"a word ending in a final sigma", "ΛΌΓΟΣ", "λόγος", false},
}};

}  // namespace zorvane::test
