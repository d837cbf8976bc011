/*
 * Reads entries out of a zip behind an HTTP server, using ranged requests only. remote_zip_open
 * fetches the zip's tail, the zip64 end record when there is one, and then the table of contents.
 * It returns a RemoteZip whose entries are keyed by zip_entry_key. remote_zip_stream_entry then
 * fetches one entry's local header and data and passes the unpacked pieces to a sink, while
 * remote_zip_entry holds the packed bytes for entry_reader. Zips come from the test zip writer,
 * some damaged byte by byte afterwards, and the server's log of Range headers shows exactly which
 * requests each step made. Faulty file hosts are played by RawResponder handlers that answer each
 * path wrongly in their own way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "net/remote_zip.hpp"
#include "support/http_server.hpp"
#include "support/raw_responder.hpp"
#include "support/stepping_clock.hpp"
#include "support/tls_server.hpp"
#include "support/zip_writer.hpp"

namespace zorvane {
namespace {

using test::HttpTestServer;
using test::make_zip;
using test::ZipItem;

// The full name inside the zip; mod_key below is what zip_entry_key makes of it.
const std::string mod_ff = "ruel-0.1.4/files/mods/vr_transit_morvil/mod.ff";
const std::string mod_key = "mods/vr_transit_morvil/mod.ff";

// Builds the inclusive Range header text as the server logs it.
std::string range_text(std::uint64_t first, std::uint64_t last) {
    return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

test::ZipOptions comment_of(std::size_t n) {
    test::ZipOptions o;
    o.comment = std::string(n, 'c');
    return o;
}
test::ZipOptions zip64_end() {
    test::ZipOptions o;
    o.zip64_end = true;
    return o;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Serves one zip over loopback http and reads entries out of it.
class RemoteZipTest : public ::testing::Test {
protected:
    test::ScopedHttpSettings settings{test::fast_settings()};
    HttpTestServer server;
    // Declared after settings, so the agent is made once the fast settings are in force.
    HttpAgent agent = make_http_agent(5);
    std::string zip;

    std::string url() const { return server.base() + "/r.zip"; }
    void serve(std::string bytes) {
        zip = std::move(bytes);
        server.body("/r.zip", zip);
    }
    // The zip's size is known in advance and passed in; the faulty-host tests show it is also used
    // to hold each answer's Content-Range to it.
    std::expected<RemoteZip, std::string> open() { return remote_zip_open(agent, url(), zip.size()); }
    std::expected<std::string, std::string> stream(const RemoteZip& z, const std::string& key, std::uint64_t expected) {
        std::string out;
        auto r = remote_zip_stream_entry(z, agent, key, expected, [&](std::span<const std::uint8_t> piece) {
            out.append(piece.begin(), piece.end());
            // An empty expected tells the reader the piece was taken.
            return std::expected<void, std::string>{};
        });
        if (!r) return std::unexpected(r.error());
        return out;
    }
    std::vector<std::string> ranges() const {
        std::vector<std::string> out;
        // A request sent without a Range header is logged as "none".
        for (const auto& r : server.log()) out.push_back(r.range.value_or("none"));
        return out;
    }
};

TEST_F(RemoteZipTest, NormalZipTakesTwoRequestsThenOnePerFile) {
    const std::string content(5000, 'x');
    serve(make_zip(
        {ZipItem("ruel-0.1.4/files/mods/vr_transit_morvil/readme.txt", "hi"), ZipItem(mod_ff, content, true)}));
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    EXPECT_EQ(z->entries.size(), 2u);
    const ZipDirEntry e = z->entries.at(mod_key);
    // The deflated file is the last entry, so the table of contents starts right after it: 30
    // fixed bytes of local header, the name, and the packed data.
    const std::uint64_t cd_offset = e.local_header_offset + 30 + mod_ff.size() + e.compressed_size;
    // With no comment, the end record is the last 22 bytes, and the table of contents fills the
    // space between it and cd_offset.
    const std::uint64_t cd_size = zip.size() - 22 - cd_offset;
    // The zip is small enough that the first request takes all of it; the table of contents still
    // gets its own second request.
    EXPECT_EQ(ranges(), (std::vector<std::string>{range_text(0, zip.size() - 1),
                                                  range_text(cd_offset, cd_offset + cd_size - 1)}));

    server.clear_log();
    auto got = stream(*z, mod_key, content.size());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, content);
    // One request covers the local header, the data and a margin past them, clipped to the zip's
    // last byte.
    EXPECT_EQ(ranges(),
              (std::vector<std::string>{range_text(
                  e.local_header_offset,
                  std::min<std::uint64_t>(zip.size(), e.local_header_offset + e.compressed_size + 1566) - 1)}));

    // The held-in-memory path gives the same content.
    auto bytes = remote_zip_entry(*z, agent, mod_key);
    ASSERT_TRUE(bytes) << bytes.error();
    // Method 8 is deflate, so the held bytes are still packed and entry_reader unpacks them.
    EXPECT_EQ(bytes->method, 8);
    auto reader = entry_reader(bytes->method, bytes->compressed);
    ASSERT_TRUE(reader);
    std::string read;
    std::uint8_t buf[777];
    for (;;) {
        auto n = (*reader)->read(buf);
        ASSERT_TRUE(n) << n.error();
        // read returns 0 once the entry is fully read.
        if (*n == 0) break;
        read.append(buf, buf + *n);
    }
    EXPECT_EQ(read, content);
}

TEST_F(RemoteZipTest, LargeZipTailIsTheLast65558Bytes) {
    // A 65535-byte comment is the largest an end record can carry, so the tail is 22 + 65535 =
    // 65558 bytes.
    serve(make_zip({ZipItem(mod_ff, std::string(70000, 'q'))}, comment_of(65535)));
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    EXPECT_EQ(ranges().front(), range_text(zip.size() - 65558, zip.size() - 1));
    auto got = stream(*z, mod_key, 70000);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, std::string(70000, 'q'));
}

TEST_F(RemoteZipTest, Zip64ReadsItsEndRecordAndExtraBlock) {
    serve(make_zip({ZipItem(mod_ff, "sixty-four").with_zip64()}, zip64_end()));
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    // Back from the end: the 22-byte end record, the 20-byte zip64 locator, then the 56-byte zip64
    // end record.
    const std::uint64_t record_at = zip.size() - 22 - 20 - 56;
    auto log = ranges();
    // Three requests: the tail, the zip64 record and the table of contents.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], range_text(record_at, record_at + 55));
    const ZipDirEntry e = z->entries.at(mod_key);
    EXPECT_EQ(e.local_header_offset, 0u);
    // The sizes and offset come from the zip64 extra block.
    EXPECT_EQ(e.compressed_size, 10u);
    EXPECT_EQ(e.uncompressed_size, 10u);
    auto got = stream(*z, mod_key, 10);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, "sixty-four");
}

TEST_F(RemoteZipTest, LongLocalHeaderTakesASecondRequest) {
    const std::string content = "after a long header";
    // The name and the local extra together take 2000 bytes, so the local header is 2030 bytes
    // long.
    serve(make_zip({ZipItem(mod_ff, content).with_local_extra(std::string(2000 - mod_ff.size(), 'e'))}));
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    server.clear_log();
    auto got = stream(*z, mod_key, content.size());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, content);
    // The first window runs from offset 0 for the data's size plus the margin, too short for a
    // 2030-byte header.
    const std::uint64_t window = content.size() + 1566;
    // The second request picks up at the window's end and stops at the data's last byte, fetching
    // nothing twice.
    EXPECT_EQ(ranges(), (std::vector<std::string>{range_text(0, window - 1),
                                                  range_text(window, 30 + 2000 + content.size() - 1)}));

    auto bytes = remote_zip_entry(*z, agent, mod_key);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(as_text(bytes->compressed), content);
}

TEST_F(RemoteZipTest, DataDescriptorAndDuplicateNames) {
    serve(make_zip({ZipItem(mod_ff, "first"),
                    ZipItem("other/files/mods/vr_transit_morvil/mod.ff", "second", true).with_data_descriptor()}));
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    ASSERT_EQ(z->entries.size(), 1u);
    auto got = stream(*z, mod_key, 6);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, "second");
}

TEST_F(RemoteZipTest, ReadsAZipMadeByAnotherTool) {
    // A zip from outside the test writer, read from the source tree.
    std::ifstream in(std::filesystem::path(ZORVANE_SOURCE_DIR) / "tests" / "net" / "fixtures" / "tool.zip",
                     std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    serve(bytes.str());
    ASSERT_FALSE(zip.empty());
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    auto ff = stream(*z, mod_key, 20000);
    ASSERT_TRUE(ff) << ff.error();
    std::string expected;
    while (expected.size() < 20000) expected += "embra of the wakent \n";
    EXPECT_EQ(*ff, expected.substr(0, 20000));
    // A stored entry from the same zip, alongside the deflated one.
    auto gsc = stream(*z, "mods/vr_transit_morvil/maps/a.gsc", 6);
    ASSERT_TRUE(gsc) << gsc.error();
    EXPECT_EQ(*gsc, "stored");
}

TEST_F(RemoteZipTest, BrokenZipsAreRefusedWithTheirText) {
    std::string no_end(100, 'x');
    std::string empty_cd = make_zip({});
    // In an end record without a comment, the table-of-contents offset is the four bytes just
    // before the final two-byte comment length.
    std::string ffff = make_zip({ZipItem(mod_ff, "a")});
    // 0xFFFFFFFF as the directory's offset but no zip64 locator: the 32-bit value stands.
    for (int i = 0; i < 4; ++i) ffff[ffff.size() - 6 + i] = '\xff';
    std::string bad64 = make_zip({ZipItem(mod_ff, "a")}, zip64_end());
    // Overwrites the first byte of the zip64 record's signature.
    bad64[bad64.size() - 22 - 20 - 56] = 'X';
    std::string past = make_zip({ZipItem(mod_ff, "a")});
    // Size minus 4 is the offset field's third byte, so setting it to 1 adds 0x10000.
    past[past.size() - 4] = '\x01';  // directory offset moved 64 KiB past the end
    const std::pair<std::string, std::string> cases[] = {
        {"tiny", "the zip's end record is missing"},
        {no_end, "the zip's end record is missing"},
        {empty_cd, "the zip's table of contents is out of range"},
        {ffff, "the zip's table of contents is out of range"},
        {bad64, "the zip's zip64 record is missing"},
        {past, "the zip's table of contents is out of range"},
    };
    for (const auto& [bytes, want] : cases) {
        serve(bytes);
        auto z = open();
        ASSERT_FALSE(z) << want;
        EXPECT_EQ(z.error(), want);
    }
}

TEST_F(RemoteZipTest, CutShortDirectory) {
    std::string cd;
    test::put_u32(cd, 0x02014b50);
    cd += std::string(24, '\0');
    // The 4-byte signature and 24 zero bytes reach the name-length field at byte 28; the 16 zeros
    // after it finish the 46-byte fixed part, and no name follows.
    test::put_u16(cd, 500);  // name longer than what follows
    cd += std::string(16, '\0');
    // The second argument is the number of entries the table should hold.
    auto parsed = parse_central_directory(std::span(reinterpret_cast<const std::uint8_t*>(cd.data()), cd.size()), 1);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "the zip's table of contents is cut short");
}

// Overwrites a little-endian field in place without changing the zip's length.
void set_u16(std::string& bytes, std::size_t at, std::uint16_t v) {
    std::string le;
    test::put_u16(le, v);
    bytes.replace(at, 2, le);
}
void set_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
    std::string le;
    test::put_u32(le, v);
    bytes.replace(at, 4, le);
}

// A directory that parses only in part must not open as a zip with fewer files.
TEST_F(RemoteZipTest, DamagedDirectoryIsCutShort) {
    const std::string good = make_zip({ZipItem(mod_ff, "a"), ZipItem("x/files/mods/a/b.gsc", "bb")});
    // With no comment, the end record starts 22 bytes before the end.
    const std::size_t end = good.size() - 22;  // no comment
    // The table of contents holds two 46-byte headers, each followed by its name.
    const std::size_t cd_offset =
        good.size() - 22 - 2 * 46 - mod_ff.size() - std::string("x/files/mods/a/b.gsc").size();
    const struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"no file header at its start", [&](std::string& z) { z[cd_offset] = 'Q'; }},
        {"cut after the first header",
         [&](std::string& z) { set_u32(z, end + 12, 46 + static_cast<std::uint32_t>(mod_ff.size())); }},
        {"bytes after the last header",
         [&](std::string& z) { set_u32(z, end + 12, static_cast<std::uint32_t>(end - cd_offset + 4)); }},
        {"end record counts more", [&](std::string& z) { set_u16(z, end + 10, 3); }},
        {"end record counts fewer", [&](std::string& z) { set_u16(z, end + 10, 1); }},
    };
    serve(good);
    // The undamaged zip opens, so each failure below comes from its damage alone.
    ASSERT_TRUE(open());
    for (const auto& c : cases) {
        std::string damaged = good;
        c.damage(damaged);
        serve(damaged);
        auto z = open();
        ASSERT_FALSE(z) << c.what << ": opened with " << z->entries.size() << " entries";
        EXPECT_EQ(z.error(), "the zip's table of contents is cut short") << c.what;
    }
}

TEST_F(RemoteZipTest, ShortContentAndEncryptedEntriesAreRefused) {
    serve(make_zip({ZipItem(mod_ff, "stored"), ZipItem("x/files/mods/a/d.ff", std::string(3000, 'd'), true),
                    ZipItem("x/files/mods/a/locked.ff", "secret").with_flags(1),
                    ZipItem("x/files/mods/a/locked8.ff", "secret", true).with_flags(1)}));
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    for (const auto& [key, size] :
         {std::pair{mod_key, std::uint64_t{6}}, std::pair{std::string("mods/a/d.ff"), std::uint64_t{3000}}}) {
        // Asking for 2 bytes more than each file holds, stored or deflated, is refused with a
        // count of what arrived.
        auto got = stream(*z, key, size + 2);
        ASSERT_FALSE(got) << key;
        EXPECT_EQ(got.error(), std::to_string(size) + " of " + std::to_string(size + 2) + " bytes arrived");
    }
    server.clear_log();
    // Flag bit 0 marks an entry as encrypted; it is refused under its method number whether it is
    // stored (0) or deflated (8).
    for (const auto& [key, method] : {std::pair{"mods/a/locked.ff", 0}, std::pair{"mods/a/locked8.ff", 8}}) {
        const std::string want =
            "the zip packs a file in a way the app can't read (method " + std::to_string(method) + ")";
        auto streamed = stream(*z, key, 6);
        ASSERT_FALSE(streamed) << key;
        EXPECT_EQ(streamed.error(), want);
        auto held = remote_zip_entry(*z, agent, key);
        ASSERT_FALSE(held) << key;
        EXPECT_EQ(held.error(), want);
    }
    // Both refusals come from the table of contents alone, so no request was made.
    EXPECT_TRUE(server.log().empty());
}

// The held copy is sized once from the table of contents rather than grown as the bytes arrive.
TEST_F(RemoteZipTest, HeldEntryTakesItsSizeOnce) {
    const std::string content(300'000, 's');
    serve(make_zip({ZipItem(mod_ff, content)}));
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    auto bytes = remote_zip_entry(*z, agent, mod_key);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(as_text(bytes->compressed), content);
    // Capacity equal to the content's size means the buffer was reserved once from the table of
    // contents' size.
    EXPECT_EQ(bytes->compressed.capacity(), content.size());
}

TEST_F(RemoteZipTest, HostileDirectoryValuesAreRefusedBeforeAnyRead) {
    std::string huge_extra;
    // An extra block with ID 0x0001 and 8 bytes of data holds a zip64 compressed size.
    huge_extra += std::string("\x01\x00", 2);
    test::put_u16(huge_extra, 8);
    test::put_u64(huge_extra, 0xFFFFFFFFFFFFFFF0ull);  // compressed size near 2^64
    serve(make_zip(
        {ZipItem(mod_ff, "a").with_central_offset(0x7FFFFFFF),
         ZipItem("x/files/mods/s/big.ff", "b").with_central_extra(huge_extra).with_central_compressed(0xFFFFFFFF),
         ZipItem("x/files/mods/s/m12.ff", "c").with_method(12)}));
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    server.clear_log();
    auto past = stream(*z, mod_key, 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), mod_key + ": the zip's file header lies past its end");
    auto big = stream(*z, "mods/s/big.ff", 1);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "mods/s/big.ff: the zip's file runs past its end");
    auto m12 = stream(*z, "mods/s/m12.ff", 1);
    ASSERT_FALSE(m12);
    EXPECT_EQ(m12.error(), "the zip packs a file in a way the app can't read (method 12)");
    // Each refusal comes from the table of contents, before any request.
    EXPECT_TRUE(server.log().empty());
    auto missing = stream(*z, "mods/s/none", 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "mods/s/none is not in the release zip");
}

TEST_F(RemoteZipTest, LocalHeaderThatRunsPastTheEndIsRefused) {
    std::string bytes = make_zip({ZipItem(mod_ff, "abc")});
    // Bytes 28 and 29 of the local header are its extra length, here 0x7fff, which reaches past
    // the zip.
    bytes[28] = '\xff';  // local extra length 0xff.. beyond the zip
    bytes[29] = '\x7f';
    serve(bytes);
    auto z = open();
    // The table of contents is intact, so the zip opens; only reading the entry finds the fault.
    ASSERT_TRUE(z) << z.error();
    auto got = stream(*z, mod_key, 3);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), mod_key + ": the zip's file runs past its end");

    // Breaks the local header's signature.
    bytes[0] = 'Q';
    serve(bytes);
    z = open();
    ASSERT_TRUE(z) << z.error();
    got = stream(*z, mod_key, 3);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), mod_key + ": the zip's file header is missing");
}

TEST_F(RemoteZipTest, ZipBombStopsOneBytePastTheExpectedSize) {
    // Fifty million zero bytes deflate to a small file, but they unpack to far more than the size
    // the caller expects.
    serve(make_zip({ZipItem(mod_ff, std::string(50'000'000, '\0'), true)}));
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    std::uint64_t seen = 0;
    auto r = remote_zip_stream_entry(*z, agent, mod_key, 1000, [&](std::span<const std::uint8_t> piece) {
        seen += piece.size();
        return std::expected<void, std::string>{};
    });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("more than the 1000 bytes"), std::string::npos) << r.error();
    // Nothing beyond the expected 1000 bytes reaches the sink.
    EXPECT_LE(seen, 1000u);
}

TEST_F(RemoteZipTest, DamagedAndTruncatedDeflateAndFailingSink) {
    std::string packed = test::raw_deflate(std::string(3000, 'z'));
    std::string bytes = make_zip({ZipItem(mod_ff, std::string(3000, 'z'), true)});
    serve(bytes);
    auto z = open();
    ASSERT_TRUE(z);
    auto r = remote_zip_stream_entry(*z, agent, mod_key, 3000, [](std::span<const std::uint8_t>) {
        return std::expected<void, std::string>(std::unexpected("disk full"));
    });
    ASSERT_FALSE(r);
    // The sink's own error comes back prefixed with the entry's key.
    EXPECT_EQ(r.error(), mod_key + ": disk full");

    // Three bytes of a raw deflate stream, too few to finish it.
    auto cut = entry_reader(8, std::vector<std::uint8_t>(packed.begin(), packed.begin() + 3));
    ASSERT_TRUE(cut);
    std::uint8_t buf[8192];
    // Set to 1 so the loop runs at least once; reading stops at an error or at 0.
    std::expected<std::size_t, std::string> n = 1;
    while (n && *n > 0) n = (*cut)->read(buf);
    EXPECT_FALSE(n);
    // entry_reader refuses an unknown method without reading, with the same text as the stream
    // path.
    EXPECT_FALSE(entry_reader(12, {}));
    EXPECT_EQ(entry_reader(12, {}).error(), "the zip packs a file in a way the app can't read (method 12)");
}

TEST(RemoteZipServer, FaultsOfTheFileHost) {
    test::ScopedHttpSettings settings(test::fast_settings());
    // Time moves for the stalled answer only, once it has sent what it will.
    test::SteppingClock clock(std::chrono::seconds(2));
    const std::string zip = make_zip({ZipItem(mod_ff, "abcdef")});
    const std::string size = std::to_string(zip.size());
    test::RawResponder raw([&](const test::RawRequest& req, test::RawConnection& conn) {
        auto dash = req.range.find('-');
        // Skips "bytes=" and splits the inclusive pair at the dash.
        const std::size_t first = std::stoull(req.range.substr(6, dash - 6));
        const std::size_t last = std::stoull(req.range.substr(dash + 1));
        const std::string part = zip.substr(first, last - first + 1);
        auto names = [&](std::size_t a, std::size_t b, const std::string& total) {
            return "Content-Range: bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" + total;
        };
        const std::string asked = names(first, last, size);
        // Ignores the range and sends the whole zip with 200.
        if (req.path == "/whole") conn.send(test::RawResponder::answer(200, {}, zip));
        if (req.path == "/short") conn.send(test::RawResponder::answer(206, {asked}, part.substr(1)));
        if (req.path == "/long") conn.send(test::RawResponder::answer(206, {asked}, part + "extra"));
        // Announces the full part and sends five bytes of it.
        if (req.path == "/cut") conn.send(test::RawResponder::answer(206, {asked}, part.substr(0, 5), part.size()));
        if (req.path == "/stall") {
            // Sends the same five bytes, then starts the clock and stalls, so only the read
            // timeout can end the wait.
            conn.send(test::RawResponder::answer(206, {asked}, part.substr(0, 5), part.size()));
            clock.start();
            conn.stall();
        }
        if (req.path == "/gone") conn.send(test::RawResponder::answer(404, {}, "no"));
        // Bytes of the right length that the answer itself says are others.
        if (req.path == "/shifted")
            conn.send(test::RawResponder::answer(206, {names(first + 1, last + 1, size)}, part));
        if (req.path == "/first") conn.send(test::RawResponder::answer(206, {names(first + 1, last, size)}, part));
        if (req.path == "/last") conn.send(test::RawResponder::answer(206, {names(first, last - 1, size)}, part));
        if (req.path == "/total") conn.send(test::RawResponder::answer(206, {names(first, last, size + "0")}, part));
        // A total of "*" means the total is unknown; remote_zip_open refuses it because it holds
        // answers to the known size.
        if (req.path == "/unknown") conn.send(test::RawResponder::answer(206, {names(first, last, "*")}, part));
        if (req.path == "/unnamed") conn.send(test::RawResponder::answer(206, {}, part));
        if (req.path == "/unit")
            conn.send(
                test::RawResponder::answer(206, {"Content-Range: items 0-" + std::to_string(last) + "/" + size}, part));
        if (req.path == "/upper")
            conn.send(test::RawResponder::answer(206, {"content-range: BYTES " + asked.substr(21)}, part));
    });
    const HttpAgent agent = make_http_agent(5);
    const std::string want = std::to_string(zip.size());
    const std::string other = "the file host answered with other bytes than it was asked for";
    struct Case {
        std::string path, error;
    } cases[] = {
        {"/whole", "the file host answered 200 to a part request"},
        {"/short", std::to_string(zip.size() - 1) + " of " + want + " bytes arrived"},
        {"/long", std::to_string(zip.size() + 1) + " of " + want + " bytes arrived"},
        {"/gone", raw.base() + "/gone: status code 404"},
        {"/shifted", other},
        {"/first", other},
        {"/last", other},
        {"/total", other},
        {"/unknown", other},
        {"/unnamed", other},
        {"/unit", other},
    };
    for (const auto& c : cases) {
        auto z = remote_zip_open(agent, raw.base() + c.path, zip.size());
        ASSERT_FALSE(z) << c.path;
        EXPECT_EQ(z.error(), c.error) << c.path;
    }
    // A broken or stalled read fails with the URL first and the agent's own reason after it.
    for (std::string path : {"/cut", "/stall"}) {
        auto z = remote_zip_open(agent, raw.base() + path, zip.size());
        ASSERT_FALSE(z) << path;
        EXPECT_EQ(z.error().rfind(raw.base() + path + ": ", 0), 0u) << z.error();
    }
    // Stopped so the requests after this are not timed out.
    clock.stop();
    // The unit is named without regard to case.
    auto upper = remote_zip_open(agent, raw.base() + "/upper", zip.size());
    ASSERT_TRUE(upper) << upper.error();

    // Once open, an entry's range is held to the zip's size too.
    auto shifted = remote_zip_entry(*upper, agent, mod_key);
    ASSERT_TRUE(shifted) << shifted.error();
    // A copy of the open zip pointed at /total, whose Content-Range names another total, so the
    // entry's range answer is refused.
    RemoteZip elsewhere = *upper;
    elsewhere.url = raw.base() + "/total";
    auto refused = remote_zip_entry(elsewhere, agent, mod_key);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), other);

    // Without a size to hold it to, a range answer may leave the total unknown.
    auto ranged = range_get(agent, raw.base() + "/whole", 0, 9);
    ASSERT_FALSE(ranged);
    auto unknown = range_get(agent, raw.base() + "/unknown", 0, 9);
    // With no size to check, an unknown total is accepted and bytes 0-9 come back.
    ASSERT_TRUE(unknown) << unknown.error();
    EXPECT_EQ(as_text(*unknown), zip.substr(0, 10));
}

// A file host that trickles one of the open's small answers a byte every 89 s, each byte within the wait
// for the next: the open ends once the answer limit has passed, however many bytes are left.
TEST(RemoteZipServer, TrickledSmallAnswersEndWithinTheAnswerLimit) {
    const std::string zip = make_zip({ZipItem(mod_ff, "abcdef")}, zip64_end());
    // The program's own answer limit. Each byte comes within the wait for the next however late the
    // server's thread runs, so that only the answer limit can end the open.
    HttpSettings settings;
    // The per-byte wait is set far above the 89 s gap between bytes, so only the 90 s answer limit
    // can end the open.
    settings.read_timeout = std::chrono::hours(1);
    const HttpAgent agent(5, settings);
    // Opens the zip with the nth request (1: the zip's end, 2: the zip64 end record, 3: the table of
    // contents; 0: none) trickled; the open's error after the address, and the number of requests made.
    auto open_trickling = [&](int trickled) {
        // Each paced byte moves the clock 89 s, so the second byte already brings it past 90 s.
        test::SteppingClock clock(std::chrono::seconds(89));
        std::atomic<int> requests = 0;
        test::RawResponder raw([&](const test::RawRequest& req, test::RawConnection& conn) {
            auto dash = req.range.find('-');
            const std::size_t first = std::stoull(req.range.substr(6, dash - 6));
            const std::size_t last = std::stoull(req.range.substr(dash + 1));
            const std::string part = zip.substr(first, last - first + 1);
            const std::string answer = test::RawResponder::answer(
                206, {"Content-Range: bytes " + req.range.substr(6) + "/" + std::to_string(zip.size())}, part);
            // Only the request whose number matches trickled is paced; the rest are answered
            // whole.
            if (++requests != trickled) return conn.send(answer);
            // The head goes at once, and only the body is paced.
            conn.send(answer.substr(0, answer.size() - part.size()));
            clock.start();
            test::send_paced(conn, clock, part);
            clock.stop();
        });
        auto z = remote_zip_open(agent, raw.base() + "/r.zip", zip.size());
        std::string error = z ? std::string() : z.error();
        // Strips the URL prefix so the error can be compared alone.
        if (const std::string address = raw.base() + "/r.zip: "; error.starts_with(address)) {
            error.erase(0, address.size());
        }
        return std::pair{error, requests.load()};
    };
    for (const auto& [which, what] :
         {std::pair{1, "the zip's end"}, std::pair{2, "the zip64 end record"}, std::pair{3, "the table of contents"}}) {
        const auto [error, requests] = open_trickling(which);
        EXPECT_EQ(error, "the answer took longer than 90 s") << what;
        // The open stops at the trickled request and makes none after it.
        EXPECT_EQ(requests, which) << what;
    }
    // With nothing trickled, the open succeeds in three requests: the tail, the zip64 record and
    // the table of contents.
    EXPECT_EQ(open_trickling(0), std::pair(std::string(), 3));
}

// Every request of one agent, whichever thread makes it, goes over the connections the agent already holds.
TEST(RemoteZipServer, ZipBehindHttpsOnStorageHost) {
    HttpTestServer server(test::fixed_hosts_certificate());
    // A storage host name that the settings below map onto the local TLS server.
    const std::string host = "bucket.r2.cloudflarestorage.com";
    test::ScopedHttpSettings settings(
        test::loopback_tls_settings({host}, server.port(), test::fixed_hosts_certificate()));
    std::vector<ZipItem> items;
    for (int i = 0; i < 8; ++i)
        items.emplace_back("r/files/mods/m/" + std::to_string(i) + ".ff", "over tls " + std::to_string(i), true);
    const std::string zip = make_zip(items);
    server.body("/ruel-0.1.4.zip", zip);
    const HttpAgent agent = make_http_agent(5);
    auto z = remote_zip_open(agent, "https://" + host + "/ruel-0.1.4.zip", zip.size());
    ASSERT_TRUE(z) << z.error();
    auto first = remote_zip_entry(*z, agent, "mods/m/0.ff");
    ASSERT_TRUE(first) << first.error();
    // The open's two requests and the first entry all went over one connection.
    EXPECT_EQ(server.connections(), 1);

    // Four workers at once, as the download job runs them.
    std::vector<std::string> errors(4);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            // Worker w takes entries w and w + 4, so the four workers share the eight entries.
            for (int i = w; i < 8; i += 4) {
                auto got = remote_zip_stream_entry(
                    *z, agent, "mods/m/" + std::to_string(i) + ".ff", 10,
                    [](std::span<const std::uint8_t>) { return std::expected<void, std::string>{}; });
                if (!got) errors[w] += got.error() + "; ";
            }
        });
    }
    for (auto& t : workers) t.join();
    for (const auto& e : errors) EXPECT_EQ(e, "");
    // 11 = 2 for the open + 1 for the first entry + 8 streamed entries, one request each.
    EXPECT_EQ(server.log().size(), 11u);
    // At most one connection for each worker running at once.
    EXPECT_LE(server.connections(), 4);
}

TEST(ZipEntryKey, KeysFromMods) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"ruel-0.1.4\\files\\mods\\vr_transit_morvil\\mod.ff", "mods/vr_transit_morvil/mod.ff"},
        {"x/files/mods/a/b.gsc", "mods/a/b.gsc"},
        {"files/mods/a/b.gsc", std::nullopt},
        {"x/files/mods/a/", std::nullopt},
        {"x/mods/a/b", std::nullopt},
        {"a/files/mods/b/files/mods/c", "mods/b/files/mods/c"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(zip_entry_key(name), key) << name;
}

}  // namespace
}  // namespace zorvane
