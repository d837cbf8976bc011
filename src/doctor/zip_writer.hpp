#pragma once
// A small ZIP writer for the support zip: each entry is deflated in memory and written straight
// to the open file, then the central directory and the end record follow. Deflated entries with
// UTF-8 names and one time stamp for all; no folders, comments, extra fields, encryption or zip64
// records, so every size, offset and count must fit the format's 32-bit and 16-bit fields.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"
#include "platform/system.hpp"

namespace zorvane {

// The all-ones values stay unused: readers take them for the marks of zip64 records.
inline constexpr std::uint64_t zip_max_offset = 0xFFFF'FFFEu;
inline constexpr std::size_t zip_max_entries = 0xFFFE;
inline constexpr std::size_t zip_max_name = 0xFFFF;

struct ZipWriterEntry {
    std::string name;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;  // unpacked
    std::uint32_t crc32 = 0;
    std::uint64_t header_offset = 0;  // where the entry's local header starts
};

struct ZipWriter {
    std::vector<ZipWriterEntry> entries;
    // Closed when the writer finishes or is dropped; never deleted.
    platform::File file;
    // Bytes written so far.
    std::uint64_t offset = 0;
    // MS-DOS time in the low half, date in the high half; the same for every entry.
    std::uint32_t dos_time = 0;
    // The first write that failed. A file cut off in the middle of an entry can't take more
    // entries or a directory that would point past its end.
    std::optional<platform::IoError> failure;
};

// time = hour * 2048 + minute * 32 + second / 2; date = (year - 1980) * 512 + month * 32 + day,
// a year before 1980 counting as 1980 and only the low 7 bits of year - 1980 kept.
std::uint32_t dos_time_of(const platform::LocalTime& t);

// Creates the zip as a new file and starts a writer on it with the local time read right after.
// Never replaces anything and never follows a link at the name: a name in use fails with
// already_exists, so two saves can't write into one file.
platform::IoResult<ZipWriter> zip_create(const platform::Path& path);

// Adds one entry. Nothing is recorded when it fails. Refuses, before writing anything, a name or
// an entry that the format's fields can't hold, and anything after a failed write.
platform::IoResult<void> zip_add_file(ZipWriter& writer, std::string_view name, std::string_view bytes);

// Writes the central directory and the end record, and closes the file in every case. After a
// failed write only closes it, and answers that failure.
platform::IoResult<void> zip_finish(ZipWriter writer);

}  // namespace zorvane
