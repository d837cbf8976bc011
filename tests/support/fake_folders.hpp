#pragma once
// Builders of the folders the program works on: a Plutonium folder and an app folder.
#include <filesystem>

namespace zorvane::test {

// A Plutonium folder with its launcher (bin/plutonium-launcher-win32.exe) and storage/t6.
void make_plutonium_folder(const std::filesystem::path& root);

}  // namespace zorvane::test
