/*
 * Picks sanitizer error, summary and runtime-error lines out of program output, keeping each one
 * with a trailing newline.
 */
#include "support/sanitizer_report.hpp"

#include <regex>

namespace zorvane::test {

std::string sanitizer_report(std::string_view output) {
    // "==12==ERROR: LeakSanitizer: ...", "SUMMARY: AddressSanitizer: ...", "file.cpp:3:9: runtime error: ..."
    static const std::regex report_line(R"((ERROR|SUMMARY): \w*Sanitizer|: runtime error: )");
    std::string found;
    while (!output.empty()) {
        const auto end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        // A last line without a newline is still checked; taking it empties the view and ends the
        // loop.
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (std::regex_search(line.begin(), line.end(), report_line)) found += std::string(line) + "\n";
    }
    return found;
}

}  // namespace zorvane::test
