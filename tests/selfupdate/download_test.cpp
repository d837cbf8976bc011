// Downloading the new version beside the running one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/address.hpp"
#include "selfupdate/download.hpp"
#include "support/fs_faults.hpp"
#include "support/raw_responder.hpp"
#include "support/siblings.hpp"
#include "selfupdate_fixture.hpp"

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;

class Download : public SelfUpdateTest {
protected:
    HttpTestServer server;
    Path new_path = bin / "App-0.2.0.new.exe";
    // A download an earlier window left when it ended.
    Path left = bin / sibling_name("App-0.2.0.new.exe");
    std::vector<Progress> reports;

    // The unfinished downloads beside the new version's place.
    std::vector<Path> partials() const {
        std::vector<Path> out;
        for (const auto& entry : fs::directory_iterator(bin)) {
            if (entry.path().filename().string().find(".zorvane-tmp-") != std::string::npos)
                out.push_back(entry.path());
        }
        return out;
    }

    std::string url(const std::string& name = "App.exe") const { return server.base() + "/app/" + name; }
    // The allowed origin is taken from the feed URL's base. The file URL must share it, or the
    // download is refused.
    Result<void> download(const AppFile& file, const std::string& base) {
        return download_new_version(ctx, file, update_file_origin(base + "/app/v1.json"), new_path,
                                    [&](const Progress& p) { reports.push_back(p); });
    }
    Result<void> download(const AppFile& file) { return download(file, server.base()); }
    AppFile file_of(const std::string& bytes, const std::string& name = "App.exe") const {
        return AppFile{url(name), bytes.size(), sha_of(bytes)};
    }
};

TEST_F(Download, CheckedFileLandsRunnableWithProgressOncePerMebibyte) {
    const std::vector<std::pair<std::size_t, std::size_t>> sizes = {{500'000, 1}, {3'000'000, 3}};
    // At 1,048,576 bytes per report, 500,000 bytes gives only the final report, and 3,000,000
    // bytes gives reports at 1 MiB, at 2 MiB and at the end. The final text is rounded in
    // thousands: "500 KB" and "3 MB".
    for (const auto& [size, count] : sizes) {
        reports.clear();
        const std::string bytes(size, 'x');
        server.body("/app/App.exe", bytes);
        write_text(left, "left by an earlier window");
        ASSERT_TRUE(download(file_of(bytes)));
        EXPECT_EQ(read_text(new_path), bytes);
        // A successful download also removes the leftover written just before it.
        EXPECT_EQ(partials(), std::vector<Path>{});
        struct stat st {};
        ASSERT_EQ(::stat(new_path.c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR);
        ASSERT_EQ(reports.size(), count) << size;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].stage, "download");
            EXPECT_EQ(reports[i].total, size);
            if (i + 1 < reports.size()) {
                EXPECT_GE(reports[i].done, (i + 1) * 1'048'576);
            }
        }
        EXPECT_EQ(reports.back().done, size);
        EXPECT_EQ(reports.back().text, size == 500'000 ? "Downloading the new version: 500 KB of 500 KB"
                                                       : "Downloading the new version: 3 MB of 3 MB");
    }
}

TEST_F(Download, FailuresLeaveNothingBehind) {
    const std::string bytes(1000, 'y');
    struct Case {
        std::string name;
        std::function<void()> serve;
        AppFile file;
        std::string code;
        bool refused;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"too big", [&] { server.body("/app/App.exe", bytes + "z"); }, file_of(bytes), "too_big", false,
         "The download is bigger than Zorvane says the new version is, so it was thrown away. Nothing was changed."},
        {"short", [&] { server.body("/app/App.exe", std::string(490, 'y')); }, AppFile{url(), 500, sha_of(bytes)},
         "download_cut", false,
         "The download stopped before the end (490 bytes of 500 bytes). Nothing was changed; try again."},
        {"mismatch", [&] { server.body("/app/App.exe", bytes); }, AppFile{url(), bytes.size(), sha_of("other")},
         "fingerprint_mismatch", true,
         "The downloaded app doesn't match Zorvane's fingerprint for it, so it was thrown away and never run. Nothing "
         "was "
         "changed."},
        {"redirect", [&] { server.redirect("/app/App.exe", "/app/Other.exe", 302); }, file_of(bytes), "not_found",
         false, "The new version's file isn't on Zorvane. Nothing was changed."},
        {"503", [&] { server.status("/app/App.exe", 503); }, file_of(bytes), "not_found", false,
         "The new version's file isn't on Zorvane. Nothing was changed."},
        {"404", [&] { server.status("/app/App.exe", 404); }, file_of(bytes), "not_found", false,
         "The new version's file isn't on Zorvane. Nothing was changed."},
    };
    // This file must survive every failure unchanged, so downloads write elsewhere and replace
    // new_path only on success.
    write_text(new_path, "an earlier file");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        auto got = download(c.file);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, c.code);
        EXPECT_EQ(got.error().refused, c.refused);
        EXPECT_EQ(got.error().message, c.message);
        EXPECT_EQ(partials(), std::vector<Path>{});
        EXPECT_EQ(read_text(new_path), "an earlier file");
    }
    EXPECT_NE(log_text().find("self-update: " + url() + " has sha256 " + sha_of(bytes) + ", the data file says " +
                              sha_of("other")),
              std::string::npos);
    EXPECT_NE(log_text().find("self-update: downloading " + url() + " ended at 490 of 500 bytes"), std::string::npos);
    EXPECT_NE(log_text().find("self-update: " + url() + " answered 302"), std::string::npos);
}

TEST_F(Download, BodyCutMidStreamNamesBothCountsInFull) {
    RawResponder raw([](const RawRequest&, RawConnection& conn) {
        // The header promises 5,000,000 bytes but only 4,999,990 are sent. The message groups both
        // counts with commas, while the log gives the raw count.
        conn.send(RawResponder::answer(200, {}, std::string(4'999'990, 'b'), 5'000'000));
    });
    auto got = download(AppFile{raw.base() + "/app/App.exe", 5'000'000, std::string(64, 'a')}, raw.base());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "download_cut");
    EXPECT_EQ(got.error().message,
              "The download stopped before the end (4,999,990 of 5,000,000 bytes). Nothing was changed; try again.");
    EXPECT_EQ(partials(), std::vector<Path>{});
    EXPECT_NE(log_text().find("stopped at 4999990 bytes: "), std::string::npos);
}

TEST_F(Download, OffTheFileHostNothingIsSentOrTouched) {
    write_text(left, "left");
    // A different host, and the same host on a different port, are both refused as wrong_host
    // before any request is made. The leftover is not touched.
    for (const std::string bad : {"https://example.com/app/App.exe", "http://127.0.0.1:1/app/App.exe"}) {
        auto got = download(AppFile{bad, 10, std::string(64, 'a')});
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, "wrong_host");
        EXPECT_TRUE(got.error().refused);
        EXPECT_EQ(got.error().fix, "Nothing to do: the app takes its own files only from Zorvane.");
    }
    EXPECT_EQ(read_text(left), "left");
    EXPECT_TRUE(server.log().empty());

    // With the base on port 1, the host check passes and the connection fails, giving "offline".
    // Only the earlier leftover remains.
    auto offline = download(AppFile{"http://127.0.0.1:1/app/App.exe", 10, std::string(64, 'a')}, "http://127.0.0.1:1");
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().code, "offline");
    EXPECT_EQ(partials(), std::vector<Path>{left}) << "nothing of its own";
}

// A link or a second name of another file that appears at the download's own name is neither written
// through nor removed: the download draws another name.
TEST_F(Download, WhatStandsAtThePartialNameIsNeverWrittenThrough) {
    const std::string bytes = "program bytes";
    server.body("/app/App.exe", bytes);
    write_text(temp / "elsewhere.txt", "keep");
    ScopedFaults faults;
    bool hard = false;
    std::optional<Path> planted;
    // On the first open of a temporary name, a symlink is planted there, or on the second run a
    // hard link to elsewhere.txt. The download must still succeed and leave both the planted name
    // and its target unchanged.
    faults.hook([&](platform::FsOp op, const Path& path, const Path&) {
        if (op != platform::FsOp::open || !path.filename().string().starts_with("App-0.2.0.new.exe.zorvane-tmp-") ||
            planted)
            return;
        if (hard) fs::create_hard_link(temp / "elsewhere.txt", path);
        else fs::create_symlink(temp / "elsewhere.txt", path);
        planted = path;
    });
    ASSERT_TRUE(download(file_of(bytes)));
    ASSERT_TRUE(planted);
    EXPECT_TRUE(fs::is_symlink(*planted));
    EXPECT_EQ(read_text(temp / "elsewhere.txt"), "keep");
    EXPECT_EQ(read_text(new_path), bytes);
    hard = true;
    planted.reset();
    ASSERT_TRUE(download(file_of(bytes)));
    ASSERT_TRUE(planted);
    EXPECT_TRUE(fs::equivalent(*planted, temp / "elsewhere.txt"));
    EXPECT_EQ(read_text(temp / "elsewhere.txt"), "keep");
    EXPECT_EQ(read_text(new_path), bytes);
}

TEST(Thousands, Groups) {
    // Commas are placed every three digits from the right, and numbers below 1,000 are left as
    // they are.
    EXPECT_EQ(with_thousands(0), "0");
    EXPECT_EQ(with_thousands(999), "999");
    EXPECT_EQ(with_thousands(1000), "1,000");
    EXPECT_EQ(with_thousands(1234567), "1,234,567");
}

}  // namespace
}  // namespace zorvane::test
