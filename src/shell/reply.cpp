/*
 * Builds replies as compact JSON text. A value that can't be written becomes an error reply
 * carrying the writer's text, and error_text falls back to a fixed JSON sentence.
 */
#include "shell/shell.hpp"

#include "common/text.hpp"

namespace zorvane::shell {

Reply Reply::value_of(const Json& value) {
    auto text = to_json_compact(value);
    if (!text) return error_text(text.error());
    return Reply{true, std::move(*text)};
}

Reply Reply::error_value(const Json& value) {
    auto text = to_json_compact(value);
    if (!text) return error_text(text.error());
    return Reply{false, std::move(*text)};
}

Reply Reply::error_text(std::string_view message) {
    auto written = to_json_compact(Json(text::lossy_utf8(message)));
    return Reply{false, written ? std::move(*written) : std::string(R"("The answer could not be written.")")};
}

}  // namespace zorvane::shell
