#pragma once
// A setup for the doctor's tests: a signed-in Plutonium folder with a Black Ops II folder, an app
// folder, the maker's site and file host answered by a loopback server, and an install that
// records what it was asked and puts a release's files in place the way the real one would.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/hosts.hpp"
#include "common/record.hpp"
#include "doctor/doctor_report.hpp"
#include "modfiles/installed.hpp"
#include "support/fake_folders.hpp"
#include "support/http_server.hpp"
#include "support/mod_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace zorvane::test {

inline std::vector<ReleaseFile> release_files(const std::string& version, const std::string& ff = "TAff fast file") {
    return {{"mod.json", R"({"name":"Embra of the Wakent","version":")" + version + R"("})"},
            {"mod.ff", ff + " " + version},
            {"zone/a.txt", "aaa"}};
}

inline std::string record_path(const std::string& version) { return "/t6/ruel-" + version + "/release.json"; }

struct DoctorPlace {
    TempDir dir;
    ScopedEnv env{{{"PATH", ""}}};  // no wine: the app can't start Plutonium's launcher here
    HttpTestServer server{fixed_hosts_certificate()};
    ScopedHttpSettings http{loopback_tls_settings({std::string(hosts::maker_site), std::string(hosts::file_host)},
                                                  server.port(), fixed_hosts_certificate())};
    AppContext ctx;
    std::filesystem::path mod_folder;
    std::filesystem::path game;

    DoctorPlace() {
        ctx.app_home = dir / "app";
        ctx.plutonium_root = dir / "Plutonium";
        game = dir / "BO2";
        make_fake_game_folder(game);
        make_fake_plutonium(ctx.plutonium_root, FakeLauncher::script_with_mark, FakeConfig::signed_in, game);
        mod_folder = mod_folder_path(ctx);
        env.set("RUEL_PLUTONIUM_ROOT", ctx.plutonium_root.string());
        env.set("RUEL_APP_HOME", ctx.app_home.string());
    }

    std::filesystem::path t6() const { return ctx.plutonium_root / "storage" / "t6"; }
    std::filesystem::path mods() const { return t6() / "mods"; }

    // A release's files in the mod folder and the installed record of them.
    void install(const std::vector<ReleaseFile>& files, const std::string& version) {
        for (const auto& f : files) write_text(mod_folder / f.path, f.content);
        ASSERT_TRUE(write_seen_record(ctx.app_home, "ruel", mod_folder, release_record(files, version)));
    }
    // The download page names the version, whose release record is served.
    void newest(const std::vector<ReleaseFile>& files, const std::string& version) {
        server.redirect("/ruel/download", "/ruel/download/ruel-" + version + ".zip");
        serve_record(files, version);
    }
    void serve_record(const std::vector<ReleaseFile>& files, const std::string& version) {
        server.body(record_path(version), *rec::to_compact(release_record(files, version)));
    }
    // Settings that reach nothing: the maker's site out of reach.
    static HttpSettings unreachable() {
        return loopback_tls_settings({std::string(hosts::maker_site), std::string(hosts::file_host)}, 1,
                                     fixed_hosts_certificate());
    }
};

// The install the doctor repairs through: remembers each version asked for, and either places the
// release's files (the mod folder made right, the installed record written) or answers `error`.
struct FakeInstall {
    explicit FakeInstall(DoctorPlace& p) : place(p) {}

    DoctorPlace& place;
    std::optional<AppError> error;
    std::vector<std::string> asked;
    std::vector<std::string> settings{"Set Embra's settings so bodies don't flicker."};

    InstallCore core() {
        return [this](const AppContext&, const std::optional<std::string>& version,
                      const ProgressFn& progress) -> Result<InstallOutcome> {
            asked.push_back(version.value_or("(newest)"));
            if (progress) progress(progress_event("apply", "Putting the files in place", 0, 0));
            if (error) return std::unexpected(*error);
            const std::string v = version.value_or("?");
            place.install(release_files(v), v);
            InstallOutcome outcome;
            outcome.version = v;
            outcome.settings = settings;
            outcome.message = "Installed Embra of the Wakent " + v + ".";
            return outcome;
        };
    }
};

}  // namespace zorvane::test
