/*
 * Builds whole zip archives in memory for tests. make_zip writes each item's local header, data
 * and optional data descriptor into one string while collecting its directory record in another.
 * It then appends the directory, an optional zip64 end record with its locator, and the end record
 * with the comment. The ZipItem overrides go into the directory records as given, so tests can
 * make directories that disagree with the local headers. Every field is written little-endian.
 */
#include "zip_writer.hpp"

#include <zlib.h>

#include <stdexcept>

namespace zorvane::test {

// Low byte first: 0x1234 appends 0x34, then 0x12.
void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::string raw_deflate(std::string_view data) {
    z_stream z{};
    // Level 6, with negative window bits for raw deflate.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Sized to deflateBound plus slack, so one Z_FINISH call can finish the stream; anything short
    // of Z_STREAM_END throws.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    // Trims the buffer to the bytes deflate produced.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string make_zip(const std::vector<ZipItem>& items, const ZipOptions& options) {
    std::string zip;
    std::string central;
    for (const auto& item : items) {
        const std::string data = item.deflate ? raw_deflate(item.content) : item.content;
        // The CRC covers the uncompressed content, whether or not the data is deflated.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(item.content.data()), static_cast<uInt>(item.content.size())));
        // A method override is written even when it disagrees with how the data was stored.
        const std::uint16_t method = item.method.value_or(item.deflate ? 8 : 0);
        const std::uint16_t flags = static_cast<std::uint16_t>(item.flags | (item.data_descriptor ? 0x0008 : 0));
        // Where this item's local header starts; the directory record and the zip64 block point
        // here.
        const std::uint64_t offset = zip.size();

        zip += "PK\x03\x04";
        // Version needed is 45 for zip64 items and 20 otherwise; the local header gets no zip64
        // block from this code, and its sizes stay the real 32-bit values.
        put_u16(zip, item.zip64 ? 45 : 20);
        put_u16(zip, flags);
        put_u16(zip, method);
        put_u32(zip, 0);  // time and date
        // With a data descriptor, the CRC and both sizes are zero here and follow the data
        // instead.
        put_u32(zip, item.data_descriptor ? 0 : crc);
        put_u32(zip, item.data_descriptor ? 0 : static_cast<std::uint32_t>(data.size()));
        put_u32(zip, item.data_descriptor ? 0 : static_cast<std::uint32_t>(item.content.size()));
        put_u16(zip, static_cast<std::uint16_t>(item.name.size()));
        put_u16(zip, static_cast<std::uint16_t>(item.local_extra.size()));
        zip += item.name;
        zip += item.local_extra;
        zip += data;
        if (item.data_descriptor) {
            zip += "PK\x07\x08";
            put_u32(zip, crc);
            put_u32(zip, static_cast<std::uint32_t>(data.size()));
            put_u32(zip, static_cast<std::uint32_t>(item.content.size()));
        }

        std::string extra;
        if (item.zip64) {
            // The zip64 block has header id 1 and 24 bytes of data: uncompressed size, compressed
            // size and local header offset, each 8 bytes.
            extra += std::string("\x01\x00", 2);
            put_u16(extra, 24);
            put_u64(extra, item.content.size());
            put_u64(extra, data.size());
            put_u64(extra, offset);
        }
        extra += item.central_extra;
        central += "PK\x01\x02";
        // Version made by is 45 for every item.
        put_u16(central, 45);
        put_u16(central, item.zip64 ? 45 : 20);
        put_u16(central, flags);
        put_u16(central, method);
        put_u32(central, 0);
        put_u32(central, crc);
        // An override is written as given. Otherwise zip64 items put 0xFFFFFFFF in the 32-bit
        // fields, so a reader must take the values from the zip64 block.
        put_u32(central,
                item.central_compressed.value_or(item.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size())));
        put_u32(central, item.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(item.content.size()));
        put_u16(central, static_cast<std::uint16_t>(item.name.size()));
        put_u16(central, static_cast<std::uint16_t>(extra.size()));
        put_u16(central, 0);  // comment
        put_u16(central, 0);  // disk
        put_u16(central, 0);  // internal attributes
        put_u32(central, 0);  // external attributes
        put_u32(central, item.central_offset.value_or(item.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset)));
        central += item.name;
        central += extra;
    }
    // The directory's start, taken before its records are appended.
    const std::uint64_t cd_offset = zip.size();
    zip += central;
    if (options.zip64_end) {
        const std::uint64_t record_at = zip.size();
        zip += "PK\x06\x06";
        // The size field counts the 44 bytes after it: two versions, two disk numbers, two counts,
        // and the directory's size and offset.
        put_u64(zip, 44);
        put_u16(zip, 45);
        put_u16(zip, 45);
        put_u32(zip, 0);
        put_u32(zip, 0);
        put_u64(zip, items.size());
        put_u64(zip, items.size());
        put_u64(zip, central.size());
        put_u64(zip, cd_offset);
        // The locator gives disk 0, the zip64 record's offset, and one disk in total.
        zip += "PK\x06\x07";
        put_u32(zip, 0);
        put_u64(zip, record_at);
        put_u32(zip, 1);
    }
    zip += "PK\x05\x06";
    put_u16(zip, 0);
    put_u16(zip, 0);
    // With zip64_end, the counts, size and offset are set to their largest values, so a reader has
    // to use the zip64 record.
    put_u16(zip, options.zip64_end ? 0xFFFF : static_cast<std::uint16_t>(items.size()));
    put_u16(zip, options.zip64_end ? 0xFFFF : static_cast<std::uint16_t>(items.size()));
    put_u32(zip, options.zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(central.size()));
    put_u32(zip, options.zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cd_offset));
    put_u16(zip, static_cast<std::uint16_t>(options.comment.size()));
    zip += options.comment;
    return zip;
}

}  // namespace zorvane::test
