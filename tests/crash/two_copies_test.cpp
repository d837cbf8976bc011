// Two copies of the program on one app folder start the same install at once: two real processes (two
// command hosts), each with its own start. Exactly one runs; the other is refused busy at once and
// changes nothing; the files are whole afterwards. The file host holds the release zip back until the
// refusal has come, so the two always overlap.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "crash_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zorvane::test::crash {
namespace {

TEST(TwoCopies, SameInstallAtOnceRunsOnceAndTheOtherIsRefusedBusy) {
    const TempDir scratch;
    ReleaseSite site;
    site.publish(release_1_0_0(), "1.0.0");
    site.newest("1.0.0");
    const std::string switches = site_switches(site, scratch.path());
    const World world(scratch / "world");
    const PlayerFile in_the_way{"scripts/zm/vesk_hud.gsc", "my own hud\n"};
    world.make_plutonium({in_the_way});
    site.server.hold(ReleaseSite::zip_path("1.0.0"));

    std::mutex mutex;
    std::condition_variable changed;
    ProgramRun runs[2];
    int finished = 0;
    std::thread copies[2];
    for (int i = 0; i < 2; ++i) {
        copies[i] = std::thread([&, i] {
            ProgramRun run = world.run("command_host", switches, {install_call(1)});
            std::lock_guard lock(mutex);
            runs[i] = std::move(run);
            ++finished;
            changed.notify_all();
        });
    }
    // One copy is refused while the other waits for the zip; only then may the zip come.
    const bool overlapped = site.server.wait_for_held(1, std::chrono::seconds(60));
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished >= 1; });
        EXPECT_EQ(finished, 1) << "the second copy must not wait for the first";
    }
    site.server.release();
    for (auto& copy : copies) copy.join();
    ASSERT_TRUE(overlapped) << "no copy got as far as the zip";

    int ran = 0, refused = 0;
    for (const auto& run : runs) {
        ASSERT_TRUE(run.answers.contains(1)) << run.out;
        const Json& answer = run.answers.at(1);
        if (answer["ok"] == true) {
            ++ran;
            EXPECT_EQ(answer["value"]["version"], "1.0.0");
            EXPECT_EQ(answer["value"]["fetch"]["downloaded_files"], release_1_0_0().size());
            continue;
        }
        ++refused;
        EXPECT_EQ(answer["error"]["code"], "busy") << answer.dump();
        EXPECT_EQ(answer["error"].value("refused", false), true) << answer.dump();
        // It names what the other copy does, or, when it looked before the other copy had written that
        // down (busy.json follows the lock), says only that another copy is working.
        const std::string message = answer["error"]["message"];
        EXPECT_TRUE(message ==
                        "Another copy of the app is putting Embra of the Wakent's files in place, so this one can't "
                        "start this now." ||
                    message == "Another copy of the app is working on your mods, so this one can't start this now.")
            << message;
    }
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(refused, 1);

    for (const auto& problem : mod_folder_problems(world, release_1_0_0(), {})) ADD_FAILURE() << problem;
    for (const auto& problem : lost_player_files(world, {in_the_way})) ADD_FAILURE() << problem;
    EXPECT_FALSE(fs::exists(world.app() / "downloads" / "1.0.0"));
    auto status = world.run("command_host", switches, {status_call(2)});
    const Json& after = status.answers[2]["value"];
    EXPECT_EQ(after["installed"], "1.0.0") << status.out;
    EXPECT_EQ(after["files_check"]["missing"], Json::array()) << status.out;
    EXPECT_EQ(after["files_check"]["changed"], Json::array()) << status.out;
    EXPECT_FALSE(after["files_check"].value("unfinished", false)) << status.out;
    // Exactly one download of each file: the refused copy fetched nothing.
    int zip_reads = 0;
    for (const auto& path : site.requested()) zip_reads += path == ReleaseSite::zip_path("1.0.0");
    EXPECT_GE(zip_reads, 1);
    int record_reads = 0;
    for (const auto& path : site.requested()) record_reads += path == ReleaseSite::record_path("1.0.0");
    EXPECT_EQ(record_reads, 1) << "the refused copy never asked for the release";
}

}  // namespace
}  // namespace zorvane::test::crash
