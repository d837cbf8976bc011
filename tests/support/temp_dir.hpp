#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane::test {

class TempDir {
public:
    // Under $TMPDIR (or /tmp).
    TempDir();
    // Under the given folder, e.g. /dev/shm to get a second file system.
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Writes a file, making the folders above it.
void write_text(const std::filesystem::path& path, std::string_view text);
// The whole file; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// A file of `size` bytes of a repeating pattern.
void write_sized(const std::filesystem::path& path, std::size_t size);
void make_folders(const std::filesystem::path& path);
// A folder beside the test program (in the build folder): a second real file system beside /dev/shm.
std::filesystem::path build_scratch_base();

}  // namespace zorvane::test
