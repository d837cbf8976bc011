#pragma once
// The error record every operation answers and the progress record long operations report.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json.hpp"
#include "common/record.hpp"
#include "platform/errors.hpp"

namespace zorvane {

// Written with "fix" only when it has a text, "refused" only when true and "details" only when not null.
struct AppError {
    std::string code;
    std::string message;
    std::string fix;
    bool refused = false;
    Json details = nullptr;

    static constexpr std::string_view record_name = "AppError";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("code", &AppError::code),
            rec::required("message", &AppError::message),
            rec::defaulted("fix", &AppError::fix, rec::Omit::when_empty),
            rec::defaulted("refused", &AppError::refused, rec::Omit::when_false),
            rec::defaulted("details", &AppError::details, rec::Omit::when_null),
        };
    }
};

// What every operation answers: its result, or the error record the command answers.
template <class T>
using Result = std::expected<T, AppError>;

// Written with "doing" only when it is set (also to the empty text).
struct Progress {
    std::string stage;
    std::string text;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::optional<std::string> doing;

    static constexpr std::string_view record_name = "Progress";
    static constexpr auto fields() {
        return std::tuple{
            rec::required("stage", &Progress::stage),
            rec::required("text", &Progress::text),
            rec::required("done", &Progress::done),
            rec::required("total", &Progress::total),
            rec::optional_defaulted("doing", &Progress::doing, rec::Omit::when_absent),
        };
    }
};

// Where a long operation reports its progress; called on the operation's own thread.
using ProgressFn = std::function<void(const Progress&)>;

AppError app_error(std::string code, std::string message);
AppError app_refusal(std::string code, std::string message, std::string fix);
AppError io_app_error(std::string code, std::string_view message, const platform::IoError& error);
AppError choice_write_error(const platform::IoError& error);

Progress progress_event(std::string stage, std::string text, std::uint64_t done, std::uint64_t total);
Progress progress_with_doing(Progress progress, std::string doing);

Json app_error_to_json(const AppError& error);
struct ProgressPayload {
    std::string event;
    std::string json;  // compact
};
ProgressPayload progress_payload(std::string_view event, const Progress& progress);
std::string app_error_debug_text(const AppError& error);

}  // namespace zorvane
