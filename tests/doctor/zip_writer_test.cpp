// The support zip writer: its bytes read back field by field, and the zip handed to readers that
// share no code with it (unzip, Python's zipfile).
#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "zip_bytes.hpp"
#include "doctor/zip_writer.hpp"
#include "platform/fs.hpp"
#include "platform/sha256.hpp"
#include "support/fixed_clock.hpp"
#include "support/fs_faults.hpp"
#include "support/temp_dir.hpp"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

struct Item {
    std::string name;
    std::string bytes;
};

using test::inflate_raw;
using test::quoted;
using test::u16;
using test::u32;

std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string random_bytes(std::size_t n) {
    std::mt19937 gen(7);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

std::vector<Item> sample_items() {
    return {
        {"game-console-embra.log", "line one\r\nline two\n" + std::string(200'000, 'z') + "\nend\n"},
        {"empty.txt", ""},
        {"notes-\xc3\xa9t\xc3\xa9-\xe2\x98\x83.txt", "caf\xc3\xa9\n"},
        {"noise.bin", random_bytes(300'000)},
    };
}

class ZipWriterTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path zip = dir / "support.zip";
    std::uint32_t dos_time = 0;

    void write_zip(const std::vector<Item>& items) {
        auto writer = zip_create(zip);
        ASSERT_TRUE(writer) << writer.error().text;
        dos_time = writer->dos_time;
        for (const auto& item : items) ASSERT_TRUE(zip_add_file(*writer, item.name, item.bytes));
        ASSERT_TRUE(zip_finish(std::move(*writer)));
    }
};

TEST(ZipDosTime, PacksLocalTime) {
    struct Case {
        platform::LocalTime at;
        std::uint32_t want;
    };
    const std::vector<Case> cases = {
        {{2026, 12, 12, 20, 16, 7}, 0x5D8CA203},  // seconds are halved
        {{1980, 1, 1, 0, 0, 0}, 0x00210000},
        {{1975, 6, 30, 23, 59, 59}, (6u * 32 + 30) << 16 | (23u * 2048 + 59 * 32 + 29)},  // before 1980
        {{2108, 3, 4, 1, 2, 4}, (3u * 32 + 4) << 16 | (2048 + 64 + 2)},                   // 128 years: low 7 bits
    };
    for (const auto& c : cases) EXPECT_EQ(dos_time_of(c.at), c.want) << c.at.year;
}

TEST_F(ZipWriterTest, EveryHeaderFieldReadsBack) {
    auto clock = test::FixedClock::at_seconds(1'797'000'000);
    const auto items = sample_items();
    write_zip(items);
    EXPECT_EQ(dos_time, dos_time_of(platform::to_local_time(clock.now())));

    const std::string b = test::read_text(zip);
    ASSERT_GE(b.size(), 22u);
    const std::size_t end = b.size() - 22;
    ASSERT_EQ(u32(b, end), 0x06054b50u);
    EXPECT_EQ(u16(b, end + 4), 0);
    EXPECT_EQ(u16(b, end + 6), 0);
    EXPECT_EQ(u16(b, end + 8), items.size());
    EXPECT_EQ(u16(b, end + 10), items.size());
    const std::uint32_t dir_size = u32(b, end + 12);
    const std::uint32_t dir_offset = u32(b, end + 16);
    EXPECT_EQ(u16(b, end + 20), 0);
    EXPECT_EQ(std::size_t{dir_offset} + dir_size, end);

    std::size_t local = 0;
    std::size_t central = dir_offset;
    for (const auto& item : items) {
        SCOPED_TRACE(item.name);
        ASSERT_EQ(u32(b, local), 0x04034b50u);
        EXPECT_EQ(u16(b, local + 4), 20);
        EXPECT_EQ(u16(b, local + 6), 0x0800);
        EXPECT_EQ(u16(b, local + 8), 8);
        EXPECT_EQ(u16(b, local + 10), dos_time & 0xFFFF);
        EXPECT_EQ(u16(b, local + 12), dos_time >> 16);
        EXPECT_EQ(u32(b, local + 14), crc_of(item.bytes));
        const std::uint32_t packed = u32(b, local + 18);
        EXPECT_EQ(u32(b, local + 22), item.bytes.size());
        ASSERT_EQ(u16(b, local + 26), item.name.size());  // bytes, not letters
        EXPECT_EQ(u16(b, local + 28), 0);
        EXPECT_EQ(b.substr(local + 30, item.name.size()), item.name);
        const std::string data = b.substr(local + 30 + item.name.size(), packed);
        EXPECT_EQ(inflate_raw(data, item.bytes.size()), item.bytes);
        if (item.bytes.empty()) {
            EXPECT_EQ(data, std::string("\x03\x00", 2)) << "one empty final block";
        }

        ASSERT_EQ(u32(b, central), 0x02014b50u);
        EXPECT_EQ(u16(b, central + 4), 20);
        // From "version needed" to the extra length the two headers agree.
        EXPECT_EQ(b.substr(central + 6, 24), b.substr(local + 4, 24));
        EXPECT_EQ(u16(b, central + 32), 0);
        EXPECT_EQ(u16(b, central + 34), 0);
        EXPECT_EQ(u16(b, central + 36), 0);
        EXPECT_EQ(u32(b, central + 38), 0u);
        EXPECT_EQ(u32(b, central + 42), local);
        EXPECT_EQ(b.substr(central + 46, item.name.size()), item.name);

        local += 30 + item.name.size() + packed;
        central += 46 + item.name.size();
    }
    EXPECT_EQ(local, dir_offset);
    EXPECT_EQ(central, end);
}

TEST_F(ZipWriterTest, UnzipTestsItWhole) {
    if (test::run_command("command -v unzip").first != 0) GTEST_SKIP() << "unzip is missing";
    const auto items = sample_items();
    write_zip(items);
    auto [code, out] = test::run_command("unzip -t " + quoted(zip));
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    const fs::path into = dir / "out";
    auto [unpacked, said] = test::run_command("unzip -q " + quoted(zip) + " -d " + quoted(into));
    ASSERT_EQ(unpacked, 0) << said;
    for (const auto& item : items) {
        // The entries say they were made on MS-DOS, so unzip turns non-ASCII names into OEM letters
        // when it writes them out; Python's zipfile checks those names.
        if (std::ranges::any_of(item.name, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) continue;
        EXPECT_EQ(test::read_text(into / item.name), item.bytes) << item.name;
    }
}

TEST_F(ZipWriterTest, PythonZipfileReadsEveryEntry) {
    if (test::run_command("python3 -c 'import zipfile'").first != 0) GTEST_SKIP() << "python3 is missing";
    auto clock = test::FixedClock::at_seconds(1'797'000'000);
    const auto items = sample_items();
    write_zip(items);
    const std::string script =
        "import hashlib, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist():\n"
        "    print(i.filename.encode('utf-8').hex(), i.flag_bits, i.compress_type, i.file_size,\n"
        "          '%04d-%02d-%02d-%02d-%02d-%02d' % i.date_time, hashlib.sha256(z.read(i)).hexdigest())\n";
    test::write_text(dir / "read.py", script);
    auto [code, out] = test::run_command("python3 " + quoted(dir / "read.py") + " " + quoted(zip));
    ASSERT_EQ(code, 0) << out;

    const auto t = platform::to_local_time(clock.now());
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second / 2 * 2);
    std::string want;
    for (const auto& item : items) {
        want += platform::to_hex(reinterpret_cast<const std::uint8_t*>(item.name.data()), item.name.size()) +
                " 2048 8 " + std::to_string(item.bytes.size()) + " " + stamp + " " + platform::sha256_hex(item.bytes) +
                "\n";
    }
    EXPECT_EQ(out, want);
}

TEST_F(ZipWriterTest, NoEntriesStillMakesAZip) {
    write_zip({});
    const std::string b = test::read_text(zip);
    ASSERT_EQ(b.size(), 22u);
    EXPECT_EQ(u32(b, 0), 0x06054b50u);
    EXPECT_EQ(u16(b, 8), 0);
    EXPECT_EQ(u32(b, 16), 0u);
}

TEST_F(ZipWriterTest, NeverTakesANameInUse) {
    test::write_text(zip, "someone's file");
    test::write_text(dir / "target.txt", "kept");
    fs::create_symlink(dir / "target.txt", dir / "link.zip");
    fs::create_symlink(dir / "nowhere.txt", dir / "dangling.zip");
    for (const fs::path& path : {zip, dir / "link.zip", dir / "dangling.zip"}) {
        auto writer = zip_create(path);
        ASSERT_FALSE(writer) << path;
        EXPECT_EQ(writer.error().kind, platform::IoKind::already_exists) << path;
    }
    EXPECT_EQ(test::read_text(zip), "someone's file");
    EXPECT_EQ(test::read_text(dir / "target.txt"), "kept");
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
}

TEST_F(ZipWriterTest, AFailedWriteStopsTheZip) {
    test::ScopedFaults faults;
    auto writer = zip_create(zip);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(zip_add_file(*writer, "first.txt", "one"));
    const auto written = writer->offset;

    faults.fail(platform::FsOp::write, zip, ENOSPC);
    auto failed = zip_add_file(*writer, "second.txt", "two");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, platform::IoKind::storage_full);
    EXPECT_EQ(writer->entries.size(), 1u);
    EXPECT_EQ(writer->offset, written);

    // Room again, but a zip cut off mid-entry takes nothing more and gets no directory.
    platform::clear_faults();
    EXPECT_FALSE(zip_add_file(*writer, "third.txt", "three"));
    auto finished = zip_finish(std::move(*writer));
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().kind, platform::IoKind::storage_full);
    EXPECT_EQ(fs::file_size(zip), written) << "left in place, not deleted";
}

TEST_F(ZipWriterTest, AFailedDirectoryWriteIsAnswered) {
    test::ScopedFaults faults;
    auto writer = zip_create(zip);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(zip_add_file(*writer, "first.txt", "one"));
    faults.fail(platform::FsOp::write, zip, EIO);
    auto finished = zip_finish(std::move(*writer));
    ASSERT_FALSE(finished);
    EXPECT_NE(finished.error().text.find("os error"), std::string::npos);
}

TEST_F(ZipWriterTest, RefusesWhatTheFieldsCantHold) {
    auto writer = zip_create(zip);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(zip_add_file(*writer, "first.txt", "one"));
    const auto size_before = fs::file_size(zip);

    EXPECT_FALSE(zip_add_file(*writer, std::string(zip_max_name + 1, 'n'), "x"));

    // The next header (or the directory) would start past a 32-bit offset.
    const auto offset = writer->offset;
    writer->offset = zip_max_offset - (30 + 1 + 3) + 1;
    EXPECT_FALSE(zip_add_file(*writer, "a", "x"));
    writer->offset = zip_max_offset - (30 + 1 + 3);
    EXPECT_TRUE(zip_add_file(*writer, "a", "x")) << "the last offset that fits";
    writer->offset = offset;
    writer->entries.pop_back();
    ASSERT_TRUE(writer->file.is_open());

    // 65,534 entries at most; 0xFFFF would read as a zip64 mark.
    writer->entries.resize(zip_max_entries, writer->entries.front());
    EXPECT_FALSE(zip_add_file(*writer, "one-too-many.txt", "x"));
    writer->entries.resize(1);

    // Refusals write nothing and leave the zip whole.
    EXPECT_EQ(fs::file_size(zip), size_before + 30 + 1 + 3);
    EXPECT_FALSE(writer->failure);
}

}  // namespace
}  // namespace zorvane
