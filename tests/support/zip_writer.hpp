#pragma once
// Builds zip files byte by byte for tests, including the odd forms a reader must cope with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvane::test {

struct ZipItem {
    ZipItem(std::string name_, std::string content_, bool deflate_ = false)
        : name(std::move(name_)), content(std::move(content_)), deflate(deflate_) {}
    ZipItem& with_zip64() {
        zip64 = true;
        return *this;
    }
    ZipItem& with_data_descriptor() {
        data_descriptor = true;
        return *this;
    }
    ZipItem& with_local_extra(std::string extra) {
        local_extra = std::move(extra);
        return *this;
    }
    ZipItem& with_central_extra(std::string extra) {
        central_extra = std::move(extra);
        return *this;
    }
    ZipItem& with_method(std::uint16_t m) {
        method = m;
        return *this;
    }
    ZipItem& with_central_compressed(std::uint32_t v) {
        central_compressed = v;
        return *this;
    }
    ZipItem& with_central_offset(std::uint32_t v) {
        central_offset = v;
        return *this;
    }
    ZipItem& with_flags(std::uint16_t f) {
        flags = f;
        return *this;
    }

    std::string name;
    std::string content;
    bool deflate = false;
    bool zip64 = false;            // sizes and offset as 0xFFFFFFFF with a zip64 extra block
    bool data_descriptor = false;  // flag bit 3, sizes 0 in the local header, a descriptor after the data
    std::string local_extra;       // raw bytes of the local header's extra field
    std::string central_extra;     // raw extra bytes after any zip64 block
    std::uint16_t flags = 0;       // general-purpose flags set besides the data descriptor's
    // Overrides for hostile central directories (when set, written as they are).
    std::optional<std::uint16_t> method;
    std::optional<std::uint32_t> central_compressed;
    std::optional<std::uint32_t> central_offset;
};

struct ZipOptions {
    std::string comment;     // at most 65,535 bytes
    bool zip64_end = false;  // zip64 end record and locator, 0xFFFFFFFF in the end record
};

std::string make_zip(const std::vector<ZipItem>& items, const ZipOptions& options = {});

// Raw deflate (no zlib or gzip wrapper).
std::string raw_deflate(std::string_view data);

// Little-endian field writers, for tests that hand-make records.
void put_u16(std::string& out, std::uint16_t v);
void put_u32(std::string& out, std::uint32_t v);
void put_u64(std::string& out, std::uint64_t v);

}  // namespace zorvane::test
