/*
 * Streams benchmark zips to disk one entry at a time, so no entry is ever held whole in memory.
 * add writes a local header with zeros in place of the CRC and sizes, pushes seeded noise through
 * an optional raw-deflate stream in 1 MiB pieces, then seeks back to patch that header. Each
 * entry's directory record is kept in central_, and finish writes those records and the end record
 * after the last entry, so it must follow every add and add_bytes call. peak_mb and reset_peak
 * read and restart the process's peak resident memory through /proc.
 */
#include "zip_on_disk.hpp"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "platform/sha256.hpp"
#include "zip_writer.hpp"

namespace zorvane::test {

// Only whole 8-byte words are written, so with a size not a multiple of 8 the last 1 to 7 bytes
// keep what they held; the 1 MiB pieces add uses are always filled.
void fill_noise(std::string& buffer, std::uint64_t seed) {
    // For seed 0 the state starts at 1 rather than 0, which the shifts and xors would leave at
    // zero forever.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The state is copied in the host's byte order, so a seed gives the same bytes only on
        // machines of the same endianness.
        std::memcpy(buffer.data() + i, &x, 8);
    }
}

ZipOnDisk::ZipOnDisk(const std::filesystem::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}

ZipSpan ZipOnDisk::add(const std::string& name, std::uint64_t size, bool deflate, std::uint64_t seed, FileEntry& file) {
    // first is the offset of the local header, read before any byte of this entry is written; last
    // is set once the data is out.
    ZipSpan entry{static_cast<std::uint64_t>(out_.tellp()), 0, deflate};
    std::string header;
    put_u32(header, 0x04034b50);
    put_u16(header, 20);
    put_u16(header, 0);
    put_u16(header, deflate ? 8 : 0);
    put_u16(header, 0);
    put_u16(header, 0x21);
    // patch_at is 14: the 4-byte signature and five 2-byte fields come first. The CRC and the two
    // sizes after it go out as zeros now and are patched once the data is known.
    const std::size_t patch_at = header.size();
    put_u32(header, 0);
    put_u32(header, 0);
    put_u32(header, 0);
    put_u16(header, static_cast<std::uint16_t>(name.size()));
    put_u16(header, 0);
    header += name;
    out_.write(header.data(), static_cast<std::streamsize>(header.size()));

    platform::Sha256 hasher;
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t packed = 0;
    z_stream z{};
    // Negative window bits give raw deflate with no zlib wrapper, the form a method 8 entry holds.
    if (deflate) deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string piece(1 << 20, '\0'), out(1 << 21, '\0');
    // With deflate and size 0, the n == 0 term still runs one pass with take 0, so Z_FINISH is
    // sent and an empty deflate stream is written. For 2.5 MiB the loop takes 1 MiB, 1 MiB, then
    // 0.5 MiB.
    for (std::uint64_t done = 0, n = 0; done < size || (deflate && n == 0); ++n) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done));
        // Each piece has its own seed, seed * 1,000,003 + n, so piece n is the same whatever the
        // entry's size; only the first take bytes are hashed, checksummed and written.
        fill_noise(piece, seed * 1'000'003 + n);
        hasher.update(std::string_view(piece.data(), take));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(take));
        done += take;
        if (!deflate) {
            out_.write(piece.data(), static_cast<std::streamsize>(take));
            packed += take;
            continue;
        }
        z.next_in = reinterpret_cast<Bytef*>(piece.data());
        z.avail_in = static_cast<uInt>(take);
        // Z_FINISH goes with the last piece only; earlier pieces may leave output inside zlib,
        // which later calls emit.
        const int flush = done >= size ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        // Repeats while deflate fills the whole buffer, since more output may be waiting, and on
        // the last piece until the stream end is reported, so the data is complete before the
        // sizes are patched.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            rc = ::deflate(&z, flush);
            const std::size_t made = out.size() - z.avail_out;
            out_.write(out.data(), static_cast<std::streamsize>(made));
            packed += made;
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    if (deflate) deflateEnd(&z);

    // end is where this entry stops and the next one will start; the stream goes back there after
    // patching.
    const auto end = out_.tellp();
    std::string sizes;
    put_u32(sizes, static_cast<std::uint32_t>(crc));
    put_u32(sizes, static_cast<std::uint32_t>(packed));
    put_u32(sizes, static_cast<std::uint32_t>(size));
    // Seeks back to this entry's CRC field and overwrites the 12 zero bytes with the real CRC and
    // sizes.
    out_.seekp(static_cast<std::streamoff>(entry.first + patch_at));
    out_.write(sizes.data(), static_cast<std::streamsize>(sizes.size()));
    out_.seekp(end);

    // The directory record repeats the local header's 26 bytes after the signature; in them the
    // CRC sits at 10, which is patch_at less the signature, and the zeros are replaced there.
    std::string fields = header.substr(4, 26);
    fields.replace(patch_at - 4, 12, sizes);
    add_central(fields, name, entry.first);
    // last is inclusive: the offset of the entry's final data byte.
    entry.last = static_cast<std::uint64_t>(end) - 1;
    file.size = size;
    file.sha256 = hasher.finish_hex();
    return entry;
}

// Lays out the record as signature, version made by, the shared 26 bytes, zero comment length,
// disk and attributes, the local header's offset and the name, with no extra field; it stays in
// central_ until finish.
void ZipOnDisk::add_central(const std::string& fields, const std::string& name, std::uint64_t offset) {
    std::string central;
    put_u32(central, 0x02014b50);
    put_u16(central, 20);
    central += fields;
    put_u16(central, 0);
    put_u16(central, 0);
    put_u16(central, 0);
    put_u32(central, 0);
    put_u32(central, static_cast<std::uint32_t>(offset));
    central += name;
    central_ += central;
    ++count_;
}

// The CRC and sizes are known up front, so no patching is needed. For a one-byte name and three
// bytes of content, the local record is 4 + 26 + 1 + 3 = 34 bytes and last is first + 33.
ZipSpan ZipOnDisk::add_bytes(const std::string& name, const std::string& bytes) {
    ZipSpan entry{static_cast<std::uint64_t>(out_.tellp()), 0, false};
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    std::string fields;  // the header fields the local and the central header share
    put_u16(fields, 20);
    put_u16(fields, 0);
    put_u16(fields, 0);
    put_u16(fields, 0);
    put_u16(fields, 0x21);
    put_u32(fields, crc);
    put_u32(fields, static_cast<std::uint32_t>(bytes.size()));
    put_u32(fields, static_cast<std::uint32_t>(bytes.size()));
    put_u16(fields, static_cast<std::uint16_t>(name.size()));
    put_u16(fields, 0);
    std::string local;
    put_u32(local, 0x04034b50);
    local += fields + name + bytes;
    out_.write(local.data(), static_cast<std::streamsize>(local.size()));
    add_central(fields, name, entry.first);
    entry.last = entry.first + local.size() - 1;
    return entry;
}

std::uint64_t ZipOnDisk::finish() {
    // at is where the directory begins, just past the last entry.
    const auto at = static_cast<std::uint64_t>(out_.tellp());
    out_.write(central_.data(), static_cast<std::streamsize>(central_.size()));
    std::string end;
    // The end record is 22 bytes: two zero disk numbers written as one u32, the entry count twice,
    // the directory's size and offset, and an empty comment.
    put_u32(end, 0x06054b50);
    put_u32(end, 0);
    put_u16(end, static_cast<std::uint16_t>(count_));
    put_u16(end, static_cast<std::uint16_t>(count_));
    put_u32(end, static_cast<std::uint32_t>(central_.size()));
    put_u32(end, static_cast<std::uint32_t>(at));
    put_u16(end, 0);
    out_.write(end.data(), static_cast<std::streamsize>(end.size()));
    out_.close();
    return at + central_.size() + end.size();
}

// The process's peak resident memory (VmHWM) in MB, and a way to start measuring it afresh.
double peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // std::stod skips the spaces after the colon and stops at the unit, so "VmHWM:   204800
        // kB" gives 204.8, counting 1000 kB to the MB.
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1000.0;
    }
    // -1 when the file can't be read or holds no VmHWM line.
    return -1;
}
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    // False when the file can't be opened or the write fails.
    return static_cast<bool>(clear);
}

}  // namespace zorvane::test
