#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/remote_zip.hpp"
#include "support/http_server.hpp"
#include "support/raw_responder.hpp"
#include "support/tls_server.hpp"
#include "support/zip_writer.hpp"

namespace zorvane {
namespace {

using test::HttpTestServer;
using test::make_zip;
using test::ZipItem;

const std::string mod_ff = "ruel-0.1.4/files/mods/vr_transit_morvil/mod.ff";
const std::string mod_key = "mods/vr_transit_morvil/mod.ff";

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
    HttpAgent agent = make_http_agent(5);
    std::string zip;

    std::string url() const { return server.base() + "/r.zip"; }
    void serve(std::string bytes) {
        zip = std::move(bytes);
        server.body("/r.zip", zip);
    }
    std::expected<RemoteZip, std::string> open() { return remote_zip_open(agent, url(), zip.size()); }
    std::expected<std::string, std::string> stream(const RemoteZip& z, const std::string& key, std::uint64_t expected) {
        std::string out;
        auto r = remote_zip_stream_entry(z, agent, key, expected, [&](std::span<const std::uint8_t> piece) {
            out.append(piece.begin(), piece.end());
            return std::expected<void, std::string>{};
        });
        if (!r) return std::unexpected(r.error());
        return out;
    }
    std::vector<std::string> ranges() const {
        std::vector<std::string> out;
        for (const auto& r : server.log()) out.push_back(r.range.value_or("none"));
        return out;
    }
};

TEST_F(RemoteZipTest, NormalZipTakesTwoRequestsThenOnePerFile) {
    const std::string content(5000, 'x');
    serve(make_zip({ZipItem("ruel-0.1.4/files/mods/vr_transit_morvil/readme.txt", "hi"), ZipItem(mod_ff, content, true)}));
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    EXPECT_EQ(z->entries.size(), 2u);
    const ZipDirEntry e = z->entries.at(mod_key);
    const std::uint64_t cd_offset = e.local_header_offset + 30 + mod_ff.size() + e.compressed_size;
    const std::uint64_t cd_size = zip.size() - 22 - cd_offset;
    EXPECT_EQ(ranges(), (std::vector<std::string>{range_text(0, zip.size() - 1),
                                                  range_text(cd_offset, cd_offset + cd_size - 1)}));

    server.clear_log();
    auto got = stream(*z, mod_key, content.size());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, content);
    EXPECT_EQ(ranges(), (std::vector<std::string>{range_text(
                            e.local_header_offset,
                            std::min<std::uint64_t>(zip.size(), e.local_header_offset + e.compressed_size + 1566) - 1)}));

    // The held-in-memory path gives the same content.
    auto bytes = remote_zip_entry(*z, agent, mod_key);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->method, 8);
    auto reader = entry_reader(bytes->method, bytes->compressed);
    ASSERT_TRUE(reader);
    std::string read;
    std::uint8_t buf[777];
    for (;;) {
        auto n = (*reader)->read(buf);
        ASSERT_TRUE(n) << n.error();
        if (*n == 0) break;
        read.append(buf, buf + *n);
    }
    EXPECT_EQ(read, content);
}

TEST_F(RemoteZipTest, LargeZipTailIsTheLast65558Bytes) {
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
    const std::uint64_t record_at = zip.size() - 22 - 20 - 56;
    auto log = ranges();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], range_text(record_at, record_at + 55));
    const ZipDirEntry e = z->entries.at(mod_key);
    EXPECT_EQ(e.local_header_offset, 0u);
    EXPECT_EQ(e.compressed_size, 10u);
    EXPECT_EQ(e.uncompressed_size, 10u);
    auto got = stream(*z, mod_key, 10);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, "sixty-four");
}

TEST_F(RemoteZipTest, LongLocalHeaderTakesASecondRequest) {
    const std::string content = "after a long header";
    serve(make_zip({ZipItem(mod_ff, content).with_local_extra(std::string(2000 - mod_ff.size(), 'e'))}));
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    server.clear_log();
    auto got = stream(*z, mod_key, content.size());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, content);
    const std::uint64_t window = content.size() + 1566;
    EXPECT_EQ(ranges(), (std::vector<std::string>{range_text(0, window - 1), range_text(window, 30 + 2000 + content.size() - 1)}));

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
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "fixtures" / "tool.zip", std::ios::binary);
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
    auto gsc = stream(*z, "mods/vr_transit_morvil/maps/a.gsc", 6);
    ASSERT_TRUE(gsc) << gsc.error();
    EXPECT_EQ(*gsc, "stored");
}

TEST_F(RemoteZipTest, BrokenZipsAreRefusedWithTheirText) {
    std::string no_end(100, 'x');
    std::string empty_cd = make_zip({});
    std::string ffff = make_zip({ZipItem(mod_ff, "a")});
    // 0xFFFFFFFF as the directory's offset but no zip64 locator: the 32-bit value stands.
    for (int i = 0; i < 4; ++i) ffff[ffff.size() - 6 + i] = '\xff';
    std::string bad64 = make_zip({ZipItem(mod_ff, "a")}, zip64_end());
    bad64[bad64.size() - 22 - 20 - 56] = 'X';
    std::string past = make_zip({ZipItem(mod_ff, "a")});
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
    test::put_u16(cd, 500);  // name longer than what follows
    cd += std::string(16, '\0');
    auto parsed = parse_central_directory(std::span(reinterpret_cast<const std::uint8_t*>(cd.data()), cd.size()));
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "the zip's table of contents is cut short");
}

TEST_F(RemoteZipTest, HostileDirectoryValuesAreRefusedBeforeAnyRead) {
    std::string huge_extra;
    huge_extra += std::string("\x01\x00", 2);
    test::put_u16(huge_extra, 8);
    test::put_u64(huge_extra, 0xFFFFFFFFFFFFFFF0ull);  // compressed size near 2^64
    serve(make_zip({ZipItem(mod_ff, "a").with_central_offset(0x7FFFFFFF),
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
    EXPECT_TRUE(server.log().empty());
    auto missing = stream(*z, "mods/s/none", 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "mods/s/none is not in the release zip");
}

TEST_F(RemoteZipTest, LocalHeaderThatRunsPastTheEndIsRefused) {
    std::string bytes = make_zip({ZipItem(mod_ff, "abc")});
    bytes[28] = '\xff';  // local extra length 0xff.. beyond the zip
    bytes[29] = '\x7f';
    serve(bytes);
    auto z = open();
    ASSERT_TRUE(z) << z.error();
    auto got = stream(*z, mod_key, 3);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), mod_key + ": the zip's file runs past its end");

    bytes[0] = 'Q';
    serve(bytes);
    z = open();
    ASSERT_TRUE(z) << z.error();
    got = stream(*z, mod_key, 3);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), mod_key + ": the zip's file header is missing");
}

TEST_F(RemoteZipTest, ZipBombStopsOneBytePastTheExpectedSize) {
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
    EXPECT_EQ(r.error(), mod_key + ": disk full");

    auto cut = entry_reader(8, std::vector<std::uint8_t>(packed.begin(), packed.begin() + 3));
    ASSERT_TRUE(cut);
    std::uint8_t buf[8192];
    std::expected<std::size_t, std::string> n = 1;
    while (n && *n > 0) n = (*cut)->read(buf);
    EXPECT_FALSE(n);
    EXPECT_FALSE(entry_reader(12, {}));
    EXPECT_EQ(entry_reader(12, {}).error(), "the zip packs a file in a way the app can't read (method 12)");
}

TEST(RemoteZipServer, FaultsOfTheFileHost) {
    // A short read time-out for the stalled answer; the others end long before it.
    test::ScopedHttpSettings settings(test::fast_settings(std::chrono::seconds(1)));
    const std::string zip = make_zip({ZipItem(mod_ff, "abcdef")});
    test::RawResponder raw([&](const test::RawRequest& req, test::RawConnection& conn) {
        auto dash = req.range.find('-');
        const std::size_t first = std::stoull(req.range.substr(6, dash - 6));
        const std::size_t last = std::stoull(req.range.substr(dash + 1));
        const std::string part = zip.substr(first, last - first + 1);
        if (req.path == "/whole") conn.send(test::RawResponder::answer(200, {}, zip));
        if (req.path == "/short") conn.send(test::RawResponder::answer(206, {}, part.substr(1)));
        if (req.path == "/long") conn.send(test::RawResponder::answer(206, {}, part + "extra"));
        if (req.path == "/cut") conn.send(test::RawResponder::answer(206, {}, part.substr(0, 5), part.size()));
        if (req.path == "/stall") {
            conn.send(test::RawResponder::answer(206, {}, part.substr(0, 5), part.size()));
            conn.stall();
        }
        if (req.path == "/gone") conn.send(test::RawResponder::answer(404, {}, "no"));
    });
    const HttpAgent agent = make_http_agent(5);
    const std::string want = std::to_string(zip.size());
    struct Case {
        std::string path, error;
    } cases[] = {
        {"/whole", "the file host answered 200 to a part request"},
        {"/short", std::to_string(zip.size() - 1) + " of " + want + " bytes arrived"},
        {"/long", std::to_string(zip.size() + 1) + " of " + want + " bytes arrived"},
        {"/gone", raw.base() + "/gone: status code 404"},
    };
    for (const auto& c : cases) {
        auto z = remote_zip_open(agent, raw.base() + c.path, zip.size());
        ASSERT_FALSE(z) << c.path;
        EXPECT_EQ(z.error(), c.error);
    }
    for (std::string path : {"/cut", "/stall"}) {
        auto z = remote_zip_open(agent, raw.base() + path, zip.size());
        ASSERT_FALSE(z) << path;
        EXPECT_EQ(z.error().rfind(raw.base() + path + ": ", 0), 0u) << z.error();
    }
    auto ranged = range_get(agent, raw.base() + "/whole", 0, 9);
    ASSERT_FALSE(ranged);
}

TEST(RemoteZipServer, ZipBehindHttpsOnStorageHost) {
    HttpTestServer server(test::fixed_hosts_certificate());
    const std::string host = "bucket.r2.cloudflarestorage.com";
    test::ScopedHttpSettings settings(test::loopback_tls_settings({host}, server.port(), test::fixed_hosts_certificate()));
    const std::string zip = make_zip({ZipItem(mod_ff, "over tls", true)});
    server.body("/ruel-0.1.4.zip", zip);
    const HttpAgent agent = make_http_agent(5);
    auto z = remote_zip_open(agent, "https://" + host + "/ruel-0.1.4.zip", zip.size());
    ASSERT_TRUE(z) << z.error();
    auto bytes = remote_zip_entry(*z, agent, mod_key);
    ASSERT_TRUE(bytes) << bytes.error();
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
