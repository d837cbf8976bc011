/*
 * Turns a command's JSON arguments into typed values, one key at a time, and words every refusal
 * the same way. find looks a key up in the object, and text, boolean, texts and the optional
 * readers each check the found value's type. A missing key goes to missing and a wrong type goes
 * to wrong_type, and both name the command and the key. unexpected_json names the value that was
 * found, using written so that even text which is not valid UTF-8 can be shown.
 */
#include "shell/args.hpp"

#include "common/text.hpp"

namespace zorvane::shell {

namespace {

// The value as our writer writes it; a text that isn't UTF-8 is shown with U+FFFD.
std::string written(const Json& value) {
    // The compact writer can fail, for example on a string that is not valid UTF-8; only then does
    // the fallback below run.
    if (auto out = to_json_compact(value)) return *out;
    if (value.is_string()) {
        // Rewrites the string lossily so bad bytes become U+FFFD, then tries the writer again.
        if (auto out = to_json_compact(Json(text::lossy_utf8(value.get_ref<const std::string&>())))) return *out;
    }
    // Reached only when even the lossy string can't be written, or the value is not a string.
    return "?";
}

}  // namespace

std::string unexpected_json(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + written(value) + "`";
    case Json::value_t::number_float: return "floating point `" + written(value) + "`";
    // The written form of a string includes its JSON quotes, so "x" reads as: string "x".
    case Json::value_t::string: return "string " + written(value);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

const Json* ArgReader::find(std::string_view key) const {
    // Arguments that aren't an object make every key missing, so required reads fail and optional
    // reads give none.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(std::string(key));
    return it == args_.end() ? nullptr : &*it;
}

std::string ArgReader::missing(std::string_view key) const {
    // For key url of command open_link this gives: invalid args `url` for command `open_link`:
    // command open_link missing required key url.
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: command " + command_ +
           " missing required key " + std::string(key);
}

std::string ArgReader::wrong_type(std::string_view key, const Json& found, std::string_view expected) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ +
           "`: invalid type: " + unexpected_json(found) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> ArgReader::text(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return std::unexpected(missing(key));
    if (!v->is_string()) return std::unexpected(wrong_type(key, *v, "a string"));
    return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> ArgReader::optional_text(std::string_view key) const {
    const Json* v = find(key);
    // A null value counts as absent, so {"modId": null} and {} both give none.
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(wrong_type(key, *v, "a string"));
    return std::optional<std::string>(v->get<std::string>());
}

std::expected<bool, std::string> ArgReader::boolean(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return std::unexpected(missing(key));
    if (!v->is_boolean()) return std::unexpected(wrong_type(key, *v, "a boolean"));
    return v->get<bool>();
}

std::expected<std::vector<std::string>, std::string> ArgReader::texts(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return std::unexpected(missing(key));
    if (!v->is_array()) return std::unexpected(wrong_type(key, *v, "a sequence"));
    std::vector<std::string> out;
    for (const auto& item : *v) {
        // The first item that isn't a string fails the whole read, and the message names the
        // list's key with that item's type.
        if (!item.is_string()) return std::unexpected(wrong_type(key, item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<Json> ArgReader::optional_value(std::string_view key) const {
    const Json* v = find(key);
    // Returns a copy, so the result outlives the arguments the reader points into.
    if (!v || v->is_null()) return std::nullopt;
    return *v;
}

}  // namespace zorvane::shell
