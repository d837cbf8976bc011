// A release served by the file host on loopback, taken through the files engine end to end: the
// record check, the check of the mod folder, the download job, placing, and the check after it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/hosts.hpp"
#include "modfiles/check_files.hpp"
#include "modfiles/download_job.hpp"
#include "modfiles/files_check.hpp"
#include "modfiles/installed.hpp"
#include "modfiles/place_files.hpp"
#include "modfiles/release_check.hpp"
#include "platform/sha256.hpp"
#include "support/http_server.hpp"
#include "support/mod_folder.hpp"
#include "support/stepping_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"
#include "support/zip_writer.hpp"

using namespace zorvane;
using zorvane::test::ModFolderBuilder;
using zorvane::test::release_record;
using zorvane::test::ReleaseFile;
using zorvane::test::TempDir;
using zorvane::test::test_slot;

// events collects progress from both check_files and download_job, while lists, fetch and staging
// carry each step's result into the next one.
TEST(ReleaseFlow, CheckedFetchedAndPlaced) {
    const std::string file_host(hosts::file_host);
    test::HttpTestServer server(test::fixed_hosts_certificate());
    // While tls lives, the file host's name leads to the test server's loopback port and
    // certificate, so the https addresses set below reach server.
    test::ScopedHttpSettings tls(
        test::loopback_tls_settings({file_host}, server.port(), test::fixed_hosts_certificate()));
    test::SteppingClock clock(std::chrono::seconds(1));
    TempDir dir;
    const auto app = dir / "app";
    ModFolderBuilder mod(dir / "plutonium" / "storage" / "t6" / "mods" / test_slot);
    // This folder beside the slot is later given to download_job as a place it may copy an
    // identical file from.
    ModFolderBuilder other(dir / "plutonium" / "storage" / "t6" / "mods" / "older_copy");

    const std::string own_content = "served at its own address";
    // The indexes matter below: 0 is damaged on disk, 1 is already right, 3 gets its own address,
    // and 4 lies identical in the other folder.
    std::vector<ReleaseFile> files = {{"mod.ff", std::string(300'000, 'f') + "fast"},
                                      {"zone/all/a.ff", "zone file"},
                                      {"maps/big.ff", std::string(1'000'000, 'x')},
                                      {"own.txt", own_content},
                                      {"same.gsc", "identical elsewhere"},
                                      {"mod.json", "{\"version\":\"1.2.0\"}"}};
    Record release = release_record(files, "1.2.0");
    std::vector<test::ZipItem> items;
    for (const auto& f : files)
        items.emplace_back("ruel-1.2.0/files/mods/" + std::string(test_slot) + "/" + f.path, f.content,
                           f.path != "mod.ff");
    const std::string zip = test::make_zip(items);
    server.body("/t6/ruel-1.2.0/ruel.zip", zip);
    server.body("/t6/own.txt", own_content);
    // The zip's address and size can only be set once the zip is built. A false result from
    // check_release_record means the record is accepted.
    release.zip.url = "https://" + file_host + "/t6/ruel-1.2.0/ruel.zip";
    release.zip.size = zip.size();
    release.files[3].url = "https://" + file_host + "/t6/own.txt";
    ASSERT_FALSE(check_release_record(release, "1.2.0", test_slot));

    // The player's folder holds one right file and one damaged one; another folder one identical.
    mod.file("zone/all/a.ff", "zone file").file("mod.ff", "damaged").file("readme.txt", "player's");
    other.file("same.gsc", "identical elsewhere");

    std::vector<Progress> events;
    auto lists = check_files(mod.root(), release, true, [&](const Progress& p) { events.push_back(p); });
    ASSERT_TRUE(lists) << lists.error().message;
    EXPECT_EQ(lists->ok, (std::vector<std::size_t>{1}));
    EXPECT_EQ(lists->wrong, (std::vector<std::size_t>{0}));
    // With ok {1} and wrong {0}, the other four are missing, so after the append and sort fetch is
    // {0, 2, 3, 4, 5}.
    std::vector<std::size_t> fetch = lists->missing;
    fetch.insert(fetch.end(), lists->wrong.begin(), lists->wrong.end());
    std::sort(fetch.begin(), fetch.end());

    const auto staging = app / "downloads" / "1.2.0";
    auto stats = download_job(staging, release, fetch, {other.root()}, [&](const Progress& p) { events.push_back(p); });
    ASSERT_TRUE(stats) << stats.error().message;
    // Of those five, index 4 is copied from the other folder and the rest are downloaded, index 3
    // from its own address. The bytes sum only the four downloaded contents.
    EXPECT_EQ(stats->downloaded_files, 4u);
    EXPECT_EQ(stats->copied_files, 1u);
    EXPECT_EQ(stats->downloaded_bytes,
              files[0].content.size() + files[2].content.size() + files[3].content.size() + files[5].content.size());
    for (const auto& request : server.log()) EXPECT_EQ(request.user_agent, "ruel-app/0.1.0");

    // In the install's order: the index first, then the unfinished mark.
    const InstalledIndex index = build_installed_index(app, "ruel", mod.root());
    ASSERT_TRUE(write_unfinished_mark(app, "ruel", mod.root(), release));
    KeepJob keep = keep_job(app, "Embra of the Wakent", mod.root());
    // place_files counts one placed file per fetched index, five here, and puts in keep whatever
    // stands in the way.
    auto placed = place_files(mod.root(), staging, release, fetch, lists->extras, index, keep);
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(placed->placed, fetch.size());
    // Without a record of an earlier install, the damaged file is the player's too.
    ASSERT_EQ(keep.items.size(), 2u);
    EXPECT_EQ(keep.items[0].from, "readme.txt");
    EXPECT_EQ(keep.items[1].from, "mod.ff");
    EXPECT_EQ(keep.items[1].why, "at a place the new version puts a file of its own");

    auto after = check_files(mod.root(), release, false, nullptr);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->ok.size(), files.size());
    // quick_check compares against the seen record written just before, so empty missing and
    // changed lists mean the folder still matches it.
    ASSERT_TRUE(write_seen_record(app, "ruel", mod.root(), release));
    auto quick = quick_check(app, "ruel", mod.root(), "1.2.0");
    ASSERT_TRUE(quick);
    EXPECT_TRUE(quick->missing.empty() && quick->changed.empty());
    // A last direct read confirms every file's content, apart from the engine's own checks.
    for (const auto& f : files) EXPECT_EQ(test::read_text(mod / f.path), f.content) << f.path;
}
