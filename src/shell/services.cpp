/*
 * Thin wrappers that give the command layer the common JSON writer, the error converter and the
 * "ruel-progress" payload.
 */
#include "shell/services.hpp"

namespace zorvane::shell {

std::expected<std::string, std::string> compact_json(const Json& value) { return to_json_compact(value); }

Json error_json(const AppError& error) { return app_error_to_json(error); }

std::expected<std::string, std::string> progress_json(const Progress& progress) {
    return progress_payload("ruel-progress", progress).json;
}

}  // namespace zorvane::shell
