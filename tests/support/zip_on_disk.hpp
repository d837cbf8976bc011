#pragma once
// Tools of the benchmarks: incompressible data made from a seed, a release zip written entry by entry
// straight to disk (no file ever whole in memory), and the process's peak memory.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/records_release.hpp"

namespace zorvane::test {

// Fills the buffer with bytes that don't compress, the same for the same seed.
void fill_noise(std::string& buffer, std::uint64_t seed);

struct ZipSpan {
    std::uint64_t first = 0, last = 0;  // the entry's bytes in the zip, local header included
    bool deflated = false;
};

class ZipOnDisk {
public:
    explicit ZipOnDisk(const std::filesystem::path& path);
    // Adds an entry of `size` bytes of noise from `seed`; fills the file's size and SHA-256.
    ZipSpan add(const std::string& name, std::uint64_t size, bool deflate, std::uint64_t seed, FileEntry& file);
    // Adds a small stored entry with these bytes.
    ZipSpan add_bytes(const std::string& name, const std::string& bytes);
    // Writes the table of contents; answers the zip's size.
    std::uint64_t finish();

private:
    // The directory record of an entry: `fields` are the 26 bytes its local header holds after the
    // signature (version needed to name length, extra length).
    void add_central(const std::string& fields, const std::string& name, std::uint64_t offset);
    std::ofstream out_;
    std::string central_;
    std::size_t count_ = 0;
};

// The process's peak resident memory (VmHWM) in MB, and a way to start measuring it afresh (false
// where the system can't).
double peak_mb();
bool reset_peak();

}  // namespace zorvane::test
