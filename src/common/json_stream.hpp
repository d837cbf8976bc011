#pragma once
// The streaming JSON reader under every document and record reader. Records are decoded while the
// text is read, so the first fault in document order is the one reported, at its own position.
// Error texts and positions follow one fixed convention: a syntax error points at the offending
// byte, an error about a value at the last byte read when it was found.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace zorvane::json {

// A number as read: whole numbers stay integers when they fit, everything else is a double.
struct Number {
    enum class Kind { unsigned_int, signed_int, floating } kind = Kind::unsigned_int;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
};

// The shortest text that reads back to the same double, always with a fraction or an exponent.
std::string format_double(double value);
// A text in double quotes with the writer's escapes (used inside error texts).
std::string quoted(std::string_view text);
// How an error text names a value that stood where something else was expected.
std::string describe(const Number& number);
std::string describe(const Json& value);

class Reader {
public:
    explicit Reader(std::string_view input) : in_(input) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Record a fault (the first one wins) and answer false. "consumed" points at the last byte read,
    // "next" at the byte after it.
    bool fail_consumed(std::string_view message);
    bool fail_next(std::string_view message);
    // The input ended early: the error stands after its last byte.
    bool fail_eof(std::string_view message);

    // Skips white space and answers the next byte, or -1 at the end of the input.
    int peek();
    void bump() { ++pos_; }

    // A value of the wrong kind stands next: read it to name it, then fail with
    // "invalid type: {found}, expected {expected}". Always answers false.
    bool invalid_type(std::string_view expected);

    bool read_string(std::string& out, std::string_view expected);
    bool read_bool(bool& out, std::string_view expected);
    // An unsigned whole number up to max; name is "u32" or "u64".
    bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view name);
    // Answers true with is_null set when the next value is null (consumed), else leaves it.
    bool read_null(bool& is_null);
    bool read_value(Json& out);
    bool skip_value();

    // Containers. begin_* expects the next byte to be its bracket. `first` belongs to the caller,
    // one per open container; `more` tells whether an element or key follows.
    bool begin_array();
    bool next_element(bool& first, bool& more);
    bool end_array();
    bool begin_object();
    bool next_key(bool& first, bool& more, std::string& key);
    bool colon();
    bool end_object();

    // Only white space may follow the value.
    bool finish();

private:
    bool fail_at(std::size_t index, std::string_view message);
    bool enter();
    bool parse_ident(std::string_view rest);
    bool parse_number(bool positive, Number& out);
    bool parse_string_body(std::string& out);
    bool parse_escape(std::string& out);
    bool parse_hex4(std::uint32_t& out);
    // A value, array or object; built into *out, or only checked when out is null.
    bool value(Json* out);
    bool array(Json* out);
    bool object(Json* out);

    std::string_view in_;
    std::size_t pos_ = 0;
    int depth_left_ = 128;
    std::string error_;
    // Strings and keys that are checked but not kept.
    std::string scratch_;
};

}  // namespace zorvane::json
