// The newest decision and the app_version answer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "common/hosts.hpp"
#include "platform/system.hpp"
#include "selfupdate/newest.hpp"
#include "support/fs_faults.hpp"
#include "support/minisign_signer.hpp"
#include "support/tls_server.hpp"
#include "selfupdate_fixture.hpp"

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;

// Fixture for the newest-version decision: a loopback server serves the feed and its signature,
// and exe starts out holding the bytes "old program". view() runs check_newest_app and then
// renders the result with app_version_view, so a test can check either the decision itself or the
// rendered answer.
class NewestDecision : public SelfUpdateTest {
protected:
    HttpTestServer server;
    TestSigningKey key;
    const std::string system = "windows-x86_64";

    NewestDecision() { write_text(exe, "old program"); }

    std::string address() const { return server.base() + "/app/v1.json"; }
    Json files() const {
        // app_file takes the size and sha256 from the bytes "new program", so the rendered file
        // size is 11.
        return Json::object({{system, app_file(server.base() + "/app/App-0.2.0.exe", "new program")}});
    }
    // The signature covers exactly the compact text that is served, so a keyed build can verify
    // it. Serving again replaces both bodies.
    void serve(const Json& feed) {
        const std::string text = compact(feed);
        server.body("/app/v1.json", text);
        server.body("/app/v1.json.sig", key.sign(text));
    }
    // Calls detect_copy_kind on every use, so a build.json that a case adds to or removes from bin
    // changes the kind for that case.
    RunningCopy copy() const {
        auto kind = detect_copy_kind(exe);
        return RunningCopy{exe, kind.kind, kind.note};
    }
    UpdateBuild public_build() const { return UpdateBuild{"0.1.0", "public", std::nullopt}; }
    // Only this build carries the test key's public text, so only it can check the feed's
    // signature and be answered "here".
    UpdateBuild keyed_build() const { return UpdateBuild{"0.1.0", "public", key.public_key_text()}; }
    Json view(const UpdateBuild& build) {
        const auto decision = check_newest_app(ctx, copy(), address(), system, build);
        return app_version_view(ctx, decision, build, system);
    }
};

TEST_F(NewestDecision, PublicBuildReportsTheNewerVersionAndPointsToThePage) {
    serve(app_feed("0.2.0", files()));
    const Json v = view(public_build());
    // All the fields go into one array, so a single failed comparison shows every value that
    // differs.
    EXPECT_EQ(compact(Json::array({v["have"], v["edition"], v["update_key"], v["system"], v["copy"], v["newer"],
                                   v["signed"], v["problem"], v["how"]})),
              R"(["0.1.0","public",false,"windows-x86_64","player",true,false,null,"page"])");
    EXPECT_EQ(v["why"],
              "This copy has no update key built in, so it can't check that an update really comes from Zorvane: "
              "get the new version from the releases page.");
    EXPECT_EQ(v["file"]["size"], 11);
    EXPECT_EQ(v["exe"], exe.string());
    EXPECT_EQ(v["page"], ctx.edition().releases_page);
    EXPECT_EQ(
        compact(v["newest"]),
        R"({"version":"0.2.0","edition":"public","date":"2026-12-20","summary":"Newer things","changes":["One","Two"]})");
    // Keys in the order the page knows them.
    std::vector<std::string> keys;
    // Walks the object's keys in the order they were stored. The expected list therefore checks
    // the order of the answer, not just which keys it has.
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"have", "edition", "update_key", "system", "exe", "copy", "newest",
                                              "newer", "signed", "problem", "how", "why", "file", "page", "last"}));
    // No signature is asked for without a key.
    for (const auto& r : server.log()) EXPECT_NE(r.path, "/app/v1.json.sig");
}

TEST_F(NewestDecision, WhereANewerVersionMustComeFrom) {
    ScopedFaults faults;
    const auto is_probe = [](const Path& path) { return path.filename().string().starts_with(".zorvane-probe-"); };
    // Counts the probe-named files left in bin. The check after each case shows that every probing
    // path removes what it created, including paths where an open fails.
    const auto probes_left = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(bin)) n += is_probe(entry.path());
        return n;
    };
    const std::string cant_keep =
        "The app can't keep its old version beside it while it replaces itself (its folder allows no second name "
        "for the app's file, and the file can't be read to copy it), so get the new version from the releases page.";
    struct Case {
        std::string name;
        std::function<void()> set_up;
        UpdateBuild build;
        Json feed;
        std::string how;
        std::string why;
    };
    // The cases run in order and share bin. "managed" writes build.json and "feed edition" removes
    // it again, so reordering these cases changes their outcomes.
    const std::vector<Case> cases = {
        {"keyed", [] {}, keyed_build(), app_feed("0.2.0", files()), "here", ""},
        {"other build edition", [] {}, UpdateBuild{"0.1.0", "beta", key.public_key_text()}, app_feed("0.2.0", files()),
         "page", "This copy never replaces itself: get the new version from the releases page."},
        {"managed", [&] { write_text(bin / "build.json", "{}"); }, keyed_build(), app_feed("0.2.0", files()), "page",
         "This copy was built on this PC by bin/zorvane (its build.json is beside it), so it is brought up to date by "
         "building it again, never by itself."},
        {"feed edition", [&] { std::filesystem::remove(bin / "build.json"); }, keyed_build(),
         app_feed("0.2.0", files(), "beta"), "page",
         "Zorvane's newest app is the beta edition, not this one (public): get it from the releases page."},
        {"no file", [] {}, keyed_build(), app_feed("0.2.0"), "page",
         "Zorvane has no file of 0.2.0 for this system (windows-x86_64) for the app to take, so get it from the "
         "releases page."},
        // Where the swap couldn't keep the old version beside the program, that is said before any download;
        // a folder that takes no file at all is the update's own "readonly" refusal.
        {"no link, a copy", [&] { faults.fail(platform::FsOp::link, exe, EPERM); }, keyed_build(),
         app_feed("0.2.0", files()), "here", ""},
        {"no link, no copy",
         [&] {
             // Hard links are refused but the program can still be opened, so the old version can
             // be kept as a copy ("here"). The next case also refuses the open, which leaves
             // neither way and gives the cant_keep reason.
             faults.fail(platform::FsOp::link, exe, EPERM);
             faults.fail(platform::FsOp::open, exe, EACCES);
         },
         keyed_build(), app_feed("0.2.0", files()), "page", cant_keep},
        {"no file at all",
         [&] {
             // Here the link refusal is EACCES rather than EPERM, and the probe files can't be
             // opened either, so the folder accepts no file at all. The decision still answers
             // "here".
             faults.fail(platform::FsOp::link, exe, EACCES);
             faults.fail(platform::FsOp::open, exe, EACCES);
             faults.fail_where(platform::FsOp::open, is_probe, EACCES);
         },
         keyed_build(), app_feed("0.2.0", files()), "here", ""},
        {"not newer", [] {}, keyed_build(), app_feed("0.1.0", files()), "", ""},
        {"older", [] {}, public_build(), app_feed("0.0.9", files()), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's faults before set_up installs this case's faults, so no
        // refusal carries over.
        faults.clear();
        c.set_up();
        serve(c.feed);
        const auto decision = check_newest_app(ctx, copy(), address(), system, c.build);
        EXPECT_EQ(probes_left(), 0u);
        EXPECT_FALSE(decision.problem);
        EXPECT_EQ(decision.how.value_or(""), c.how);
        EXPECT_EQ(decision.why.value_or(""), c.why);
        // signed_ depends only on whether the build has a key, including in the "not newer" and
        // "older" cases.
        EXPECT_EQ(decision.signed_, c.build.update_key.has_value());
        // A file entry is expected even when the version is not newer. Only the "no file" feed
        // leaves it empty.
        EXPECT_TRUE(decision.file || c.name == "no file");  // given whether or not it is newer
    }
}

// The swap renames the new version over the program's path, which the system refuses, whatever the
// permission bits, for a program marked immutable or append-only (or in a folder so marked) and, in a
// folder with the sticky bit, unless the user owns the folder or the program. Such a copy is sent to
// the releases page before anything is downloaded. Tests run as root, so the user and the flags are
// the platform's scripted ones.
TEST_F(NewestDecision, WhereTheSystemWontLetTheProgramBeReplaced) {
    // The destructor resets the scripted user id and the file flags reader, even when an ASSERT
    // ends the test early, so later tests read the real values.
    struct Scripted {
        ~Scripted() {
            platform::set_current_user_id(std::nullopt);
            platform::set_file_flags_reader(nullptr);
        }
    } scripted;
    const std::string sticky =
        "The app's folder lets each account replace only its own files, and the app's file belongs to another "
        "account, so the app can't replace itself there: get the new version from the releases page.";
    const std::string marked =
        "The app's file is marked so that nothing may change or replace it (immutable or append-only), so the app "
        "can't replace itself: get the new version from the releases page.";
    const std::string folder_marked =
        "The app's folder is marked so that no file in it may be replaced (immutable or append-only), so the app "
        "can't replace itself there: get the new version from the releases page.";
    using Flags = platform::FileFlags;
    struct Case {
        std::string name;
        fs::perms folder_mode;
        uid_t folder_owner, file_owner, user;
        Flags file_flags, folder_flags;
        std::string why;  // empty: "here"
    };
    // Read, write and execute for everyone, plus the sticky bit.
    const auto shared = fs::perms::all | fs::perms::sticky_bit;
    // Under the sticky bit, a refusal is expected only when the user is not 0 and owns neither the
    // folder nor the program. For example, user 1000 with folder 2000 and program 3000 is refused,
    // while the same case with program 1000 is answered "here".
    const std::vector<Case> cases = {
        {"sticky, folder and program another's", shared, 2000, 3000, 1000, {}, {}, sticky},
        {"sticky, the user's program", shared, 2000, 1000, 1000, {}, {}, ""},
        {"sticky, the user's folder", shared, 1000, 3000, 1000, {}, {}, ""},
        {"sticky, the superuser", shared, 2000, 3000, 0, {}, {}, ""},
        {"writable by all without the sticky bit", fs::perms::all, 2000, 3000, 1000, {}, {}, ""},
        {"immutable program", fs::perms::owner_all, 0, 0, 0, {true, false}, {}, marked},
        {"append-only program", fs::perms::owner_all, 0, 0, 0, {false, true}, {}, marked},
        {"append-only folder", fs::perms::owner_all, 0, 0, 0, {}, {false, true}, folder_marked},
    };
    serve(app_feed("0.2.0", files()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(bin, c.folder_mode);
        // These are real chown calls, which need root. If one fails, the case stops instead of
        // running with the wrong owners.
        ASSERT_EQ(::chown(bin.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(::chown(exe.c_str(), c.file_owner, c.file_owner), 0);
        platform::set_current_user_id(c.user);
        // The reader captures the case by reference and is replaced on each loop pass. Paths other
        // than exe and bin report no flags.
        platform::set_file_flags_reader([&](const Path& path) -> platform::IoResult<Flags> {
            if (path == exe) return c.file_flags;
            if (path == bin) return c.folder_flags;
            return Flags{};
        });
        const auto decision = check_newest_app(ctx, copy(), address(), system, keyed_build());
        EXPECT_FALSE(decision.problem);
        EXPECT_EQ(decision.how.value_or(""), c.why.empty() ? "here" : "page");
        EXPECT_EQ(decision.why.value_or(""), c.why);
    }
}

// The served feed names 0.3.0, yet the server log stays empty, which shows that a stale copy is
// answered without reading the feed.
TEST_F(NewestDecision, OldWindowReadsNoFeed) {
    serve(app_feed("0.3.0", files()));
    // For each stale copy the check expects a refused "old_window" problem, the copy kind "stale"
    // and no newest version.
    auto expect_old_window = [&](const Path& path, const std::string& why) {
        auto kind = detect_copy_kind(path);
        const auto decision =
            check_newest_app(ctx, RunningCopy{path, kind.kind, kind.note}, address(), system, keyed_build());
        ASSERT_TRUE(decision.problem) << why;
        EXPECT_EQ(decision.problem->code, "old_window") << why;
        EXPECT_TRUE(decision.problem->refused);
        EXPECT_EQ(decision.problem->fix, "Close this window, then open Zorvane again.");
        EXPECT_EQ(copy_kind_text(decision.copy), "stale");
        EXPECT_FALSE(decision.newest);
    };
    // No record has been saved at this point, so the ".old" name alone marks the copy as stale.
    write_text(bin / "zorvane.old.exe", "old program");
    expect_old_window(bin / "zorvane.old.exe", "named as the old file");

    // After a swap the old process's path holds the new version; the kept old file is an old window too.
    write_text(exe, "new program");
    write_text(bin / "App.old.exe", "old program");
    // For both a "swapped" and a "done" record, the target path and the kept old file both count
    // as old windows.
    for (const std::string state : {"swapped", "done"}) {
        save(record(state));
        expect_old_window(exe, state + " target");
        expect_old_window(bin / "App.old.exe", state + " old");
    }
    EXPECT_TRUE(server.log().empty());

    // An update from 0.1.0 to 0.1.0 never makes the target an old window; nor does a record still under way.
    State same = record("done");
    same.to = "0.1.0";
    save(same);
    EXPECT_FALSE(check_newest_app(ctx, copy(), address(), system, keyed_build()).problem);
    save(record("swapping"));
    EXPECT_FALSE(check_newest_app(ctx, copy(), address(), system, keyed_build()).problem);
}

// "last" turns a record into a summary: "refused" is shown as "failed" with its message, "done" is
// shown as "updated" without a message, and "starting" gives null.
TEST_F(NewestDecision, ProblemsAndTheLastUpdate) {
    auto last_of = [&](const State& s) {
        save(s);
        return compact(view(public_build())["last"]);
    };
    // Each view's feed answers 404, yet "last" is still filled in from the saved record.
    server.status("/app/v1.json", 404);
    State failed = record("refused");
    failed.message = "no room";
    EXPECT_EQ(last_of(failed), R"({"state":"failed","from":"0.1.0","to":"0.2.0","message":"no room"})");
    EXPECT_EQ(last_of(record("done")), R"({"state":"updated","from":"0.1.0","to":"0.2.0"})");
    EXPECT_EQ(last_of(record("starting")), "null");

    // Nothing listens on port 1 of the loopback address, so the decision carries an "offline"
    // problem with two fields, and every feed-derived field is null or false.
    const std::string offline_address = "http://127.0.0.1:1/app/v1.json";
    const auto decision = check_newest_app(ctx, copy(), offline_address, system, public_build());
    const Json v = app_version_view(ctx, decision, public_build(), system);
    EXPECT_EQ(v["problem"]["code"], "offline");
    EXPECT_EQ(v["problem"].size(), 2u);
    EXPECT_EQ(compact(Json::array({v["newest"], v["newer"], v["how"], v["why"], v["file"]})),
              "[null,false,null,null,null]");
    // The record saved last was "starting", which gives null.
    EXPECT_EQ(v["last"], nullptr);
}

// save_newest_seen writes app-newest.json only for a decision from the keyed build, and it stores
// only the version.
TEST_F(NewestDecision, OnlyASignedDecisionIsSaved) {
    serve(app_feed("0.2.0", files()));
    save_newest_seen(ctx, check_newest_app(ctx, copy(), address(), system, public_build()));
    EXPECT_FALSE(std::filesystem::exists(ctx.app_home / "app-newest.json"));
    save_newest_seen(ctx, check_newest_app(ctx, copy(), address(), system, keyed_build()));
    EXPECT_EQ(read_text(ctx.app_home / "app-newest.json"), R"({"version":"0.2.0"})");
}

TEST_F(NewestDecision, ThisBuildReadsItsOwnFeedAndPointsToThePage) {
    const std::string host(hosts::file_host);
    HttpTestServer site(fixed_hosts_certificate());
    // Sends the file host to the loopback server with the fixed certificate, so the build's own
    // feed address is reached over TLS.
    ScopedHttpSettings settings(loopback_tls_settings({host}, site.port(), fixed_hosts_certificate()));
    const Json files =
        Json::object({{platform::system_name(), app_file("https://" + host + "/app/App-0.2.0", "new program")}});
    site.body("/app/v1.json", compact(app_feed("0.2.0", files)));

    const Json v = app_version_report(ctx);
    // This expects the test build to carry no key. A build with a key would be answered "here" and
    // would ask for a signature.
    ASSERT_EQ(this_update_build().update_key.has_value(), false) << "a build with a key answers \"here\"";
    EXPECT_EQ(compact(Json::array(
                  {v["have"], v["edition"], v["update_key"], v["newer"], v["signed"], v["problem"], v["how"]})),
              R"(["0.1.0","public",false,true,false,null,"page"])");
    EXPECT_EQ(v["system"], platform::system_name());
    EXPECT_EQ(v["file"]["url"], "https://" + host + "/app/App-0.2.0");
    // A single request is made, for the feed itself. No signature is fetched, and the unsigned
    // decision is not saved.
    ASSERT_EQ(site.log().size(), 1u);
    EXPECT_EQ(site.log()[0].path, "/app/v1.json");
    EXPECT_FALSE(std::filesystem::exists(ctx.app_home / "app-newest.json"));
}

}  // namespace
}  // namespace zorvane::test
