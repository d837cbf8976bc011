#pragma once
// Reads a command's arguments from the page's JSON object, by key, into the few kinds the
// commands take. A missing or ill-typed argument gives a plain text naming the command and the key.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace zorvane::shell {

class ArgReader {
public:
    ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

    std::expected<std::string, std::string> text(std::string_view key) const;
    // A string, null or a missing key (both none).
    std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
    std::expected<bool, std::string> boolean(std::string_view key) const;
    std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;
    // Any value; null and a missing key give none. Never fails.
    std::optional<Json> optional_value(std::string_view key) const;

private:
    const Json* find(std::string_view key) const;
    std::string missing(std::string_view key) const;
    std::string wrong_type(std::string_view key, const Json& found, std::string_view expected) const;

    std::string command_;
    const Json& args_;
};

// How the JSON reader names a value it did not expect: "string \"x\"", "integer `5`", "null", ...
std::string unexpected_json(const Json& value);

}  // namespace zorvane::shell
