/*
 * Wraps the strict reader from json_stream as whole-document parsing, and writes Json values as
 * text by hand rather than through the library's dump. The Writer walks the value recursively,
 * appending to one string. A string or key that isn't valid UTF-8 stops it, and write_text turns
 * that into the single fixed error text. Pretty output puts each element and member on its own
 * line, indented two spaces per level, with the closing bracket on the parent's level. Compact
 * output has no white space.
 */
#include "common/json.hpp"

#include <cmath>

#include "common/json_stream.hpp"
#include "common/text.hpp"

namespace zorvane {

namespace {

std::expected<Json, std::string> parse_whole(std::string_view input) {
    json::Reader reader(input);
    Json value;
    // finish makes any text after the value an error, so "1 2" fails at the '2'. The error is the
    // reader's message with its line and column.
    if (!reader.read_value(value) || !reader.finish()) return std::unexpected(reader.error());
    return value;
}

class Writer {
public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    bool write(const Json& value, int level) {
        switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
        // Discarded and binary values have no JSON form, so they come out as null, just as null
        // does.
        case Json::value_t::binary: out += "null"; return true;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return true;
        // Integers are written as plain digits, with no fraction or exponent.
        case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return true;
        case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return true;
        case Json::value_t::number_float: {
            const double d = value.get<double>();
            // A value that can't be read back as a number is written as null.
            out += std::isfinite(d) ? json::format_double(d) : "null";
            return true;
        }
        case Json::value_t::string: return string(value.get_ref<const std::string&>());
        case Json::value_t::array: {
            // An empty array is written "[]" even in pretty form, with no line break inside.
            if (value.empty()) {
                out += "[]";
                return true;
            }
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                // Each element starts one level deeper, and close then puts the bracket back on
                // this level. Example: pretty [1,2] at level 0 gives "[\n  1,\n  2\n]".
                separator(first, level + 1);
                if (!write(element, level + 1)) return false;
            }
            close(level);
            out += ']';
            return true;
        }
        case Json::value_t::object: {
            if (value.empty()) {
                out += "{}";
                return true;
            }
            out += '{';
            bool first = true;
            // Members come out in the order the ordered_json holds them, which is insertion order.
            for (const auto& [key, member] : value.items()) {
                separator(first, level + 1);
                // A key is checked for UTF-8 just like a string value.
                if (!string(key)) return false;
                out += pretty_ ? ": " : ":";
                if (!write(member, level + 1)) return false;
            }
            close(level);
            out += '}';
            return true;
        }
        }
        // Not reached for the listed kinds, since every case above returns.
        return true;
    }

    std::string out;

private:
    bool string(const std::string& text) {
        // The text is checked before quoting. A failure here stops every enclosing write, so
        // write_text returns the error instead of the partial text.
        if (!text::valid_utf8(text)) return false;
        out += json::quoted(text);
        return true;
    }
    // Puts a comma before every element but the first, then, in pretty form, a line break and the
    // indent of the given level.
    void separator(bool& first, int level) {
        if (!first) out += ',';
        first = false;
        if (pretty_) {
            out += '\n';
            out.append(static_cast<std::size_t>(level) * 2, ' ');
        }
    }
    void close(int level) {
        if (pretty_) {
            out += '\n';
            out.append(static_cast<std::size_t>(level) * 2, ' ');
        }
    }

    bool pretty_;
};

std::expected<std::string, std::string> write_text(const Json& value, bool pretty) {
    Writer writer(pretty);
    // Every false from the Writer comes from a text that isn't valid UTF-8, so one error text
    // covers all failures.
    if (!writer.write(value, 0)) return std::unexpected(std::string(json_text_not_utf8));
    return std::move(writer.out);
}

}  // namespace

std::expected<Json, std::string> parse_json_text(std::string_view text) { return parse_whole(text); }

std::expected<Json, std::string> parse_json_bytes(std::span<const std::uint8_t> bytes) {
    // The bytes are viewed as chars in place, without a copy.
    return parse_whole(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<Json, std::string> parse_json_bytes(std::string_view bytes) { return parse_whole(bytes); }

std::expected<std::string, std::string> to_json_pretty(const Json& value) { return write_text(value, true); }

std::expected<std::string, std::string> to_json_compact(const Json& value) { return write_text(value, false); }

std::string_view without_leading_boms(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

}  // namespace zorvane
