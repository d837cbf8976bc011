#pragma once
// Reads single files out of a release zip on a web server with byte-range requests: the table of contents
// once from the zip's end, then one range per wanted file. Stored and deflate entries, zip64 understood.
// Every size and offset the server gives is checked against the zip's size before it is used.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/http_agent.hpp"

namespace zorvane {

struct ZipDirEntry {
    std::uint16_t method = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    bool encrypted = false;  // general-purpose flag bit 0: the bytes can't be read as they are
};

using ZipDirectory = std::unordered_map<std::string, ZipDirEntry>;

struct RemoteZip {
    std::string url;
    ZipDirectory entries;  // keyed from "mods/" on, as the release record names its files
    std::uint64_t size = 0;
};

struct ZipEntryBytes {
    std::uint16_t method = 0;
    std::vector<std::uint8_t> compressed;
};

// A pull reader of an entry's content. read answers 0 at the end.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) = 0;
};

// Takes a piece of unpacked content; an error ends the read with that text.
using ContentSink = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;

std::expected<RemoteZip, std::string> remote_zip_open(const HttpAgent& agent, const std::string& url,
                                                      std::uint64_t size);

// The entry's method and compressed bytes, held in memory.
std::expected<ZipEntryBytes, std::string> remote_zip_entry(const RemoteZip& zip, const HttpAgent& agent,
                                                           const std::string& key);

// Streams the entry from the range answer through the decoder into the sink, so memory stays bounded
// whatever the entry's size. Unpacking stops one byte past expected_size, which is then an error; so is
// content that ends short of it.
std::expected<void, std::string> remote_zip_stream_entry(const RemoteZip& zip, const HttpAgent& agent,
                                                         const std::string& key, std::uint64_t expected_size,
                                                         const ContentSink& sink);

std::expected<std::unique_ptr<ByteReader>, std::string> entry_reader(std::uint16_t method,
                                                                     std::vector<std::uint8_t> compressed);

// Exactly bytes first to last (inclusive). With `total`, the answer must also name that as the file's size.
// A small answer read whole (the zip's end and its table of contents): it ends within the answer limit,
// however slowly its bytes come. An entry's bytes wait only for each next byte, as a file download does.
std::expected<std::vector<std::uint8_t>, std::string> range_get(const HttpAgent& agent, const std::string& url,
                                                                std::uint64_t first, std::uint64_t last,
                                                                std::optional<std::uint64_t> total = std::nullopt);

// The keyed entries of a whole central directory, which must hold exactly `entry_count` headers.
std::expected<ZipDirectory, std::string> parse_central_directory(std::span<const std::uint8_t> bytes,
                                                                 std::uint64_t entry_count);

std::optional<std::string> zip_entry_key(std::string_view name);

}  // namespace zorvane
