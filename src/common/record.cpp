/*
 * Value-mode checks for the codecs: each stores its error text in err and answers false, so a
 * caller can return its result as it stands.
 */
#include "common/record.hpp"

namespace zorvane::rec {

bool value_type_error(const Json& value, std::string_view expecting, std::string& err) {
    err = "invalid type: " + json::describe(value) + ", expected " + std::string(expecting);
    return false;
}

bool read_unsigned_value(const Json& value, std::uint64_t& out, std::uint64_t max, std::string_view name,
                         std::string& err) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= max) {
            out = u;
            return true;
        }
    } else if (value.is_number_integer()) {
        const auto i = value.get<std::int64_t>();
        if (i >= 0 && static_cast<std::uint64_t>(i) <= max) {
            out = static_cast<std::uint64_t>(i);
            return true;
        }
    } else {
        // Any value that is not an integer, a float included, is a type error.
        return value_type_error(value, name, err);
    }
    err = "invalid value: " + json::describe(value) + ", expected " + std::string(name);
    return false;
}

bool check_text(const std::string& text, std::string& err) {
    if (text::valid_utf8(text)) return true;
    err = json_text_not_utf8;
    return false;
}

void make_writable(std::string& text) {
    // Valid text is left as it is; only invalid bytes trigger the lossy copy.
    if (!text::valid_utf8(text)) text = text::lossy_utf8(text);
}

}  // namespace zorvane::rec
