#pragma once
// What a replacing write leaves when its process ends before the rename, made for real.
#include <filesystem>
#include <string_view>

namespace zorvane::test {

// A child process starts a replacing write of `path`, writes `bytes` and ends at once, before the
// rename. The sibling it leaves, found by the platform's own test of sibling names (empty when none
// is there).
std::filesystem::path leave_replacing_sibling(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zorvane::test
