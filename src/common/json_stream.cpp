/*
 * Implements the strict JSON reader used by the rest of the program, along with the number and
 * string formatting shared with the writer and the value descriptions used in error texts. The
 * Reader keeps a position in the input, a count of remaining depth and an error text. Every step
 * returns false on failure; the first failure's message, with its line and column, is kept and
 * later ones are ignored. read_value and skip_value go through value, which dispatches on the next
 * non-space byte. The typed reads and the begin, next and end calls let a caller walk a document
 * field by field. Numbers are classed as unsigned, signed or floating before any Json is built.
 */
#include "common/json_stream.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "common/text.hpp"

namespace zorvane::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// from_chars reports both overflow and underflow as out of range; the decimal magnitude tells them
// apart: a value whose first significant digit stands left of the decimal point after the exponent
// is applied overflowed.
bool overflowed(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    long long lead = 0;
    bool found = false;
    long long int_digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        if (found || text[i] != '0') {
            found = true;
            ++int_digits;
        }
    }
    // lead is the count of significant integer digits or, when there are none, minus the zeros
    // after the point before the first non-zero digit. For example, "123.4" gives 3 and "0.001"
    // gives -2.
    lead = int_digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        long long zeros = 0;
        for (; i < text.size() && is_digit(text[i]); ++i) {
            if (!found) {
                if (text[i] == '0') {
                    ++zeros;
                } else {
                    found = true;
                    lead = -zeros;
                }
            }
        }
    }
    long long exp = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
        for (; i < text.size() && is_digit(text[i]); ++i) {
            // The exponent stops growing past 100000000, so a very long exponent can't overflow
            // the counter; only the sign of the final sum matters.
            if (exp < 100000000) exp = exp * 10 + (text[i] - '0');
        }
        if (neg) exp = -exp;
    }
    // For example, "1e400" gives 1 + 400 > 0, an overflow, while "1e-400" gives 1 - 400, an
    // underflow. A text with no non-zero digit never counts as an overflow.
    return found && lead + exp > 0;
}

}  // namespace

// Builds the shortest text that reads back as the same double. It always has a point or an
// exponent, so the text reads back as a float and not as an integer.
std::string format_double(double value) {
    // Zero keeps its sign and is written plainly; the scientific form below would give it an
    // exponent.
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    // sci is d[.ddd]e±XX: split into the digits and the decimal exponent of the first digit.
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exp10 = 0;
    // A leading '+' is skipped because from_chars for integers accepts only a '-' sign.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // position of the decimal point counted from the first digit
    // Plain form with trailing zeros when every digit stands left of the point and the point is at
    // most 16 places in. For example, 1500 is "1.5e+03": digits "15", kk 4, giving "1500.0".
    if (kk >= length && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - length), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

std::string quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out += '"';
    return out;
}

// Gives the found value in "invalid type" and "invalid value" errors, for example integer `5` or
// floating point `1.5`.
std::string describe(const Number& number) {
    switch (number.kind) {
    case Number::Kind::unsigned_int: return "integer `" + std::to_string(number.u) + "`";
    case Number::Kind::signed_int: return "integer `" + std::to_string(number.i) + "`";
    case Number::Kind::floating: break;
    }
    return "floating point `" + format_double(number.f) + "`";
}

// Describes an already built value in the same words as the stream reader, so an error reads alike
// from either source. Arrays and objects are named without their content.
std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
        return describe(Number{Number::Kind::unsigned_int, value.get<std::uint64_t>(), 0, 0.0});
    case Json::value_t::number_integer:
        return describe(Number{Number::Kind::signed_int, 0, value.get<std::int64_t>(), 0.0});
    case Json::value_t::number_float: return describe(Number{Number::Kind::floating, 0, 0, value.get<double>()});
    case Json::value_t::string: return "string " + json::quoted(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "bytes";
    case Json::value_t::null:
    case Json::value_t::discarded: break;
    }
    return "null";
}

// `end` counts the bytes up to and including the one the error names. The lines are counted in the
// bytes before that one, so a line feed that is itself the fault stands at the end of its own line.
bool Reader::fail_at(std::size_t end, std::string_view message) {
    if (!error_.empty()) return false;
    const std::string_view before = in_.substr(0, end == 0 ? 0 : end - 1);
    const auto nl = before.rfind('\n');
    const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
    const auto line = 1 + std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
    error_ = std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
    return false;
}

// For a fault in a byte already consumed, which pos_ then counts.
bool Reader::fail_consumed(std::string_view message) { return fail_at(pos_, message); }

// For a fault in the byte not yet consumed. At the end of input the column is that of the last
// byte.
bool Reader::fail_next(std::string_view message) { return fail_at(std::min(pos_ + 1, in_.size()), message); }

// The end of the input lies after every byte, a last line feed included.
bool Reader::fail_eof(std::string_view message) {
    if (!error_.empty()) return false;
    const auto nl = in_.rfind('\n');
    const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
    const auto line = 1 + std::count(in_.begin(), in_.end(), '\n');
    error_ = std::string(message) + " at line " + std::to_string(line) + " column " +
             std::to_string(in_.size() - line_start);
    // Moving to the end makes any later peek report end of input.
    pos_ = in_.size();
    return false;
}

// Skips white space by moving pos_ past it, then returns the next byte as 0 to 255, or -1 at the
// end, without consuming it.
int Reader::peek() {
    while (pos_ < in_.size() && is_ws(in_[pos_])) ++pos_;
    return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : -1;
}

// Matches the rest of a literal after its first byte, consuming each byte it compares. For
// example, "nul" fails at the end with an EOF error, and "nux" fails with expected ident at the
// 'x'.
bool Reader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= in_.size()) return fail_eof("EOF while parsing a value");
        if (in_[pos_++] != expected) return fail_consumed("expected ident");
    }
    return true;
}

bool Reader::parse_number(bool positive, Number& out) {
    // pos_ is on the first digit, and a minus, if any, was already consumed, so start steps back
    // one byte to include the minus in the text given to from_chars.
    const std::size_t start = positive ? pos_ : pos_ - 1;
    if (pos_ >= in_.size()) return fail_eof("EOF while parsing a value");
    const char first = in_[pos_++];
    std::uint64_t sig = 0;
    bool is_float = false;
    if (first == '0') {
        // A leading zero may not be followed by a digit, so "01" fails at the '1'.
        if (pos_ < in_.size() && is_digit(in_[pos_])) return fail_next("invalid number");
    } else if (first >= '1' && first <= '9') {
        sig = static_cast<std::uint64_t>(first - '0');
        while (pos_ < in_.size() && is_digit(in_[pos_])) {
            const auto d = static_cast<std::uint64_t>(in_[pos_] - '0');
            // Integer digits past the uint64 range turn the number into a float instead of
            // failing, and sig stops growing from then on. For example, 18446744073709551616
            // reaches this test with sig 1844674407370955161 and d 6, which is over the limit.
            if (!is_float && sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10) is_float = true;
            if (!is_float) sig = sig * 10 + d;
            ++pos_;
        }
    } else {
        return fail_consumed("invalid number");
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
        ++pos_;
        std::size_t digits = 0;
        while (pos_ < in_.size() && is_digit(in_[pos_])) {
            ++pos_;
            ++digits;
        }
        // A point must be followed by a digit: "1." fails with an EOF error at the end, and "1.x"
        // fails as an invalid number.
        if (digits == 0) {
            return pos_ >= in_.size() ? fail_eof("EOF while parsing a value") : fail_next("invalid number");
        }
        is_float = true;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
        if (pos_ >= in_.size()) return fail_eof("EOF while parsing a value");
        if (!is_digit(in_[pos_++])) return fail_consumed("invalid number");
        while (pos_ < in_.size() && is_digit(in_[pos_])) ++pos_;
        is_float = true;
    }
    if (!is_float) {
        // Minus zero is the whole number 0.
        if (positive || sig == 0) {
            out = Number{Number::Kind::unsigned_int, sig, 0, 0.0};
        } else if (sig <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
            out = Number{Number::Kind::signed_int, 0, static_cast<std::int64_t>(0 - sig), 0.0};
        } else {
            out = Number{Number::Kind::floating, 0, 0, -static_cast<double>(sig)};
        }
        return true;
    }
    const std::string_view text = in_.substr(start, pos_ - start);
    double value = 0.0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range result from from_chars is split by overflowed. An overflow is an error,
    // while an underflow reads as zero with the number's sign, so "-1e-400" gives -0.0.
    if (res.ec == std::errc::result_out_of_range) {
        if (overflowed(text)) return fail_consumed("number out of range");
        value = positive ? 0.0 : -0.0;
    } else if (res.ec != std::errc{}) {
        return fail_consumed("invalid number");
    }
    out = Number{Number::Kind::floating, 0, 0, value};
    return true;
}

// Reads exactly four hex digits of either case into out, most significant first; for example,
// "00e9" gives 0xE9.
bool Reader::parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
        if (pos_ >= in_.size()) return fail_eof("EOF while parsing a string");
        const char c = in_[pos_++];
        std::uint32_t v = 0;
        if (c >= '0' && c <= '9') {
            v = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            v = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            v = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return fail_consumed("invalid escape");
        }
        out = (out << 4) | v;
    }
    return true;
}

bool Reader::parse_escape(std::string& out) {
    if (pos_ >= in_.size()) return fail_eof("EOF while parsing a string");
    switch (in_[pos_++]) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return fail_consumed("invalid escape");
    }
    std::uint32_t cp = 0;
    if (!parse_hex4(cp)) return false;
    // A low surrogate is accepted only straight after a high one.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_consumed("lone trailing surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        for (char c : {'\\', 'u'}) {
            if (pos_ >= in_.size()) return fail_eof("EOF while parsing a string");
            if (in_[pos_] != c) return fail_next("unexpected end of hex escape");
            ++pos_;
        }
        std::uint32_t low = 0;
        if (!parse_hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail_consumed("lone leading surrogate in hex escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(out, static_cast<char32_t>(cp));
    return true;
}

// Called after the opening quote. It copies runs of plain bytes at once and stops at a quote, a
// backslash or a control byte. The UTF-8 check runs on the finished text, so escapes yielding
// valid code points pass while raw invalid bytes fail.
bool Reader::parse_string_body(std::string& out) {
    out.clear();
    for (;;) {
        std::size_t run = pos_;
        while (run < in_.size()) {
            const auto c = static_cast<unsigned char>(in_[run]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++run;
        }
        out.append(in_.substr(pos_, run - pos_));
        pos_ = run;
        if (pos_ >= in_.size()) return fail_eof("EOF while parsing a string");
        const char c = in_[pos_++];
        if (c == '"') break;
        if (c == '\\') {
            if (!parse_escape(out)) return false;
            continue;
        }
        return fail_consumed("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (!text::valid_utf8(out)) return fail_consumed("invalid unicode code point");
    return true;
}

// Reads the offending value only to name it in the message. For example, reading a string where 5
// stands gives "invalid type: integer `5`, expected" followed by the wanted name. Arrays and
// objects are named without being read. A syntax error inside the value is reported instead of the
// type error.
bool Reader::invalid_type(std::string_view expected) {
    const int c = peek();
    std::string found;
    if (c == -1) return fail_eof("EOF while parsing a value");
    if (c == 'n') {
        bump();
        if (!parse_ident("ull")) return false;
        found = "null";
    } else if (c == 't') {
        bump();
        if (!parse_ident("rue")) return false;
        found = "boolean `true`";
    } else if (c == 'f') {
        bump();
        if (!parse_ident("alse")) return false;
        found = "boolean `false`";
    } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (c == '-') bump();
        Number n;
        if (!parse_number(c != '-', n)) return false;
        found = describe(n);
    } else if (c == '"') {
        bump();
        std::string s;
        if (!parse_string_body(s)) return false;
        found = "string " + json::quoted(s);
    } else if (c == '[') {
        found = "sequence";
    } else if (c == '{') {
        found = "map";
    } else {
        return fail_next("expected value");
    }
    return fail_consumed("invalid type: " + found + ", expected " + std::string(expected));
}

// expected names the wanted type in the error when the next value is of another kind.
bool Reader::read_string(std::string& out, std::string_view expected) {
    if (peek() != '"') return invalid_type(expected);
    bump();
    return parse_string_body(out);
}

bool Reader::read_bool(bool& out, std::string_view expected) {
    const int c = peek();
    if (c == 't') {
        bump();
        out = true;
        return parse_ident("rue");
    }
    if (c == 'f') {
        bump();
        out = false;
        return parse_ident("alse");
    }
    return invalid_type(expected);
}

// Accepts only a non-negative integer up to max. A negative integer is an invalid value and a
// float an invalid type; for example, max 255 with 300 gives "invalid value: integer `300`".
bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view name) {
    const int c = peek();
    if (c != '-' && !(c >= '0' && c <= '9')) return invalid_type(name);
    if (c == '-') bump();
    Number n;
    if (!parse_number(c != '-', n)) return false;
    switch (n.kind) {
    case Number::Kind::unsigned_int:
        if (n.u <= max) {
            out = n.u;
            return true;
        }
        break;
    case Number::Kind::signed_int: break;
    case Number::Kind::floating:
        return fail_consumed("invalid type: " + describe(n) + ", expected " + std::string(name));
    }
    return fail_consumed("invalid value: " + describe(n) + ", expected " + std::string(name));
}

// Consumes a null if one is next and reports whether it did. Anything else is left for the caller
// to read.
bool Reader::read_null(bool& is_null) {
    is_null = peek() == 'n';
    if (!is_null) return true;
    bump();
    return parse_ident("ull");
}

// Each array or object uses one level of depth_left_. Reaching zero fails before the bracket is
// consumed, and end_array or end_object gives the level back.
bool Reader::enter() {
    if (--depth_left_ == 0) return fail_next("recursion limit exceeded");
    return true;
}

bool Reader::begin_array() {
    if (!enter()) return false;
    bump();
    return true;
}

bool Reader::begin_object() {
    if (!enter()) return false;
    bump();
    return true;
}

// Called before each element. more stays false at ']', which is left for end_array. After the
// first element a comma is required, and a comma followed by ']' is a trailing comma error.
bool Reader::next_element(bool& first, bool& more) {
    more = false;
    int c = peek();
    if (c == ']') return true;
    if (c == -1) return fail_eof("EOF while parsing a list");
    if (first) {
        first = false;
    } else if (c == ',') {
        bump();
        c = peek();
    } else {
        return fail_next("expected `,` or `]`");
    }
    if (c == ']') return fail_next("trailing comma");
    if (c == -1) return fail_eof("EOF while parsing a value");
    more = true;
    return true;
}

// Expects the ']' that next_element stopped at. A comma or any other byte here is reported as a
// trailing comma or trailing characters.
bool Reader::end_array() {
    const int c = peek();
    if (c == ']') {
        bump();
        ++depth_left_;
        return true;
    }
    if (c == ',') {
        bump();
        return fail_next(peek() == ']' ? "trailing comma" : "trailing characters");
    }
    if (c == -1) return fail_eof("EOF while parsing a list");
    return fail_next("trailing characters");
}

// Works like next_element for objects and also reads the key into key. A key must be a quoted
// string, so a bare word or number fails with "key must be a string".
bool Reader::next_key(bool& first, bool& more, std::string& key) {
    more = false;
    int c = peek();
    if (c == '}') return true;
    if (c == -1) return fail_eof("EOF while parsing an object");
    if (first) {
        first = false;
    } else if (c == ',') {
        bump();
        c = peek();
    } else {
        return fail_next("expected `,` or `}`");
    }
    if (c == '"') {
        bump();
        more = true;
        return parse_string_body(key);
    }
    if (c == '}') return fail_next("trailing comma");
    if (c == -1) return fail_eof("EOF while parsing a value");
    return fail_next("key must be a string");
}

bool Reader::colon() {
    const int c = peek();
    if (c == ':') {
        bump();
        return true;
    }
    if (c == -1) return fail_eof("EOF while parsing an object");
    return fail_next("expected `:`");
}

bool Reader::end_object() {
    const int c = peek();
    if (c == '}') {
        bump();
        ++depth_left_;
        return true;
    }
    if (c == ',') return fail_next("trailing comma");
    if (c == -1) return fail_eof("EOF while parsing an object");
    return fail_next("trailing characters");
}

bool Reader::read_value(Json& out) { return value(&out); }

// Checks the next value's syntax, depth and strings exactly as reading it would, and builds nothing.
bool Reader::skip_value() { return value(nullptr); }

// A null out means skip: the same checks run, strings go into scratch_, and no Json is built.
bool Reader::value(Json* out) {
    const int c = peek();
    switch (c) {
    case -1: return fail_eof("EOF while parsing a value");
    case 'n':
        bump();
        if (out) *out = nullptr;
        return parse_ident("ull");
    case 't':
        bump();
        if (out) *out = true;
        return parse_ident("rue");
    case 'f':
        bump();
        if (out) *out = false;
        return parse_ident("alse");
    case '"': {
        bump();
        if (!out) return parse_string_body(scratch_);
        std::string s;
        if (!parse_string_body(s)) return false;
        *out = std::move(s);
        return true;
    }
    case '[': return array(out);
    case '{': return object(out);
    default: break;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        if (c == '-') bump();
        Number n;
        if (!parse_number(c != '-', n)) return false;
        if (!out) return true;
        switch (n.kind) {
        case Number::Kind::unsigned_int: *out = n.u; break;
        case Number::Kind::signed_int: *out = n.i; break;
        case Number::Kind::floating: *out = n.f; break;
        }
        return true;
    }
    return fail_next("expected value");
}

bool Reader::array(Json* out) {
    if (!begin_array()) return false;
    if (out) *out = Json::array();
    bool first = true;
    bool more = false;
    for (;;) {
        if (!next_element(first, more)) return false;
        if (!more) break;
        if (!out) {
            if (!value(nullptr)) return false;
            continue;
        }
        Json element;
        if (!value(&element)) return false;
        out->push_back(std::move(element));
    }
    return end_array();
}

// The members are collected first and the object is made from them once: inserting one by one
// would search the keys read so far for every new key.
bool Reader::object(Json* out) {
    if (!begin_object()) return false;
    bool first = true;
    bool more = false;
    if (!out) {
        for (;;) {
            if (!next_key(first, more, scratch_)) return false;
            if (!more) break;
            if (!colon() || !value(nullptr)) return false;
        }
        return end_object();
    }
    using Members = Json::object_t::Container;
    // Up to this many members a key is looked for in place; past it through a hash index.
    constexpr std::size_t scan_limit = 8;
    Members members;
    std::unordered_map<std::string, std::size_t> index;
    std::string key;
    for (;;) {
        if (!next_key(first, more, key)) return false;
        if (!more) break;
        if (!colon()) return false;
        Json member;
        if (!value(&member)) return false;
        Json* slot = nullptr;
        // Duplicates are found by scanning while there are at most eight members. When a key
        // arrives with nine already held, the hash index is built from those nine and kept up to
        // date from then on.
        if (members.size() <= scan_limit) {
            for (auto& [name, held] : members) {
                if (name == key) {
                    slot = &held;
                    break;
                }
            }
        } else {
            if (index.empty()) {
                for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
            }
            if (const auto found = index.find(key); found != index.end()) slot = &members[found->second].second;
        }
        // A repeated key keeps its first place and takes the later value.
        if (slot) {
            *slot = std::move(member);
            continue;
        }
        // Once the index exists, every new key is added to it with its position.
        if (!index.empty()) index.emplace(key, members.size());
        members.emplace_back(std::move(key), std::move(member));
    }
    if (!end_object()) return false;
    *out = Json::object();
    // The members move into the ordered map's container in order, so the object keeps its keys in
    // the order of their first appearance.
    static_cast<Members&>(out->get_ref<Json::object_t&>()) = std::move(members);
    return true;
}

// After the value only white space may remain, so "{} x" fails at the 'x'.
bool Reader::finish() {
    if (peek() != -1) return fail_next("trailing characters");
    return true;
}

}  // namespace zorvane::json
