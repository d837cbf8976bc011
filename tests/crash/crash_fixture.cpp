/*
 * Sets up what the crash tests share: two fixed releases of a mod, a World that names the app and
 * Plutonium folders a test program works on, and a runner for those programs. Checkers then
 * compare the mod folder and the player's files with what should be there. Run writes the calls to
 * a file, starts the built program through popen with environment variables pointing at the
 * world's folders, and reads its output. Each output line is either the crash helper's "at step"
 * line or a JSON answer filed by its id.
 */
#include "crash_fixture.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "common/hosts.hpp"
#include "platform/sha256.hpp"
#include "support/fake_folders.hpp"
#include "support/sanitizer_report.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace zorvane::test::crash {

namespace {

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Single quotes keep spaces in paths, such as "Your files", from splitting the shell command.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

std::vector<ReleaseFile> release_1_0_0() {
    return {
        {"mod.json", R"({"name":"Embra of the Wakent","version":"1.0.0"})"},
        {"mod.ff", repeat("fastfile 1.0.0 ", 400)},
        {"zone/en.ff", repeat("zone ", 300)},
        {"scripts/zm/vesk_main.gsc", repeat("main() {}\n", 50)},
        {"scripts/zm/vesk_hud.gsc", repeat("hud() {}\n", 40)},
        {"sound/a.wav", repeat("RIFF", 500)},
    };
}

std::vector<ReleaseFile> release_1_1_0() {
    return {
        {"mod.json", R"({"name":"Embra of the Wakent","version":"1.1.0"})"},
        {"mod.ff", repeat("fastfile 1.1.0 ", 420)},
        {"zone/en.ff", repeat("zone ", 300)},
        {"scripts/zm/vesk_main.gsc", repeat("main() {}\n", 50)},
        {"scripts/zm/vesk_hud.gsc", repeat("hud(2) {}\n", 40)},
        {"scripts/zm/vesk_bank.gsc", repeat("bank() {}\n", 30)},
    };
}

World::World(fs::path root, std::optional<fs::path> app) : root_(std::move(root)), app_(std::move(app)) {}

fs::path World::mod_folder() const { return plutonium() / "storage/t6/mods" / std::string(test_slot); }

// The fake Plutonium is given the game folder's path, so the game folder is made first, and the
// app folders exist before the player's files are put.
void World::make_plutonium(const std::vector<PlayerFile>& players) const {
    make_fake_game_folder(root_ / "game");
    make_fake_plutonium(plutonium(), FakeLauncher::script_with_mark, FakeConfig::signed_in, root_ / "game");
    make_folders(app());
    for (const auto& p : players) put(p);
}

void World::put(const PlayerFile& file) const { write_text(mod_folder() / file.path, file.content); }

ProgramRun World::run(const std::string& program, const std::string& switches, const std::vector<Json>& calls,
                      bool kill_at_step) const {
    // A counter shared by every World in the process makes each call file unique
    // (world-calls-1.txt, world-calls-2.txt and so on) and keeps it beside the root, outside the
    // folders the program changes.
    static std::atomic<int> runs{0};
    const fs::path input =
        root_.parent_path() / (root_.filename().string() + "-calls-" + std::to_string(++runs) + ".txt");
    {
        std::ofstream in(input);
        for (const auto& c : calls) in << c.dump() << '\n';
    }
    // The program is looked up in the folder of the running test binary.
    const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / program;
    // exec, so that the status is the program's own and not a shell's.
    const std::string command =
        "exec env -u ZORVANE_STANDIN -u ZORVANE_WINDOW_TOUR -u ZORVANE_TEST_ANY_GAME RUEL_APP_HOME=" + quoted(app()) +
        " RUEL_PLUTONIUM_ROOT=" + quoted(plutonium()) + " LOCALAPPDATA=" + quoted(root_ / "local") +
        " ZORVANE_BO2_SEARCH=" + quoted(root_ / "steam") + " " + quoted(binary) + " " + switches + " < " +
        quoted(input) + " 2>&1";
    ProgramRun run;
    // If popen fails, the returned run has exited false, code -1 and no answers.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char line[8192];
    // fgets takes at most 8191 characters per call, so a longer line arrives in pieces, and each
    // piece is parsed on its own.
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        run.out += text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // The text after the 8-character prefix must begin with the helper's process id, which
        // stoi reads up to the first non-digit. That is the process killed here.
        if (text.starts_with("at step ")) {
            run.at_step = text;
            if (kill_at_step) {
                const int pid = std::stoi(text.substr(8));
                ::kill(pid, SIGKILL);
            }
            continue;
        }
        // Lines that are not JSON objects with an id stay only in out. A later answer with the
        // same id replaces the earlier one.
        auto value = parse_json_text(text);
        if (value && value->is_object() && value->contains("id"))
            run.answers[(*value)["id"].get<std::uint64_t>()] = *value;
    }
    const int status = ::pclose(pipe);
    // Any sanitizer report in the output fails the test and names the program.
    EXPECT_EQ(sanitizer_report(run.out), "") << program;
    run.exited = WIFEXITED(status);
    // A program ended by SIGKILL gives exited false and code 9.
    run.code = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return run;
}

std::string site_switches(const ReleaseSite& site, const fs::path& dir) {
    const fs::path pem = dir / "site-ca.pem";
    // The certificate file is written once per folder and reused by later calls, and both fixed
    // hosts are mapped to the site's single port.
    if (!fs::exists(pem)) write_text(pem, fixed_hosts_certificate().cert_pem);
    const std::string port = std::to_string(site.port());
    return "--connect " + std::string(hosts::maker_site) + "=" + port + " --connect " + std::string(hosts::file_host) +
           "=" + port + " --trust " + quoted(pem);
}

Json install_call(std::uint64_t id) { return {{"id", id}, {"cmd", "install"}, {"args", {{"version", nullptr}}}}; }
Json remove_call(std::uint64_t id) { return {{"id", id}, {"cmd", "remove"}, {"args", Json::object()}}; }
Json status_call(std::uint64_t id) { return {{"id", id}, {"cmd", "status"}, {"args", {{"online", false}}}}; }

bool same_drive(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    // If either stat fails, for example on a missing path, the two paths count as different
    // drives.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

std::vector<std::string> files_under(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return found;
    // A missing folder gives an empty list, and an error during the walk ends it with what was
    // found so far. Symlinks are listed but not followed.
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file() || it->is_symlink())
            found.push_back(fs::relative(it->path(), folder).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> lost_player_files(const World& world, const std::vector<PlayerFile>& players) {
    // Every journal item of every batch: where it came from and where it went.
    std::vector<std::pair<fs::path, fs::path>> moves;
    std::error_code ec;
    if (fs::exists(world.your_files(), ec)) {
        for (const auto& batch : fs::directory_iterator(world.your_files(), ec)) {
            auto text = read_text(batch.path() / "kept.json");
            auto journal = parse_json_text(text);
            // A batch without a readable journal holding a "kept" array adds no moves.
            if (!journal || !journal->is_object() || !(*journal)["kept"].is_array()) continue;
            // Each item's "from" is relative to the batch's source folder; its "to" is a full path.
            const fs::path source = journal->value("from", std::string());
            for (const auto& item : (*journal)["kept"]) {
                moves.emplace_back(source / item.value("from", std::string()), item.value("to", std::string()));
            }
        }
    }
    std::vector<std::string> problems;
    for (const auto& p : players) {
        const fs::path place = world.mod_folder() / p.path;
        // A file still at its place with its content needs no journal entry.
        if (fs::is_regular_file(place) && read_text(place) == p.content) continue;
        bool kept = false;
        for (const auto& [from, to] : moves) {
            // The item is the file itself or a folder above it.
            const fs::path original = world.mod_folder() / p.path;
            // For example, with from ".../notes" and the file at ".../notes/my notes.txt", rel is
            // "my notes.txt" and now is to/"my notes.txt". With from equal to the file, rel is "."
            // and now is to. An empty rel or one starting with ".." means the item lies elsewhere.
            const auto rel = original.lexically_relative(from);
            if (rel.empty() || rel.native().starts_with("..")) continue;
            const fs::path now = rel == "." ? to : to / rel;
            // The loop does not stop at a match: any item that leads to a whole copy is enough.
            if (fs::is_regular_file(now) && read_text(now) == p.content) kept = true;
        }
        if (!kept) problems.push_back(p.path + " is neither in its place nor in Your files as a journal says");
    }
    return problems;
}

std::vector<std::string> mod_folder_problems(const World& world, const std::vector<ReleaseFile>& release,
                                             const std::vector<PlayerFile>& left_in_place) {
    std::vector<std::string> problems;
    std::vector<std::string> expected;
    for (const auto& f : release) {
        expected.push_back(f.path);
        const fs::path place = world.mod_folder() / f.path;
        // Content is compared through SHA-256 hex digests of the file and of the release's text.
        if (!fs::is_regular_file(place)) problems.push_back(f.path + " is missing");
        else if (platform::sha256_hex(read_text(place)) != platform::sha256_hex(f.content))
            problems.push_back(f.path + " is wrong");
    }
    for (const auto& p : left_in_place) expected.push_back(p.path);
    // Sorting lets binary_search look up each found path. files_under yields '/' paths, which
    // match the release's relative paths.
    std::sort(expected.begin(), expected.end());
    for (const auto& found : files_under(world.mod_folder())) {
        if (!std::binary_search(expected.begin(), expected.end(), found))
            problems.push_back(found + " shouldn't be there");
    }
    return problems;
}

}  // namespace zorvane::test::crash
