/*
 * Runs download_job, which fills a staging folder with a release's files. It reuses correct staged
 * copies, copies matching files from source folders, or fetches byte ranges of the release zip or
 * a file's own address. FileHost serves the zip by HTTP ranges through a RawResponder and counts
 * requests per path and range start, so a fault callback can spoil the first few answers for one
 * entry. Each test runs the job through the fixture's run helper, then checks the FetchStats or
 * error text, the staged file list and the host's request log. A stepping clock makes retry pauses
 * measurable without real waiting, and filesystem fault hooks and failed thread starts cover local
 * errors.
 */
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modfiles/download_job.hpp"
#include "modfiles/release_check.hpp"
#include "platform/sha256.hpp"
#include "platform/threads.hpp"
#include "common/hosts.hpp"
#include "support/fs_faults.hpp"
#include "support/http_server.hpp"
#include "support/mod_folder.hpp"
#include "support/raw_responder.hpp"
#include "support/siblings.hpp"
#include "support/stepping_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"
#include "support/zip_writer.hpp"

using namespace zorvane;
using zorvane::test::RawConnection;
using zorvane::test::RawRequest;
using zorvane::test::RawResponder;
using zorvane::test::release_record;
using zorvane::test::ReleaseFile;
using zorvane::test::TempDir;
using zorvane::test::test_slot;

namespace {

using Indexes = std::vector<std::size_t>;

// Builds a 206 answer for a "bytes=first-last" header: first is read after the six characters of
// "bytes=", and Content-Range carries the whole size. For a 100-byte body and "bytes=90-200", last
// is clamped to 99 and the body is the 10 bytes 90..99.
std::string ok_range(const std::string& bytes, const std::string& range) {
    // "bytes=first-last"
    const auto dash = range.find('-');
    const std::uint64_t first = std::stoull(range.substr(6, dash - 6));
    std::uint64_t last = std::stoull(range.substr(dash + 1));
    last = std::min<std::uint64_t>(last, bytes.size() - 1);
    return RawResponder::answer(206,
                                {"Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                 std::to_string(bytes.size())},
                                bytes.substr(first, last - first + 1));
}

// A file host that serves the release zip by ranges and files by path; a fault may answer a
// request itself (it gets the request's number among those for the same path and range start).
class FileHost {
public:
    using Fault = std::function<bool(const RawRequest&, RawConnection&, int nth)>;

    // server_ is declared last, so it is built after, and destroyed before, the maps, mutex and
    // fault that serve reads through this.
    explicit FileHost(std::string zip)
        : zip_(std::move(zip)), server_([this](const RawRequest& r, RawConnection& c) { serve(r, c); }) {}

    std::string base() const { return server_.base(); }
    // Sets or replaces the body answered with 200 for an exact path; it is locked because serve
    // reads the same map.
    void file(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(body);
    }
    // Replaces the fault for later requests; passing nullptr clears it, so every request gets the
    // normal answer again.
    void fault(Fault f) {
        std::lock_guard lock(mutex_);
        fault_ = std::move(f);
    }
    std::vector<RawRequest> log() const { return server_.log(); }
    const std::string& zip() const { return zip_; }
    // Where an entry's local header starts (the first place its name appears).
    std::uint64_t entry_at(const std::string& name) const { return zip_.find(name) - 30; }
    // A request without a Range header counts as starting at 0.
    static std::uint64_t range_start(const RawRequest& r) {
        return r.range.empty() ? 0 : std::stoull(r.range.substr(6, r.range.find('-') - 6));
    }

private:
    // The fault and body are copied under the lock and the fault runs outside it, so a fault may
    // block (one waits on a condition variable) without holding up other requests.
    void serve(const RawRequest& r, RawConnection& c) {
        Fault fault;
        int nth = 0;
        std::optional<std::string> body;
        {
            std::lock_guard lock(mutex_);
            fault = fault_;
            // The key joins the path and the range up to the dash, e.g. "/r.zip@bytes=120", so
            // retries of one range get nth 1, 2, 3; unranged requests share "path@".
            nth = ++counts_[r.path + "@" + r.range.substr(0, r.range.find('-'))];
            if (auto it = files_.find(r.path); it != files_.end()) body = it->second;
        }
        // A fault that returns true has answered the request itself; false falls through to the
        // normal answer.
        if (fault && fault(r, c, nth)) return;
        // Only ranged requests for /r.zip come from the zip; an unranged /r.zip falls to the files
        // map or 404.
        if (r.path == "/r.zip" && !r.range.empty()) c.send(ok_range(zip_, r.range));
        else if (body) c.send(RawResponder::answer(200, {}, *body));
        else c.send(RawResponder::answer(404, {}, "none"));
    }

    std::string zip_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    // Per "path@start" request counts; they are never reset, so a fresh FileHost is needed for
    // counts that start at zero.
    std::map<std::string, int> counts_;
    Fault fault_;
    RawResponder server_;
};

// The zip holds the mod's files under this folder, while the release record lists them by their
// own paths.
const std::string zip_dir = "ruel-1.0.0/files/mods/" + std::string(test_slot) + "/";

class DownloadJob : public ::testing::Test {
protected:
    test::ScopedHttpSettings settings{test::fast_settings()};
    // Stands still unless started; the pauses between attempts only move it on.
    test::SteppingClock clock{std::chrono::seconds(1)};
    TempDir dir;
    platform::Path staging = dir / "downloads" / "1.0.0";
    // b.ff is 20,003 bytes, far larger than the other two, and it is the only entry built with the
    // ZipItem flag set.
    std::vector<ReleaseFile> files = {{"mod.ff", "fast file content"},
                                      {"maps/a.ff", "stored content of a"},
                                      {"b.ff", std::string(20'000, 'b') + "end"}};
    Record release = release_record(files);
    FileHost host{test::make_zip({test::ZipItem(zip_dir + "mod.ff", files[0].content),
                                  test::ZipItem(zip_dir + "maps/a.ff", files[1].content),
                                  test::ZipItem(zip_dir + "b.ff", files[2].content, true)})};
    std::vector<Progress> events;

    // The URL and size can only be filled in once the host is up and its zip is built.
    void SetUp() override {
        release.zip.url = host.base() + "/r.zip";
        release.zip.size = host.zip().size();
    }
    // Every progress report lands in events, so a test can check whether any progress was sent at
    // all.
    Result<FetchStats> run(const Indexes& list, const std::vector<platform::Path>& sources = {}) {
        return download_job(staging, release, list, sources, [this](const Progress& p) { events.push_back(p); });
    }
    // Every regular file below the staging folder, relative, with '/'.
    std::vector<std::string> staged() const {
        // Sorted so comparisons don't depend on directory order; leftover sibling files show up
        // here too.
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(staging)) {
            if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), staging).generic_string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Expected text for a network failure; disk failures carry different advice, as LocalFailures
    // shows.
    std::string failure(const std::string& inner) const {
        return "A download didn't finish (" + inner +
               "). Check your internet connection and press the button again: it picks up where it stopped.";
    }
};

}  // namespace

TEST_F(DownloadJob, FetchesFromTheZipOpenedOnce) {
    auto stats = run({0, 1, 2});
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_EQ(stats->downloaded_files, 3u);
    EXPECT_EQ(stats->downloaded_bytes, files[0].content.size() + files[1].content.size() + files[2].content.size());
    // Staging starts empty and no sources are given, so nothing can be reused or copied.
    EXPECT_EQ(stats->copied_files + stats->resumed_files, 0u);
    EXPECT_EQ(staged(), (std::vector<std::string>{"b.ff", "maps/a.ff", "mod.ff"}));
    EXPECT_EQ(test::read_text(staging / "b.ff"), files[2].content);
    // The zip's end and table of contents once, then one range per file.
    EXPECT_EQ(host.log().size(), 5u);
}

TEST_F(DownloadJob, ResumedAndCopiedFilesNeedNoNetwork) {
    // mod.ff is already staged whole and is reused; maps/a.ff is staged with wrong content and
    // must come from a source.
    test::write_text(staging / "mod.ff", files[0].content);
    test::write_text(staging / "maps/a.ff", "stale half");
    test::ModFolderBuilder first(dir / "first"), second(dir / "second");
    // "other version of a!" is 19 bytes, the same size as the real a.ff, so only a content check
    // can reject this copy.
    first.file("maps/a.ff", "other version of a!").file("b.ff", "x");
    second.file("maps/a.ff", files[1].content).folder("b.ff");
    // The job skips the missing third source; b.ff isn't requested, so nothing reaches the
    // network.
    auto stats = run({0, 1}, {first.root(), second.root(), dir / "missing"});
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_EQ(stats->resumed_files, 1u);
    EXPECT_EQ(stats->copied_files, 1u);
    EXPECT_EQ(stats->downloaded_files, 0u);
    EXPECT_EQ(test::read_text(staging / "maps/a.ff"), files[1].content);
    EXPECT_TRUE(host.log().empty());
    // No progress is reported when nothing is downloaded.
    EXPECT_TRUE(events.empty());
}

// A named pipe where a release file of no bytes would be, staged or in a source folder, is no copy
// of it and is never opened (its size, 0, made the copy test read it for ever): the file is fetched.
TEST_F(DownloadJob, PipesAreNoCopiesAndAreNeverOpened) {
    const std::vector<ReleaseFile> with_empty = {{"mod.ff", "fast file content"}, {"empty.cfg", ""}};
    Record record = release_record(with_empty);
    FileHost empty_host{test::make_zip(
        {test::ZipItem(zip_dir + "mod.ff", with_empty[0].content), test::ZipItem(zip_dir + "empty.cfg", "")})};
    record.zip.url = empty_host.base() + "/r.zip";
    record.zip.size = empty_host.zip().size();
    test::make_folders(staging);
    test::make_folders(dir / "source");
    // mkfifo makes named pipes in both places where a copy of the empty file could be found.
    ASSERT_EQ(::mkfifo((staging / "empty.cfg").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "source" / "empty.cfg").c_str(), 0600), 0);
    // Only empty.cfg is asked for; a null progress callback is accepted.
    auto stats = download_job(staging, record, {1}, {dir / "source"}, nullptr);
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_EQ(stats->downloaded_files, 1u);
    EXPECT_EQ(stats->copied_files + stats->resumed_files, 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(staging / "empty.cfg"));
}

// A link in the downloads folder where a file belongs is no download of it, even when it leads to
// the right content: the file is fetched in its place and what the link led to stays as it was.
TEST_F(DownloadJob, ALinkIsNoDownloadedFile) {
    test::write_text(dir / "elsewhere.ff", files[0].content);
    test::make_folders(staging);
    std::filesystem::create_symlink(dir / "elsewhere.ff", staging / "mod.ff");
    auto stats = run({0});
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_EQ(stats->resumed_files, 0u);
    EXPECT_EQ(stats->downloaded_files, 1u);
    EXPECT_FALSE(std::filesystem::is_symlink(staging / "mod.ff"));
    EXPECT_EQ(test::read_text(staging / "mod.ff"), files[0].content);
    // The link is replaced rather than written through, so the file it pointed to stays unchanged.
    EXPECT_EQ(test::read_text(dir / "elsewhere.ff"), files[0].content);
}

// A job killed while writing leaves its siblings in the staging folders; the next job clears those no
// writer holds any more from every folder it writes into, and leaves one another copy is still
// writing alone, and every name without the app's mark.
TEST_F(DownloadJob, SiblingsAnEndedJobLeftAreCleared) {
    // Working copies a dead job left, one of them in a subfolder, so clearing has to cover every
    // folder the job writes into.
    for (const char* left : {"mod.ff", "maps/a.ff"}) test::write_text(staging / test::sibling_name(left), "half");
    // A sibling another writer still holds; it must survive the job.
    const test::LiveSibling writing(staging / test::sibling_name("b.ff"), "another copy writing");
    ASSERT_TRUE(writing.held());
    // Looks like a working copy but lacks the app's mark, so it is left alone.
    test::write_text(staging / "notes.txt.tmp-999999-0", "not the app's");
    auto stats = run({0, 1});
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_EQ(staged(),
              (std::vector<std::string>{test::sibling_name("b.ff"), "maps/a.ff", "mod.ff", "notes.txt.tmp-999999-0"}));
}

TEST_F(DownloadJob, FaultsOfTheFileHostOnAZipEntry) {
    struct Case {
        std::string what;
        std::string entry;  // the file whose range the fault answers
        // The job tries a range three times, so 3 spoils every try and 2 lets the third succeed.
        int failures;       // answers spoiled before good ones (3: always)
        std::function<void(const RawRequest&, RawConnection&, const std::string& zip)> spoil;
        std::string error;  // after "{name}: "; empty when the job succeeds
    };
    const std::vector<Case> cases = {
        {"200 to a range", "b.ff", 3,
         [](const RawRequest&, RawConnection& c, const std::string& zip) {
             // The whole zip with 200, where a range was asked for.
             c.send(RawResponder::answer(200, {}, zip));
         },
         "the file host answered 200 to a part request"},
        {"short 206", "b.ff", 3,
         [](const RawRequest& r, RawConnection& c, const std::string& zip) {
             // Rewrites Content-Length to 100 and sends just 100 body bytes, so the answer is well
             // formed but short.
             std::string good = ok_range(zip, r.range);
             const auto head_end = good.find("\r\n\r\n") + 4;
             std::string body = good.substr(head_end, 100);
             std::string head = good.substr(0, head_end);
             head.replace(head.find("Content-Length: "),
                          head.find("\r\n", head.find("Content-Length: ")) - head.find("Content-Length: "),
                          "Content-Length: 100");
             c.send(head + body);
         },
         "100 of "},
        {"cut body", "maps/a.ff", 3,
         [](const RawRequest& r, RawConnection& c, const std::string& zip) {
             std::string good = ok_range(zip, r.range);
             // Drops the last 10 bytes that Content-Length still promises, so the connection
             // closes mid-body.
             c.send(good.substr(0, good.size() - 10));
         },
         "transfer closed"},
        {"flipped byte", "maps/a.ff", 3,
         [](const RawRequest& r, RawConnection& c, const std::string& zip) {
             // Changes one content byte inside the zip while the range headers stay right, so only
             // the file's hash can catch it.
             std::string spoilt = zip;
             spoilt[spoilt.find("stored content of a")] = 'S';
             c.send(ok_range(spoilt, r.range));
         },
         "its fingerprint doesn't match the release"},
        {"failures then success", "b.ff", 2,
         [](const RawRequest&, RawConnection& c, const std::string&) { c.send(RawResponder::answer(503, {}, "busy")); },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty staging folder.
        std::filesystem::remove_all(staging);
        // A fresh host per case, so its request counts start at zero; it serves the same zip, so
        // the recorded size still holds.
        FileHost own(host.zip());
        release.zip.url = own.base() + "/r.zip";
        const std::uint64_t at = own.entry_at(zip_dir + c.entry);
        own.fault([&](const RawRequest& r, RawConnection& conn, int nth) {
            // Only requests starting at this entry's header are spoiled, and only the first
            // c.failures of them.
            if (FileHost::range_start(r) != at || nth > c.failures) return false;
            c.spoil(r, conn, own.zip());
            return true;
        });
        const auto before = clock.steady_now();
        auto stats = run({0, 1, 2});
        const std::string name = c.entry.substr(c.entry.rfind('/') + 1);
        if (c.error.empty()) {
            ASSERT_TRUE(stats) << stats.error().message;
            EXPECT_EQ(stats->downloaded_files, 3u);
            // Paused 2 s and 4 s on the platform clock, not for real.
            EXPECT_EQ(clock.steady_now() - before, std::chrono::seconds(6));
        } else {
            ASSERT_FALSE(stats);
            EXPECT_EQ(stats.error().code, "download_failed");
            const std::string head = "A download didn't finish (" + name + ": ";
            EXPECT_TRUE(stats.error().message.starts_with(head)) << stats.error().message;
            EXPECT_NE(stats.error().message.find(c.error), std::string::npos) << stats.error().message;
        }
        // Tries at the entry: 3 when every answer is spoiled, and also 3 for two failures followed
        // by a success.
        int tries = 0;
        for (const auto& r : own.log()) tries += FileHost::range_start(r) == at;
        EXPECT_EQ(tries, std::min(c.failures + 1, 3));
        // No working copy with the app's mark is left, whether the job succeeded or failed.
        for (const auto& f : staged()) EXPECT_EQ(f.find(".zorvane-tmp-"), std::string::npos) << f;
    }
}

TEST_F(DownloadJob, FaultsOfAFileWithItsOwnAddress) {
    const std::string content = "own address content";
    // maps/a.ff gets new content and hash and, for now, no own address; each case sets one below.
    release.files[1] = FileEntry{release.files[1].path, content.size(), platform::sha256_hex(content), std::nullopt};
    struct Case {
        std::string what;
        std::function<void(const RawRequest&, RawConnection&)> answer;
        std::string path;   // the file's own address
        std::string error;  // after "a.ff: "; empty when it arrives
    };
    const std::string base = host.base();
    const std::vector<Case> cases = {
        {"a byte more",
         [&](const RawRequest&, RawConnection& c) { c.send(RawResponder::answer(200, {}, content + "!")); }, "/f",
         "the file is bigger than the release says"},
        {"fewer bytes",
         [&](const RawRequest&, RawConnection& c) { c.send(RawResponder::answer(200, {}, content.substr(1))); }, "/f",
         "only 18 of 19 bytes arrived"},
        {"stall",
         [&](const RawRequest&, RawConnection& c) {
             // The headers promise all 19 bytes while only 5 are sent, then the connection goes
             // quiet.
             c.send(RawResponder::answer(200, {}, content.substr(0, 5), content.size()));
             c.stall();
         },
         "/f", base + "/f: timed out waiting for the rest of the answer"},
        {"not found", [&](const RawRequest&, RawConnection& c) { c.send(RawResponder::answer(404, {}, "no")); }, "/f",
         base + "/f: status code 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(staging);
        RawResponder server([&](const RawRequest& r, RawConnection& conn) { c.answer(r, conn); });
        const std::string own_base = server.base();
        release.files[1].url = own_base + c.path;
        // Only the stall case needs time to pass so the wait can run out; the clock is stopped
        // after every run.
        if (c.what == "stall") clock.start();
        auto stats = run({1});
        clock.stop();
        ASSERT_FALSE(stats);
        // Every case fails all three tries.
        EXPECT_EQ(server.log().size(), 3u);
        std::string want = c.error;
        // The expected texts are written with the fixture host's base, but each case has its own
        // server, so its base is put in.
        for (std::size_t at; (at = want.find(base)) != std::string::npos;) want.replace(at, base.size(), own_base);
        EXPECT_EQ(stats.error().message, failure("a.ff: " + want));
        // A failed file leaves nothing in staging.
        EXPECT_TRUE(staged().empty());
    }
}

// Redirects stay on https, so they are followed on the file host's own name.
TEST_F(DownloadJob, RedirectChainsOfAFileWithItsOwnAddress) {
    const std::string content = "own address content";
    const std::string file_host(hosts::file_host);
    test::HttpTestServer server(test::fixed_hosts_certificate());
    // Settings built from the file host's name, the local server's port and the fixed certificate,
    // active for this test only.
    test::ScopedHttpSettings tls(
        test::loopback_tls_settings({file_host}, server.port(), test::fixed_hosts_certificate()));
    server.body("/ok", content);
    // A chain of 5 hops ends at /ok; 6 hops go past the limit of 5, and /lost ends at /gone, which
    // answers 404.
    server.redirect_chain("/good", 5, "/ok");
    server.redirect_chain("/long", 6, "/ok");
    server.redirect_chain("/lost", 2, "/gone");
    const std::string at = "https://" + file_host;
    struct Case {
        std::string path, error;
    };
    for (const auto& c :
         std::vector<Case>{{"/good", ""},
                           {"/long", at + "/long_6: too many redirects (more than 5)"},
                           {"/lost", at + "/gone: status code 404 (redirected from " + at + "/lost)"}}) {
        SCOPED_TRACE(c.path);
        std::filesystem::remove_all(staging);
        release.files[1] = FileEntry{release.files[1].path, content.size(), platform::sha256_hex(content), at + c.path};
        auto stats = run({1});
        if (c.error.empty()) {
            ASSERT_TRUE(stats) << stats.error().message;
            EXPECT_EQ(test::read_text(staging / "maps/a.ff"), content);
        } else {
            ASSERT_FALSE(stats);
            EXPECT_EQ(stats.error().message, failure("a.ff: " + c.error));
        }
    }
}

TEST_F(DownloadJob, AZipThatWontOpenIsTriedOncePerJob) {
    // Every request gets a 200 with a body that is no zip.
    host.fault([](const RawRequest&, RawConnection& c, int) {
        c.send(RawResponder::answer(200, {}, "not a zip"));
        return true;
    });
    auto stats = run({0, 1, 2});
    ASSERT_FALSE(stats);
    EXPECT_NE(stats.error().message.find(": the release zip: the file host answered 200 to a part request)"),
              std::string::npos)
        << stats.error().message;
    // Opening the zip fails once and the job stops, with no retry per file or per try.
    EXPECT_EQ(host.log().size(), 1u);
}

TEST_F(DownloadJob, AFailureKeepsTheFinishedFilesForTheNextRun) {
    // b.ff's host answers its failure only once the other two files have been saved, so they
    // finish before the job stops.
    std::mutex mutex;
    std::condition_variable saved_cv;
    int saved = 0;
    test::ScopedFaults faults;
    // Each rename of a marked working copy is a finished file; the count wakes the fault below.
    faults.hook([&](platform::FsOp op, const platform::Path& from, const platform::Path&) {
        if (op != platform::FsOp::rename || from.filename().string().find(".zorvane-tmp-") == std::string::npos) return;
        std::lock_guard lock(mutex);
        ++saved;
        saved_cv.notify_all();
    });
    const std::uint64_t at = host.entry_at(zip_dir + "b.ff");
    host.fault([&](const RawRequest& r, RawConnection& c, int) {
        if (FileHost::range_start(r) != at) return false;
        std::unique_lock lock(mutex);
        // Waits for both other files to be saved; the 10 s limit keeps the test from hanging if
        // they never are.
        saved_cv.wait_for(lock, std::chrono::seconds(10), [&] { return saved >= 2; });
        c.send(RawResponder::answer(500, {}, "broken"));
        return true;
    });
    auto stats = run({0, 1, 2});
    ASSERT_FALSE(stats);
    // The error for a zip entry names the zip's URL.
    EXPECT_EQ(stats.error().message, failure("b.ff: " + release.zip.url + ": status code 500"));
    EXPECT_EQ(staged(), (std::vector<std::string>{"maps/a.ff", "mod.ff"}));

    // With the fault cleared, the second run succeeds.
    host.fault(nullptr);
    const auto requests = host.log().size();
    auto again = run({0, 1, 2});
    ASSERT_TRUE(again) << again.error().message;
    // mod.ff and maps/a.ff from the failed run are reused.
    EXPECT_EQ(again->resumed_files, 2u);
    EXPECT_EQ(again->downloaded_files, 1u);
    EXPECT_EQ(again->downloaded_bytes, files[2].content.size());
    EXPECT_EQ(host.log().size(), requests + 3);  // the zip opened again, then b.ff
}

TEST_F(DownloadJob, LocalFailures) {
    // The staging folder can't be made: a file stands in its place. The app's own folder is the
    // trouble, so the advice is the disk's, as for a file that can't be written.
    test::write_text(dir / "blocked", "x");
    // A regular file stands where a parent folder should be, so creating the folder fails with
    // ENOTDIR.
    const platform::Path blocked_staging = dir / "blocked" / "1.0.0";
    auto blocked = download_job(blocked_staging, release, {0}, {}, nullptr);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, "staging");
    EXPECT_EQ(blocked.error().message,
              "Couldn't make the download folder (Not a directory (os error 20)). The app "
              "can't write to " +
                  blocked_staging.string() +
                  ": make sure that folder can be changed, then press the button again: it "
                  "picks up where it stopped.");

    // The disk, not the network, let the download down: the advice says so.
    // The faults name the file's place: it is written through a sibling of its own.
    const platform::Path target = staging / "mod.ff";
    const std::string again = "press the button again: it picks up where it stopped.";
    const std::string no_room =
        "There isn't room on the drive that holds " + staging.string() + ": free some space there, then " + again;
    const std::string no_write =
        "The app can't write to " + staging.string() + ": make sure that folder can be changed, then " + again;
    struct Case {
        platform::FsOp op;
        int err;
        std::string error;  // after "mod.ff: "
        std::string advice;
    };
    // Failed opens name the path, while failed writes and renames don't; ENOSPC and EDQUOT get the
    // free-space advice, and the other codes get the folder advice.
    for (const auto& c : {
             Case{platform::FsOp::open, EACCES, "can't write " + target.string(), no_write},
             Case{platform::FsOp::open, ENAMETOOLONG, "can't write " + target.string(), no_write},
             Case{platform::FsOp::open, ENOSPC, "can't write " + target.string(), no_room},
             Case{platform::FsOp::write, ENOSPC, "can't write", no_room},
             Case{platform::FsOp::write, EDQUOT, "can't write", no_room},
             Case{platform::FsOp::write, EIO, "can't write", no_write},
             Case{platform::FsOp::rename, EROFS, "can't save", no_write},
         }) {
        // Faults are scoped per case, so each case sees only its own failure.
        test::ScopedFaults faults;
        faults.fail(c.op, target, c.err);
        auto stats = run({0});
        ASSERT_FALSE(stats);
        EXPECT_EQ(stats.error().code, "download_failed");
        EXPECT_EQ(stats.error().message, "A download didn't finish (mod.ff: " + c.error + " (" +
                                             platform::IoError::from_errno(c.err).text + ")). " + c.advice);
    }

    // The first worker start fails; passing nullopt restores normal starts for later tests.
    platform::fail_thread_starts_after(0);
    auto stats = run({0});
    platform::fail_thread_starts_after(std::nullopt);
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error().message, failure("couldn't start a worker: " + platform::IoError::from_errno(EAGAIN).text));
}

TEST(DownloadProgress, TextAndTimeLeft) {
    using std::chrono::duration;
    struct Case {
        std::uint64_t files_done, count, done, total;
        double seconds;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, 3, 1'000'000, 46'000'000, 1.0, "Downloading 1 of 3 files: 1 MB of 46 MB, about 45 s left"},
        {1, 3, 1'000'000, 91'000'000, 1.0, "Downloading 2 of 3 files: 1 MB of 91 MB, about 2 min left"},
        {2, 3, 1'000'000, 150'000'000, 1.0, "Downloading 3 of 3 files: 1 MB of 150 MB, about 2 min left"},
        {3, 3, 1'000'000, 151'000'000, 1.0, "Downloading 3 of 3 files: 1 MB of 151 MB, about 3 min left"},
        {0, 2, 1'000'000, 1'500'000, 1.0, "Downloading 1 of 2 files: 1 MB of 2 MB"},
        {0, 2, 0, 1'500'000, 0.0, "Downloading 1 of 2 files: 0 bytes of 2 MB"},
        // Speed counts at least half a second: 100 bytes in 0.1 s is 200 bytes/s.
        {0, 1, 100, 9'100, 0.1, "Downloading 1 of 1 files: 100 bytes of 9 KB, about 45 s left"},
    };
    for (const auto& c : cases) {
        const Progress p = download_progress(c.files_done, c.count, c.done, c.total, duration<double>(c.seconds));
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.stage, "download");
        EXPECT_EQ(p.done, c.done);
        EXPECT_EQ(p.total, c.total);
        EXPECT_FALSE(p.doing);
    }
    // The worker count is the file count, capped at 4.
    EXPECT_EQ(download_worker_count(3), 3u);
    EXPECT_EQ(download_worker_count(10), 4u);
}

TEST(DownloadRecord, AFileNamedLikeAnotherFilesWorkingCopyIsRefused) {
    // "a.ff.part" would clash with a working copy of a.ff; the zip size is set so that size is not
    // what refuses the record.
    Record release = release_record({{"mod.ff", "m"}, {"a.ff", "a"}, {"a.ff.part", "p"}});
    release.zip.size = 1000;
    auto refused = check_release_record(release, "1.0.0", test_slot);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "record_bad_path");
    EXPECT_EQ(refused->message,
              "The release lists a file with a bad name: mods/" + std::string(test_slot) + "/a.ff.part");
}
