// The whole road on loopback for a release of many incompressible files: the first install, an update
// of a few changed files, and the check of an untouched install (Check, and the doctor's check), each
// through the program's own operations against the maker's download page, release records and zips
// served over TLS from disk under the real host names. Each line prints beside curl fetching the same
// bytes from the same server and sha256sum over the same files, with the process's peak memory.
// Usage:
//   bench_road [total MB=1000] [files=500] [changed=20] [folder]
// The data is made under the folder (default: beside the program) and deleted at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/hosts.hpp"
#include "common/record.hpp"
#include "doctor/doctor_run.hpp"
#include "ops/install.hpp"
#include "platform/sha256.hpp"
#include "support/fake_folders.hpp"
#include "support/file_server.hpp"
#include "support/mod_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"
#include "support/zip_on_disk.hpp"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr std::uint64_t mb = 1'000'000;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

const std::string slot(test::test_slot);
const std::string files_host(hosts::file_host);

std::string release_path(const std::string& version) { return "t6/ruel-" + version; }
std::string zip_address(const std::string& version) {
    return "https://" + files_host + "/" + release_path(version) + "/ruel-" + version + ".zip";
}

// File i of the release, below the mod folder; the first is the mod's fast file, which every release has.
std::string file_name(std::size_t i) { return i == 0 ? "mod.ff" : "f" + std::to_string(i) + ".bin"; }

std::string file_sha256(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    platform::Sha256 hasher;
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    return hasher.finish_hex();
}

struct Published {
    Record record;
    std::vector<test::ZipSpan> spans;
};

// Writes the version's zip and release.json under the served folder. File i gets the seed of its
// version's generation: files not in `changed` keep the bytes they had in 1.0.0.
Published publish(const fs::path& serve, const std::string& version, std::size_t count, std::uint64_t size,
                  const std::vector<std::size_t>& changed) {
    Published out;
    Record& record = out.record;
    record.schema = "zorvane-release/1";
    record.id = "ruel";
    record.name = "Embra of the Wakent";
    record.version = version;
    record.slot = slot;
    record.fs_game = "mods/" + slot;
    const fs::path folder = serve / release_path(version);
    fs::create_directories(folder);
    const fs::path zip_file = folder / ("ruel-" + version + ".zip");
    test::ZipOnDisk zip(zip_file);
    for (std::size_t i = 0; i < count; ++i) {
        const bool is_changed = std::find(changed.begin(), changed.end(), i) != changed.end();
        FileEntry file{"mods/" + slot + "/" + file_name(i), 0, "", std::nullopt};
        out.spans.push_back(zip.add("ruel-" + version + "/files/" + file.path, size, i % 2 == 1,
                                    i + 1 + (is_changed ? 1'000'000 : 0), file));
        record.total_size += file.size;
        record.files.push_back(std::move(file));
    }
    // The mod root's mod.json, as every release has.
    const std::string mod_json = R"({"name":"Embra of the Wakent","version":")" + version + "\"}";
    FileEntry json{"mods/" + slot + "/mod.json", mod_json.size(), platform::sha256_hex(mod_json), std::nullopt};
    zip.add_bytes("ruel-" + version + "/files/" + json.path, mod_json);
    record.total_size += json.size;
    record.files.push_back(std::move(json));
    record.zip = ZipInfo{zip_address(version), zip.finish(), ""};
    record.zip.sha256 = file_sha256(zip_file);
    test::write_text(folder / "release.json", *rec::to_compact(record));
    return out;
}

double run_command(const std::string& command) {
    const auto started = Clock::now();
    const int rc = std::system(command.c_str());
    const double s = seconds_since(started);
    return rc == 0 ? s : -s;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void print_time(const char* what, double s, double bytes) {
    if (s < 0) std::printf(" | %s FAILED", what);
    else std::printf(" | %s %.2f s (%.2f GB/s)", what, s, bytes / s / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t total_mb = argc > 1 ? std::stoull(argv[1]) : 1000;
    const std::size_t count = argc > 2 ? std::stoul(argv[2]) : 500;
    const std::size_t changed_count = std::min<std::size_t>(argc > 3 ? std::stoul(argv[3]) : 20, count);
    const fs::path base = argc > 4 ? fs::path(argv[4]) : test::build_scratch_base();
    const std::uint64_t size = total_mb * mb / count;

    test::TempDir dir(base);
    const fs::path serve = dir / "serve";
    std::vector<std::size_t> changed;
    for (std::size_t k = 0; k < changed_count; ++k) changed.push_back(k * count / changed_count);
    auto made = Clock::now();
    const Published v1 = publish(serve, "1.0.0", count, size, {});
    const Published v2 = publish(serve, "1.1.0", count, size, changed);
    std::printf(
        "release: %zu files of %.2f MB (half stored, half deflated; incompressible), %.2f GB; 1.1.0 changes %zu; "
        "made in %.1f s\n",
        count, size / 1e6, count * size / 1e9, changed.size(), seconds_since(made));
    for (const auto& v : {"1.0.0", "1.1.0"}) {
        // The server reads from the page cache, as a file host would.
        std::ifstream warm(serve / release_path(v) / ("ruel-" + std::string(v) + ".zip"), std::ios::binary);
        std::vector<char> buffer(1 << 20);
        while (warm.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || warm.gcount() > 0) {}
    }

    const auto& certificate = test::fixed_hosts_certificate();
    test::DiskFileServer server(serve, certificate);
    const std::string download_page = "/ruel/download";
    server.redirect(download_page, zip_address("1.0.0"));
    test::ScopedHttpSettings agent(test::loopback_tls_settings({std::string(hosts::maker_site), files_host},
                                                               server.port(), certificate, std::chrono::seconds(90)));
    test::write_text(dir / "ca.pem", certificate.cert_pem);
    const std::string curl = "curl -s -f --cacert " + quoted(dir / "ca.pem") + " --connect-to " + files_host +
                             ":443:127.0.0.1:" + std::to_string(server.port()) + " ";

    AppContext ctx;
    ctx.app_home = dir / "app";
    ctx.plutonium_root = dir / "pluto";
    test::make_fake_game_folder(dir / "game");
    test::make_fake_plutonium(ctx.plutonium_root, test::FakeLauncher::script_with_mark, test::FakeConfig::signed_in,
                              dir / "game");
    const fs::path mod_folder = ctx.plutonium_root / "storage/t6/mods" / slot;
    if (!test::reset_peak())
        std::printf("note: peak memory can't be reset here; each figure is the process's peak so far\n");

    auto phase = [&](const char* name) -> std::optional<InstallOutcome> {
        server.reset_counts();
        test::reset_peak();
        const auto started = Clock::now();
        auto outcome = install_core(ctx, std::nullopt, {});
        const double s = seconds_since(started);
        if (!outcome) {
            std::printf("%-22s FAILED: %s\n", name, outcome.error().message.c_str());
            return std::nullopt;
        }
        const auto& f = outcome->fetch;
        std::printf("%-22s %.2f s, downloaded %llu files (%.2f GB), %d requests, %d connections, peak memory %.1f MB",
                    name, s, static_cast<unsigned long long>(f.downloaded_files), f.downloaded_bytes / 1e9,
                    server.requests(), server.connections(), test::peak_mb());
        return std::move(*outcome);
    };

    // Every file of a release as sha256sum's arguments.
    auto sha256sum_of = [&](const std::vector<std::size_t>& which) {
        std::string command = "cd " + quoted(mod_folder) + " && sha256sum";
        for (std::size_t i : which) command += " " + file_name(i);
        return run_command(command + " > /dev/null");
    };
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;

    // 1. The first install: every file read out of the zip.
    if (auto first = phase("first install:")) {
        const double curl_s = run_command(curl + zip_address("1.0.0") + " -o " + quoted(dir / "curl.out"));
        fs::remove(dir / "curl.out");
        print_time("curl of the whole zip", curl_s, static_cast<double>(v1.record.zip.size));
        print_time("sha256sum of the files", sha256sum_of(all), static_cast<double>(count * size));
        std::printf("\n");
    }

    // 2. The update: only the changed files.
    server.redirect(download_page, zip_address("1.1.0"));
    if (auto update = phase("update:")) {
        {
            std::ofstream config(dir / "curl.cfg");
            for (std::size_t n = 0; n < changed.size(); ++n) {
                const auto& span = v2.spans[changed[n]];
                if (n > 0) config << "next\n";
                // After "next" the options start afresh, so each transfer names the server and its certificate.
                config << "url = \"" << zip_address("1.1.0") << "\"\nrange = \"" << span.first << "-" << span.last
                       << "\"\noutput = \"" << (dir / ("c" + std::to_string(n))).string() << "\"\ncacert = \""
                       << (dir / "ca.pem").string() << "\"\nconnect-to = \"" << files_host
                       << ":443:127.0.0.1:" << server.port() << "\"\nfail\n";
            }
        }
        const double curl_s =
            run_command("curl --no-progress-meter --parallel --parallel-max 4 -K " + quoted(dir / "curl.cfg"));
        for (std::size_t n = 0; n < changed.size(); ++n) fs::remove(dir / ("c" + std::to_string(n)));
        print_time("curl of the same ranges", curl_s, static_cast<double>(changed.size() * size));
        print_time("sha256sum of those files", sha256sum_of(changed), static_cast<double>(changed.size() * size));
        std::printf("\n");
    }

    // 3. Check of the untouched install: every file hashed, nothing fetched.
    if (auto check = phase("check (untouched):")) {
        print_time("sha256sum of every file", sha256sum_of(all), static_cast<double>(count * size));
        std::printf("\n  %s\n", check->message.c_str());
    }

    // 4. The doctor's check of the same install (no fixes).
    {
        server.reset_counts();
        test::reset_peak();
        const auto started = Clock::now();
        const InstallCore install = [](const AppContext& c, const std::optional<std::string>& v, const ProgressFn& p) {
            return install_core(c, v, p);
        };
        const DoctorReport report = run_doctor_report(ctx, false, {}, install);
        std::printf("doctor's check:        %.2f s, %d requests, peak memory %.1f MB: %s\n", seconds_since(started),
                    server.requests(), test::peak_mb(), report.summary.c_str());
    }
    return 0;
}
