/*
 * Builds AppError and Progress values and turns them into JSON or text for output. io_app_error
 * folds a platform IoError's text into a message and adds advice when access was denied. The JSON
 * writers work on copies whose texts are made writable first, so invalid UTF-8 never stops an
 * error or progress event from going out.
 */
#include "common/app_error.hpp"

#include "common/json_stream.hpp"
#include "common/text.hpp"

namespace zorvane {

namespace {

std::string replace_marker(std::string text) {
    static constexpr std::string_view marker = "%1";
    static constexpr std::string_view replacement = "the program";
    // The search resumes after the inserted text, so "%1 and %1" becomes "the program and the
    // program" and an inserted replacement is never searched again.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + replacement.size())) {
        text.replace(at, marker.size(), replacement);
    }
    return text;
}

}  // namespace

// A plain error is not a refusal and has no fix; app_refusal below sets refused and carries the
// fix text.
AppError app_error(std::string code, std::string message) {
    return AppError{std::move(code), std::move(message), "", false, nullptr};
}

AppError app_refusal(std::string code, std::string message, std::string fix) {
    return AppError{std::move(code), std::move(message), std::move(fix), true, nullptr};
}

AppError io_app_error(std::string code, std::string_view message, const platform::IoError& error) {
    std::string text(message);
    text += " (";
    text += replace_marker(error.text);
    text += ").";
    // The advice is added only when the platform reports that access was denied.
    if (error.access_denied()) text += " Close Black Ops II and Plutonium, then try again.";
    return app_error(std::move(code), std::move(text));
}

AppError choice_write_error(const platform::IoError& error) {
    return io_app_error("choice_write", "Couldn't save your choice", error);
}

Progress progress_event(std::string stage, std::string text, std::uint64_t done, std::uint64_t total) {
    return Progress{std::move(stage), std::move(text), done, total, std::nullopt};
}

Progress progress_with_doing(Progress progress, std::string doing) {
    progress.doing = std::move(doing);
    return progress;
}

// The writers of these records can't fail: a text that is not valid UTF-8 (a path put into a
// message) goes out with the bad bytes replaced rather than not at all.
Json app_error_to_json(const AppError& error) {
    AppError copy = error;
    for (auto* text : {&copy.code, &copy.message, &copy.fix}) rec::make_writable(*text);
    // Should conversion still fail, a null Json goes out in place of the error.
    return rec::to_value(copy).value_or(Json());
}

ProgressPayload progress_payload(std::string_view event, const Progress& progress) {
    Progress copy = progress;
    rec::make_writable(copy.stage);
    rec::make_writable(copy.text);
    if (copy.doing) rec::make_writable(*copy.doing);
    // An empty object "{}" stands in for a progress record that couldn't be written.
    return ProgressPayload{std::string(event), rec::to_compact(copy).value_or("{}")};
}

std::string app_error_debug_text(const AppError& error) {
    std::string details = "Null";
    // Details that are null, or that can't be written, show as the word Null.
    if (!error.details.is_null()) details = to_json_compact(error.details).value_or("Null");
    return "AppError { code: " + json::quoted(error.code) + ", message: " + json::quoted(error.message) +
           ", fix: " + json::quoted(error.fix) + ", refused: " + (error.refused ? "true" : "false") +
           ", details: " + details + " }";
}

}  // namespace zorvane
