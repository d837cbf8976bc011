#pragma once
// A sanitizer build's report in a program's output: a test that starts the program fails on one.
#include <string>
#include <string_view>

namespace zorvane::test {

// The lines of `output` that belong to a sanitizer's report (AddressSanitizer, LeakSanitizer,
// UndefinedBehaviorSanitizer): their error and summary lines. Empty when there is none.
std::string sanitizer_report(std::string_view output);

}  // namespace zorvane::test
