/*
 * Makes uniquely named scratch folders under $TMPDIR, /tmp or a chosen base and removes them with
 * everything inside, plus small file helpers the tests share.
 */
#include "temp_dir.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zorvane::test {

namespace {

std::filesystem::path make_unique_dir(const std::filesystem::path& base) {
    std::filesystem::create_directories(base);
    std::string pattern = (base / "zorvane-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed under " + base.string());
    return std::filesystem::path(pattern);
}

std::filesystem::path default_base() {
    const char* tmp = ::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return (tmp && *tmp) ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

}  // namespace

TempDir::TempDir() : path_(make_unique_dir(default_base())) {}
TempDir::TempDir(const std::filesystem::path& base) : path_(make_unique_dir(base)) {}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string, not an error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_sized(const std::filesystem::path& path, std::size_t size) {
    std::string bytes(size, '\0');
    // The i / 251 term shifts the letters every 251 bytes so the content does not repeat every 26:
    // byte 0 is 'a', byte 1 'h', byte 251 'q'.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    write_text(path, bytes);
}

void make_folders(const std::filesystem::path& path) { std::filesystem::create_directories(path); }

std::filesystem::path build_scratch_base() {
    // Beside the test program, which lives in the build folder, whatever the working folder is.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Falls back to /tmp/scratch when /proc/self/exe cannot be read; the folder is not created
    // here.
    return (ec ? std::filesystem::path("/tmp") : exe.parent_path()) / "scratch";
}

}  // namespace zorvane::test
