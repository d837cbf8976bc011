/*
 * Reads the release zip over HTTP byte ranges and hands out single entries. remote_zip_open
 * fetches the zip's tail, finds the end record (and the zip64 record when the end record's fields
 * are saturated), fetches the central directory and turns it into a map keyed from "mods/" on.
 * Each entry read then goes through checked_entry, read_local_entry and LocalEntryStream, which
 * skip the entry's local header and pass only its compressed bytes on. Those bytes end up either
 * in memory (remote_zip_entry, later unpacked by entry_reader's pull readers) or pushed through
 * Unpacker into a caller's sink. Every range answer passes range_stream, which insists on a 206
 * naming exactly the asked-for bytes.
 */
#include "net/remote_zip.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <new>

#include "common/text.hpp"

namespace zorvane {

namespace {

// Zip record signatures, compared against four bytes read little-endian by u32.
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
// 65,558 is the 22-byte end record plus a comment of at most 65,535 bytes, so the end record
// always lies inside this tail.
constexpr std::uint64_t tail_length = 65'558;   // end record and the longest comment
// 1,566 is the 30-byte fixed local header plus 1,536 bytes for its name and extra field.
constexpr std::uint64_t header_window = 1'566;  // local header with up to 1,536 bytes of name and extra
// A central directory this large would list about a million files; a release has a few hundred.
constexpr std::uint64_t central_directory_cap = 64ull << 20;

// Little-endian readers, as the zip format stores its numbers; they index the span without bounds
// checks, so each caller must first know that the bytes are there.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint64_t>(u32(b, at)) | (static_cast<std::uint64_t>(u32(b, at + 4)) << 32);
}

// Clamps at the largest value instead of wrapping: a compressed size near 2^64 plus the header
// window stays at the maximum, and the std::min with the room then wins.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Reads a decimal number of at most 19 digits, the whole text.
std::optional<std::uint64_t> decimal(std::string_view text) {
    // Nineteen nines (9,999,999,999,999,999,999) is still below 2^64, so the loop can't overflow;
    // a sign, a space or an empty part makes the whole text unreadable.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Whether a Content-Range value ("bytes first-last/total") names exactly the asked-for bytes, and the
// file's size when it is known.
bool names_the_range(const std::optional<std::string>& value, std::uint64_t first, std::uint64_t last,
                     std::optional<std::uint64_t> total) {
    if (!value) return false;
    std::string_view v(*value);
    constexpr std::string_view unit = "bytes ";
    // The unit is matched without regard to case. For an ask of bytes 0 to 99 of a 1,000-byte
    // file, "bytes 0-99/1000" passes, while "bytes 0-98/1000", "bytes 0-99/999" and a value with
    // the slash before the dash fail.
    if (v.size() < unit.size() || !text::ascii_equal_ignoring_case(v.substr(0, unit.size()), unit)) return false;
    v.remove_prefix(unit.size());
    const auto dash = v.find('-'), slash = v.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
    const auto start = decimal(v.substr(0, dash)), end = decimal(v.substr(dash + 1, slash - dash - 1));
    // An unreadable number is nullopt, which never equals a requested position, so it fails here
    // too.
    if (start != first || end != last) return false;
    const std::string_view named_total = v.substr(slash + 1);
    // With no size to check against, "*" (size unknown) or any readable number is accepted.
    if (!total) return named_total == "*" || decimal(named_total).has_value();
    return decimal(named_total) == total;
}

// Streams one byte range into a sink and checks that exactly the asked-for bytes came: the answer must
// name them (and the file's size, when known) and hold that many.
std::expected<void, std::string> range_stream(const HttpAgent& agent, const std::string& url, std::uint64_t first,
                                              std::uint64_t last, std::optional<std::uint64_t> total,
                                              const std::function<bool(std::span<const std::uint8_t>)>& sink,
                                              AnswerTime time) {
    // Inclusive range: first 100 and last 199 make want 100. got counts what reached the sink; it
    // is set to want + 1 to mark an answer that ran too long.
    const std::uint64_t want = last - first + 1;
    std::uint64_t got = 0;
    long status = 0;
    bool other_bytes = false;
    bool sink_stopped = false;
    auto result = agent.get(
        HttpRequest{url, std::pair{first, last}},
        [&](const HttpHead& head) {
            status = head.status;
            // Anything but 206 (a 200 with the whole file, for one) is refused before the body,
            // and a 206 naming other bytes is refused as well.
            if (status != 206) return false;
            other_bytes = !names_the_range(head.header("content-range"), first, last, total);
            return !other_bytes;
        },
        [&](std::span<const std::uint8_t> piece) {
            // Room is what the range still lacks. With want 100, got 90 and a 20-byte piece, the
            // first 10 bytes go to the sink and got becomes 101.
            const std::uint64_t room = want - std::min(want, got);
            if (piece.size() > room) {
                // One byte past the range is enough to know the answer is too long.
                if (room > 0 && !sink(piece.first(static_cast<std::size_t>(room)))) sink_stopped = true;
                got = want + 1;
                return false;
            }
            got += piece.size();
            if (!sink(piece)) {
                sink_stopped = true;
                return false;
            }
            return true;
        },
        time);
    // A transport error comes first; after it the recorded status, the Content-Range check, the
    // sink, a cut body and the byte count are checked, in that order.
    if (!result) return std::unexpected(result.error().text);
    if (status != 206)
        return std::unexpected("the file host answered " + std::to_string(status) + " to a part request");
    if (other_bytes)
        return std::unexpected(std::string("the file host answered with other bytes than it was asked for"));
    // read_local_entry's why() puts the stream's or the sink's own text in place of this empty
    // text.
    if (sink_stopped) return std::unexpected(std::string());  // the sink's owner keeps the reason
    if (result->broken) return std::unexpected(*result->broken);
    if (got != want) return std::unexpected(std::to_string(got) + " of " + std::to_string(want) + " bytes arrived");
    return {};
}

// Unpacks a stored or deflated stream pushed in pieces, handing at most `limit` bytes to the sink.
class Unpacker {
public:
    // Method 8 starts a raw deflate stream (negative window bits: no zlib header or trailer, as
    // zip stores it). Method 0 needs no set-up; callers pass no other method.
    Unpacker(std::uint16_t method, std::uint64_t limit, const ContentSink& sink)
        : method_(method), limit_(limit), sink_(sink) {
        if (method_ == 8) {
            ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
        }
    }
    ~Unpacker() {
        if (method_ == 8 && ok_) inflateEnd(&z_);
    }
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    std::expected<void, std::string> push(std::span<const std::uint8_t> in) {
        if (!ok_) return std::unexpected(std::string("the unpacker didn't start"));
        // Stored bytes are the content, so they go straight through the limit check to the sink.
        if (method_ == 0) return emit(in);
        if (ended_) return {};  // bytes after the deflate stream's end are not part of the file
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        while (z_.avail_in > 0 && !ended_) {
            // Never ask for more than one byte past the limit, so a bomb can't make us unpack it all.
            const std::uint64_t room = limit_ - produced_ + 1;
            z_.next_out = out_.data();
            // Output is capped at room. With limit 100 and produced 90, room is 11, so at most 11
            // bytes are made and emit refuses them because 11 is more than the 10 still allowed.
            z_.avail_out = static_cast<uInt>(std::min<std::uint64_t>(out_.size(), room));
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended_ = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return std::unexpected(std::string("the packed data is damaged (") +
                                       (z_.msg ? z_.msg : "inflate error") + ")");
            }
            const std::size_t made = static_cast<std::size_t>(z_.next_out - out_.data());
            if (auto r = emit(std::span<const std::uint8_t>(out_.data(), made)); !r) return r;
            // Z_BUF_ERROR with no output means inflate could make no progress with what it has, so
            // the loop stops instead of spinning and waits for the next push.
            if (rc == Z_BUF_ERROR && made == 0) break;
        }
        return {};
    }

    std::expected<void, std::string> finish() {
        // A deflate stream must have reached its end marker; for stored data the caller compares
        // produced() with the size it expects.
        if (method_ == 8 && !ended_) return std::unexpected(std::string("the packed data ends early"));
        return {};
    }

    std::uint64_t produced() const { return produced_; }

private:
    std::expected<void, std::string> emit(std::span<const std::uint8_t> piece) {
        // Checked before counting, so produced_ never exceeds limit_; the subtraction can't wrap
        // because produced_ <= limit_ holds.
        if (piece.size() > limit_ - produced_) {
            return std::unexpected("it unpacks to more than the " + std::to_string(limit_) +
                                   " bytes the release names");
        }
        produced_ += piece.size();
        // Empty pieces are counted as nothing and never reach the sink.
        if (piece.empty()) return {};
        return sink_(piece);
    }

    std::uint16_t method_;
    std::uint64_t limit_;
    std::uint64_t produced_ = 0;
    const ContentSink& sink_;
    z_stream z_{};
    bool ok_ = true;
    bool ended_ = false;
    std::array<std::uint8_t, 64 * 1024> out_{};
};

std::string unreadable_method(std::uint16_t method) {
    return "the zip packs a file in a way the app can't read (method " + std::to_string(method) + ")";
}

class StoredReader final : public ByteReader {
public:
    explicit StoredReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // Copies from the current position; once every byte has been handed out, n is 0, which is the
    // end answer.
    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
        const std::size_t n = std::min(out.size(), bytes_.size() - at_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, out.begin());
        at_ += n;
        return n;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

class InflateReader final : public ByteReader {
public:
    explicit InflateReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
        ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
    }
    ~InflateReader() override {
        if (ok_) inflateEnd(&z_);
    }
    // Fills out as far as it can, feeding inflate from the held compressed bytes 32 KiB at a time,
    // and answers how many bytes it made; after the stream's end every call answers 0.
    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
        if (!ok_) return std::unexpected(std::string("the unpacker didn't start"));
        if (ended_ || out.empty()) return 0;
        z_.next_out = out.data();
        z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), std::numeric_limits<uInt>::max()));
        while (z_.avail_out > 0 && !ended_) {
            if (z_.avail_in == 0) {
                // Input goes in through a 32 KiB window.
                const std::size_t n = std::min<std::size_t>(32 * 1024, bytes_.size() - at_);
                if (n == 0) {
                    // Input used up before the stream's end is an error only when this call made
                    // nothing; otherwise the partial count is returned and the next call reports
                    // it.
                    if (z_.next_out == out.data()) return std::unexpected(std::string("the packed data ends early"));
                    break;
                }
                z_.next_in = bytes_.data() + at_;
                z_.avail_in = static_cast<uInt>(n);
                at_ += n;
            }
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended_ = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return std::unexpected(std::string("the packed data is damaged (") +
                                       (z_.msg ? z_.msg : "inflate error") + ")");
            }
        }
        return static_cast<std::size_t>(z_.next_out - out.data());
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
    z_stream z_{};
    bool ok_ = false;
    bool ended_ = false;
};

// Where an entry's local header and data lie, checked against the zip's size.
std::expected<const ZipDirEntry*, std::string> checked_entry(const RemoteZip& zip, const std::string& key) {
    // The lookup uses the key built by zip_entry_key, so a name outside "/files/mods/" is never
    // found.
    auto it = zip.entries.find(key);
    if (it == zip.entries.end()) return std::unexpected(key + " is not in the release zip");
    const ZipDirEntry& e = it->second;
    if (e.local_header_offset >= zip.size) return std::unexpected(key + ": the zip's file header lies past its end");
    // Written as a subtraction so that an offset plus a huge size can't wrap past zip.size; the
    // offset check above keeps zip.size - offset from wrapping.
    if (e.compressed_size > zip.size - e.local_header_offset) {
        return std::unexpected(key + ": the zip's file runs past its end");
    }
    // Encrypted entries are refused whatever their method.
    if (e.encrypted) return std::unexpected(unreadable_method(e.method));
    return &e;
}

// Follows an entry's bytes from its local header on: the header, then the data handed on, the rest ignored.
class LocalEntryStream {
public:
    LocalEntryStream(std::string key, std::uint64_t room, std::uint64_t compressed_size,
                     std::function<bool(std::span<const std::uint8_t>)> data)
        : key_(std::move(key)), room_(room), compressed_size_(compressed_size), data_(std::move(data)) {}

    // A state machine over the bytes of one local entry: first the 30 fixed header bytes are kept,
    // then the rest of the header (name and extra) is counted and dropped, then up to
    // compressed_size bytes go to data_, and any bytes after that are counted and dropped.
    bool push(std::span<const std::uint8_t> piece) {
        while (!piece.empty()) {
            if (!end_ || consumed_ < header_length_) {
                // Before end_ is known, up to the 30 fixed bytes are wanted; after it, only the
                // rest of the header length.
                const std::uint64_t need = end_ ? header_length_ - consumed_ : 30 - consumed_;
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(need, piece.size()));
                if (!end_)
                    header_.insert(header_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
                piece = piece.subspan(take);
                consumed_ += take;
                // The signature is checked as soon as four bytes are held; header_ stops growing
                // once end_ is set, so later passes check the same bytes again.
                if (header_.size() >= 4 && u32(header_, 0) != local_signature) {
                    error_ = key_ + ": the zip's file header is missing";
                    return false;
                }
                if (!end_ && header_.size() == 30) {
                    // The local header's own lengths say where the data starts, not the table of contents'.
                    header_length_ = 30u + u16(header_, 26) + u16(header_, 28);
                    // The header and the data must both fit in room_, the bytes left from the
                    // header to the zip's end; this form of the check can't wrap.
                    if (header_length_ > room_ || compressed_size_ > room_ - header_length_) {
                        error_ = key_ + ": the zip's file runs past its end";
                        return false;
                    }
                    end_ = header_length_ + compressed_size_;
                }
                continue;
            }
            // Only bytes before end_ reach data_, but consumed_ still grows by the whole piece, so
            // done() stays true and trailing bytes are skipped.
            const std::uint64_t left = *end_ - std::min(*end_, consumed_);
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
            if (take > 0 && !data_(piece.first(take))) return false;
            consumed_ += piece.size();
            piece = {};
        }
        return true;
    }

    std::uint64_t consumed() const { return consumed_; }
    std::optional<std::uint64_t> end() const { return end_; }
    bool done() const { return end_ && consumed_ >= *end_; }
    const std::optional<std::string>& error() const { return error_; }

private:
    std::string key_;
    std::uint64_t room_;  // bytes from the local header to the zip's end
    std::uint64_t compressed_size_;
    std::function<bool(std::span<const std::uint8_t>)> data_;
    std::vector<std::uint8_t> header_;
    std::uint64_t header_length_ = 0;
    std::optional<std::uint64_t> end_;  // offset of the data's end from the local header
    std::uint64_t consumed_ = 0;
    std::optional<std::string> error_;
};

// Reads an entry's compressed bytes with one range request, or two when its local header is long.
std::expected<void, std::string> read_local_entry(const RemoteZip& zip, const HttpAgent& agent, const std::string& key,
                                                  const ZipDirEntry& e,
                                                  std::function<bool(std::span<const std::uint8_t>)> data,
                                                  const std::optional<std::string>& data_error) {
    // checked_entry has made sure that local_header_offset < zip.size, so room is at least 1.
    const std::uint64_t room = zip.size - e.local_header_offset;
    LocalEntryStream stream(key, room, e.compressed_size, std::move(data));
    auto push = [&](std::span<const std::uint8_t> piece) { return stream.push(piece); };
    // The most specific text wins: the stream's own error, then the sink's, then the transport's.
    auto why = [&](const std::string& fallback) -> std::string {
        if (stream.error()) return *stream.error();
        if (data_error) return *data_error;
        return fallback;
    };
    // One request usually covers header and data. With compressed size 1,000 and room 5,000 it
    // asks for 2,566 bytes; a header of 30 + 40 bytes puts end_ at 1,070, so done() holds after
    // it.
    const std::uint64_t first_length = std::min(room, saturating_add(e.compressed_size, header_window));
    const std::uint64_t first = e.local_header_offset;
    if (auto r = range_stream(agent, zip.url, first, first + first_length - 1, zip.size, push, AnswerTime::per_wait);
        !r)
        return std::unexpected(why(r.error()));
    // A first answer too short to hold the 30 fixed bytes leaves end_ unset.
    if (!stream.end()) return std::unexpected(key + ": the zip's file header is missing");
    // A header longer than the window leaves end_ past what arrived; the second range starts at
    // the first byte not yet consumed and ends at the data's last byte.
    if (!stream.done()) {
        auto r = range_stream(agent, zip.url, first + stream.consumed(), first + *stream.end() - 1, zip.size, push,
                              AnswerTime::per_wait);
        if (!r) return std::unexpected(why(r.error()));
    }
    return {};
}

}  // namespace

// Backslashes become slashes first, and names ending in a slash (folders) are skipped.
std::optional<std::string> zip_entry_key(std::string_view name) {
    std::string n(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    if (!n.empty() && n.back() == '/') return std::nullopt;
    auto at = n.find("/files/mods/");
    if (at == std::string::npos) return std::nullopt;
    // Skipping the seven characters of "/files/" keeps "mods/...": "pack/files/mods/a.jar" gives
    // "mods/a.jar". A name that starts with "files/mods/" has no slash before "files", so it gets
    // no key.
    return n.substr(at + 7);
}

std::expected<ZipDirectory, std::string> parse_central_directory(std::span<const std::uint8_t> bytes,
                                                                 std::uint64_t entry_count) {
    // A directory that ends early or holds fewer headers than the end record counts would silently drop
    // files, which would then seem missing from the release.
    const std::string cut_short = "the zip's table of contents is cut short";
    ZipDirectory map;
    std::uint64_t pos = 0;
    std::uint64_t read = 0;
    while (pos < bytes.size()) {
        // Each header needs its signature and its 46 fixed bytes; anything else where a header
        // should start means the directory is cut short.
        if (bytes.size() - pos < 46 || u32(bytes, pos) != central_signature) return std::unexpected(cut_short);
        auto h = bytes.subspan(pos);
        ZipDirEntry e;
        // Fixed-part fields at the zip format's offsets: flags at 8, method at 10, sizes at 20 and
        // 24, name, extra and comment lengths at 28 to 32, and the local header's offset at 42.
        e.encrypted = (u16(h, 8) & 1) != 0;
        e.method = u16(h, 10);
        e.compressed_size = u32(h, 20);
        e.uncompressed_size = u32(h, 24);
        const std::size_t name_len = u16(h, 28), extra_len = u16(h, 30), comment_len = u16(h, 32);
        e.local_header_offset = u32(h, 42);
        if (46 + name_len + extra_len > h.size()) return std::unexpected(cut_short);
        const std::string name = text::lossy_utf8(h.subspan(46, name_len));
        auto extra = h.subspan(46 + name_len, extra_len);
        std::size_t x = 0;
        // Walks the extra field's records, each a 2-byte id and 2-byte length followed by that
        // many bytes, and stops at a record that claims more than is left.
        while (extra.size() - x > 3) {
            const std::uint16_t id = u16(extra, x);
            const std::size_t data_size = u16(extra, x + 2);
            if (4 + data_size > extra.size() - x) break;
            // Id 1 is the zip64 extra record: it holds 8-byte values only for the fields set to
            // 0xFFFFFFFF, in the order uncompressed size, compressed size, local header offset.
            if (id == 1) {
                std::size_t q = 4;
                for (std::uint64_t* field : {&e.uncompressed_size, &e.compressed_size, &e.local_header_offset}) {
                    // A field that isn't saturated has no value in the record, so the next value
                    // belongs to the next saturated field.
                    if (*field != 0xFFFFFFFFu) continue;
                    if (q + 8 > 4 + data_size) break;
                    *field = u64(extra, x + q);
                    q += 8;
                }
            }
            x += 4 + data_size;
        }
        // Entries without a key are counted but not kept; a second entry with the same key
        // replaces the first.
        if (auto key = zip_entry_key(name)) map.insert_or_assign(std::move(*key), e);
        ++read;
        // The last comment may run past the directory's end; it is never read.
        pos += 46 + name_len + extra_len + comment_len;
    }
    // Keyless entries count too, so this compares every header read with the end record's total.
    if (read != entry_count) return std::unexpected(cut_short);
    return map;
}

std::expected<std::vector<std::uint8_t>, std::string> range_get(const HttpAgent& agent, const std::string& url,
                                                                std::uint64_t first, std::uint64_t last,
                                                                std::optional<std::uint64_t> total) {
    std::vector<std::uint8_t> bytes;
    auto r = range_stream(
        agent, url, first, last, total,
        [&](std::span<const std::uint8_t> piece) {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            return true;
        },
        AnswerTime::whole);
    if (!r) return std::unexpected(r.error());
    return bytes;
}

std::expected<RemoteZip, std::string> remote_zip_open(const HttpAgent& agent, const std::string& url,
                                                      std::uint64_t size) {
    // 22 bytes is the end record with an empty comment, the smallest zip that can be read.
    if (size < 22) return std::unexpected(std::string("the zip's end record is missing"));
    // Zips shorter than the tail are fetched whole from byte 0.
    const std::uint64_t tail_start = size > tail_length ? size - tail_length : 0;
    auto tail = range_get(agent, url, tail_start, size - 1, size);
    if (!tail) return std::unexpected(tail.error());
    std::span<const std::uint8_t> t(*tail);

    std::optional<std::size_t> end_at;
    // Searches backward from the last position where a whole 22-byte record fits; a 65,558-byte
    // tail starts at 65,536. The match nearest the end wins.
    for (std::size_t at = t.size() - 22 + 1; at-- > 0;) {
        if (u32(t, at) == end_signature) {
            end_at = at;
            break;
        }
    }
    if (!end_at) return std::unexpected(std::string("the zip's end record is missing"));
    // End record fields: total entry count at 10, directory size at 12, directory offset at 16.
    std::uint64_t cd_count = u16(t, *end_at + 10);
    std::uint64_t cd_size = u32(t, *end_at + 12);
    std::uint64_t cd_offset = u32(t, *end_at + 16);

    // The zip64 records are used only when a field is saturated and the 20-byte locator sits right
    // before the end record.
    if (*end_at >= 20 && (cd_count == 0xFFFFu || cd_size == 0xFFFFFFFFu || cd_offset == 0xFFFFFFFFu) &&
        u32(t, *end_at - 20) == zip64_locator_signature) {
        // The locator holds the zip64 end record's 8-byte offset at its own offset 8; the fixed
        // 56-byte record is fetched and its count, size and offset read at 32, 40 and 48.
        const std::uint64_t record_at = u64(t, *end_at - 20 + 8);
        if (record_at >= size || size - record_at < 56)
            return std::unexpected(std::string("the zip's zip64 record is missing"));
        auto record = range_get(agent, url, record_at, record_at + 55, size);
        if (!record) return std::unexpected(record.error());
        if (u32(*record, 0) != zip64_end_signature)
            return std::unexpected(std::string("the zip's zip64 record is missing"));
        cd_count = u64(*record, 32);
        cd_size = u64(*record, 40);
        cd_offset = u64(*record, 48);
    }
    // An empty directory is refused, and the size check is a subtraction so an offset near 2^64
    // can't wrap.
    if (cd_size == 0 || cd_offset > size || cd_size > size - cd_offset) {
        return std::unexpected(std::string("the zip's table of contents is out of range"));
    }
    // 64 MiB, so a lying end record can't make the program fetch and hold a huge directory.
    if (cd_size > central_directory_cap)
        return std::unexpected(std::string("the zip's table of contents is too large"));
    auto cd = range_get(agent, url, cd_offset, cd_offset + cd_size - 1, size);
    if (!cd) return std::unexpected(cd.error());
    auto map = parse_central_directory(*cd, cd_count);
    if (!map) return std::unexpected(map.error());
    return RemoteZip{url, std::move(*map), size};
}

std::expected<ZipEntryBytes, std::string> remote_zip_entry(const RemoteZip& zip, const HttpAgent& agent,
                                                           const std::string& key) {
    auto e = checked_entry(zip, key);
    if (!e) return std::unexpected(e.error());
    // Only the method travels with the bytes; entry_reader uses it to pick the reader.
    ZipEntryBytes out{(*e)->method, {}};
    // The whole size at once: growing by doubling would hold up to twice it while copying. The size is
    // already known to lie inside the zip.
    if ((*e)->compressed_size > out.compressed.max_size())
        return std::unexpected(key + ": the file is too large to hold");
    try {
        out.compressed.reserve(static_cast<std::size_t>((*e)->compressed_size));
    } catch (const std::bad_alloc&) {
        return std::unexpected(key + ": the file is too large to hold");
    }
    // This sink never fails, so there is no text of its own to report.
    const std::optional<std::string> data_error;
    auto r = read_local_entry(
        zip, agent, key, **e,
        [&](std::span<const std::uint8_t> piece) {
            out.compressed.insert(out.compressed.end(), piece.begin(), piece.end());
            return true;
        },
        data_error);
    if (!r) return std::unexpected(r.error());
    return out;
}

std::expected<void, std::string> remote_zip_stream_entry(const RemoteZip& zip, const HttpAgent& agent,
                                                         const std::string& key, std::uint64_t expected_size,
                                                         const ContentSink& sink) {
    auto e = checked_entry(zip, key);
    if (!e) return std::unexpected(e.error());
    // Unpacker starts and reads only methods 0 and 8, so any other method is refused before it is
    // made.
    if ((*e)->method != 0 && (*e)->method != 8) return std::unexpected(unreadable_method((*e)->method));
    Unpacker unpacker((*e)->method, expected_size, sink);
    // The sink records its failure here, and read_local_entry holds a reference to the same value,
    // so its why() reports the unpacker's text.
    std::optional<std::string> data_error;
    auto r = read_local_entry(
        zip, agent, key, **e,
        [&](std::span<const std::uint8_t> piece) {
            auto pushed = unpacker.push(piece);
            if (!pushed) data_error = key + ": " + pushed.error();
            return pushed.has_value();
        },
        data_error);
    if (!r) return std::unexpected(r.error());
    if (auto f = unpacker.finish(); !f) return std::unexpected(key + ": " + f.error());
    // After a complete stream, a content length other than expected_size is still an error; more
    // than expected_size has already failed in emit.
    if (unpacker.produced() != expected_size) {
        return std::unexpected(std::to_string(unpacker.produced()) + " of " + std::to_string(expected_size) +
                               " bytes arrived");
    }
    return {};
}

std::expected<std::unique_ptr<ByteReader>, std::string> entry_reader(std::uint16_t method,
                                                                     std::vector<std::uint8_t> compressed) {
    // The reader takes ownership of the compressed bytes, so the caller's vector is moved from.
    if (method == 0) return std::make_unique<StoredReader>(std::move(compressed));
    if (method == 8) return std::make_unique<InflateReader>(std::move(compressed));
    return std::unexpected(unreadable_method(method));
}

}  // namespace zorvane
