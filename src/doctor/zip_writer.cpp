/*
 * Writes a zip archive in one pass: zip_create opens a new file and fixes a single DOS timestamp,
 * each zip_add_file deflates its bytes in memory and writes a local header and the data at once,
 * recording name, sizes, CRC and offset, and zip_finish builds the central directory and end
 * record from those records, then closes the file. A failed write is kept in the writer, so later
 * adds refuse and zip_finish reports it. Sizes and offsets are written as 32 bits, so anything
 * that would grow past zip_max_offset is refused before it is written.
 */
#include "doctor/zip_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace zorvane {

namespace {

using platform::IoError;
using platform::IoKind;
using platform::IoResult;

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint16_t version_20 = 20;
constexpr std::uint16_t utf8_name_flag = 0x0800;
constexpr std::uint16_t method_deflate = 8;
constexpr std::uint64_t local_header_size = 30;
constexpr std::uint64_t central_header_size = 46;
constexpr int deflate_level = 6;

// Little-endian, as every zip field is stored; 0x0800 becomes the bytes 00 08.
void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::unexpected<IoError> refuse(std::string text) {
    return std::unexpected(IoError::own(IoKind::other, std::move(text)));
}

std::unexpected<IoError> too_big() { return refuse("the zip would grow past the 4 GB its format can hold"); }

// One finished raw deflate stream (no zlib header or trailer).
IoResult<std::string> raw_deflate(std::string_view bytes) {
    z_stream zs{};
    // Window bits of -15 make zlib emit raw deflate with a 32 KiB window, since a zip entry
    // carries no zlib header or trailer; 8 is the memory level.
    if (deflateInit2(&zs, deflate_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return refuse("the compressor couldn't start");
    }
    std::string out;
    std::array<char, 64 * 1024> buffer;
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    for (;;) {
        // Input is handed over in chunks of at most 1 GiB because avail_in is a uInt, and a new
        // chunk is given only once the last is fully consumed.
        if (zs.avail_in == 0 && left > 0) {
            const std::size_t chunk = std::min<std::size_t>(left, 1u << 30);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
            zs.avail_in = static_cast<uInt>(chunk);
            next += chunk;
            left -= chunk;
        }
        zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
        zs.avail_out = static_cast<uInt>(buffer.size());
        // Z_FINISH is passed once the last chunk is handed over, and the loop runs until
        // Z_STREAM_END; empty input finishes on the first call and still yields a short valid
        // stream.
        const int rc = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            deflateEnd(&zs);
            return refuse("the compressor failed");
        }
        // Only the filled part of the buffer is kept.
        out.append(buffer.data(), buffer.size() - zs.avail_out);
        if (rc == Z_STREAM_END) break;
    }
    deflateEnd(&zs);
    return out;
}

std::uint32_t crc_of(std::string_view bytes) {
    // crc32_z takes a size_t length, so the whole input is summed in one call.
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The fields both header kinds share, from "version needed" to the extra field's length.
void put_shared_fields(std::string& out, const ZipWriterEntry& entry, std::uint32_t dos_time) {
    put_u16(out, version_20);
    put_u16(out, utf8_name_flag);
    put_u16(out, method_deflate);
    // The packed value holds time in its low half and date in its high half, and the header wants
    // time first.
    put_u16(out, static_cast<std::uint16_t>(dos_time & 0xFFFF));
    put_u16(out, static_cast<std::uint16_t>(dos_time >> 16));
    put_u32(out, entry.crc32);
    put_u32(out, static_cast<std::uint32_t>(entry.compressed_size));
    put_u32(out, static_cast<std::uint32_t>(entry.size));
    put_u16(out, static_cast<std::uint16_t>(entry.name.size()));
    put_u16(out, 0);
}

IoResult<void> close_file(ZipWriter& writer) {
    if (!writer.file.is_open()) return {};
    return writer.file.close();
}

}  // namespace

std::uint32_t dos_time_of(const platform::LocalTime& t) {
    // Hour times 2048, minute times 32, seconds halved: 20:16:07 gives 40960 + 512 + 3 = 41475.
    const auto time = static_cast<std::uint32_t>(t.hour * 2048 + t.minute * 32 + t.second / 2);
    // Years before 1980 count as 0, and 7 bits reach 127 years past 1980.
    const auto years = static_cast<std::uint32_t>(std::max(t.year, 1980) - 1980) & 0x7F;
    // For 2026-12-12: 46 * 512 + 12 * 32 + 12 = 23948.
    const auto date = years * 512 + static_cast<std::uint32_t>(t.month * 32 + t.day);
    return ((date & 0xFFFF) << 16) | (time & 0xFFFF);
}

IoResult<ZipWriter> zip_create(const platform::Path& path) {
    auto file = platform::File::open(path, platform::File::Mode::write_new);
    if (!file) return std::unexpected(file.error());
    ZipWriter writer;
    writer.file = std::move(*file);
    // Every entry shares this one timestamp.
    writer.dos_time = dos_time_of(platform::to_local_time(platform::clock().now()));
    return writer;
}

IoResult<void> zip_add_file(ZipWriter& writer, std::string_view name, std::string_view bytes) {
    // After a failed write the file may hold a partial entry, so nothing more is added.
    if (writer.failure) return refuse("an earlier write to the zip failed (" + writer.failure->text + ")");
    if (writer.entries.size() >= zip_max_entries) return refuse("the zip can't hold more than 65,534 files");
    if (name.size() > zip_max_name) return refuse("a name in the zip is longer than 65,535 bytes");
    if (bytes.size() > zip_max_offset) return too_big();

    // The entry starts at the current offset; its compressed size is filled in after deflating.
    ZipWriterEntry entry{std::string(name), 0, bytes.size(), crc_of(bytes), writer.offset};
    auto packed = raw_deflate(bytes);
    if (!packed) return std::unexpected(packed.error());
    entry.compressed_size = packed->size();
    // A 10-byte name with 100 packed bytes takes 30 + 10 + 100 = 140 bytes.
    const std::uint64_t length = local_header_size + name.size() + packed->size();
    // Whatever follows (the next header or the directory) must start where a 32-bit offset reaches.
    if (entry.compressed_size > zip_max_offset || length > zip_max_offset - writer.offset) return too_big();

    std::string header;
    header.reserve(local_header_size + name.size());
    put_u32(header, local_signature);
    put_shared_fields(header, entry, writer.dos_time);
    header.append(name);
    // Header then data; a failure is remembered so later calls and zip_finish report it.
    for (std::string_view part : {std::string_view(header), std::string_view(*packed)}) {
        if (auto written = writer.file.write_all(part); !written) {
            writer.failure = written.error();
            return std::unexpected(written.error());
        }
    }
    // The offset and entry list change only after both writes succeed, so the directory lists only
    // whole entries.
    writer.offset += length;
    writer.entries.push_back(std::move(entry));
    return {};
}

// Takes the writer by value, and each return path closes the file.
IoResult<void> zip_finish(ZipWriter writer) {
    if (writer.failure) {
        (void)close_file(writer);
        return std::unexpected(*writer.failure);
    }
    std::string directory;
    std::size_t directory_size = 0;
    // Sums the directory size first so the string allocates once.
    for (const auto& entry : writer.entries) directory_size += central_header_size + entry.name.size();
    directory.reserve(directory_size);
    for (const auto& entry : writer.entries) {
        put_u32(directory, central_signature);
        put_u16(directory, version_20);  // made by
        put_shared_fields(directory, entry, writer.dos_time);
        put_u16(directory, 0);  // comment length
        put_u16(directory, 0);  // disk number
        put_u16(directory, 0);  // internal attributes
        put_u32(directory, 0);  // external attributes
        put_u32(directory, static_cast<std::uint32_t>(entry.header_offset));
        directory.append(entry.name);
    }
    // The directory's start (writer.offset) and its size are both written as 32-bit fields.
    if (directory.size() > zip_max_offset || writer.offset > zip_max_offset) {
        (void)close_file(writer);
        return too_big();
    }
    // Relies on zip_add_file's entry limit to fit 16 bits.
    const auto count = static_cast<std::uint16_t>(writer.entries.size());
    std::string end;
    put_u32(end, end_signature);
    put_u16(end, 0);  // this disk
    put_u16(end, 0);  // disk of the directory
    put_u16(end, count);
    put_u16(end, count);
    put_u32(end, static_cast<std::uint32_t>(directory.size()));
    put_u32(end, static_cast<std::uint32_t>(writer.offset));
    put_u16(end, 0);  // comment length

    IoResult<void> result;
    for (std::string_view part : {std::string_view(directory), std::string_view(end)}) {
        result = writer.file.write_all(part);
        if (!result) break;
    }
    // The file is closed even after a failed write; that write error is reported ahead of any
    // close error.
    auto closed = close_file(writer);
    if (!result) return result;
    return closed;
}

}  // namespace zorvane
