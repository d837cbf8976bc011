#pragma once
// What the crash and two-copies suites share: the maker's site with two versions of the mod, a world
// (app folder and Plutonium folder) at a fixed path, the player's files in the mod folder, and real
// processes of the command layer (the command host, the crash helper) run on that world.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/mod_folder.hpp"
#include "support/release_site.hpp"

namespace zorvane::test::crash {

namespace fs = std::filesystem;

inline const std::string mod_name = "Embra of the Wakent";

// 1.1.0 changes mod.json, mod.ff and the hud script, adds the bank script and drops the sound.
std::vector<ReleaseFile> release_1_0_0();
std::vector<ReleaseFile> release_1_1_0();

// A file of the player's in the mod folder: its place and its content.
struct PlayerFile {
    std::string path;
    std::string content;
};

struct ProgramRun {
    bool exited = false;
    int code = -1;  // exit code, or the signal that ended it
    std::string out;
    std::map<std::uint64_t, Json> answers;  // by call id
    std::optional<std::string> at_step;     // the crash helper's "at step" line
};

// A world under `root`: app/, pluto/ (a Plutonium folder), and the folders the program must not search
// outside of. Programs run with RUEL_APP_HOME and RUEL_PLUTONIUM_ROOT naming them.
class World {
public:
    // The app folder is root/app, or `app` when given (on another drive, say).
    explicit World(fs::path root, std::optional<fs::path> app = std::nullopt);
    const fs::path& root() const { return root_; }
    fs::path app() const { return app_ ? *app_ : root_ / "app"; }
    fs::path plutonium() const { return root_ / "pluto"; }
    fs::path mod_folder() const;
    fs::path your_files() const { return app() / "Your files" / mod_name; }

    // A signed-in Plutonium with a game folder, and the player's files in the mod folder.
    void make_plutonium(const std::vector<PlayerFile>& players) const;
    void put(const PlayerFile& file) const;

    // Runs a program of the build's tests folder over the calls (one JSON object per line). With
    // `kill_at_step`, a crash helper that stops at its step is killed by this process there.
    ProgramRun run(const std::string& program, const std::string& switches, const std::vector<Json>& calls,
                   bool kill_at_step = false) const;

private:
    fs::path root_;
    std::optional<fs::path> app_;
};

// The switches that send both fixed hosts to the site and trust its certificate (written under `dir`).
std::string site_switches(const ReleaseSite& site, const fs::path& dir);

Json install_call(std::uint64_t id);
Json remove_call(std::uint64_t id);
Json status_call(std::uint64_t id);

// Problems with the player's files: each must lie at its place with its content, or have gone into
// "Your files" where a journal (kept.json) of a batch there says, with its content. The journal is
// written before each move, so this holds at every moment, a crash's included.
std::vector<std::string> lost_player_files(const World& world, const std::vector<PlayerFile>& players);

// Problems with the mod folder against a release: every file there with its content, and nothing else
// but the listed files of the player's.
std::vector<std::string> mod_folder_problems(const World& world, const std::vector<ReleaseFile>& release,
                                             const std::vector<PlayerFile>& left_in_place);

// Whether the two paths lie on one file system.
bool same_drive(const fs::path& a, const fs::path& b);

// Every file below the folder, relative with '/'; sorted.
std::vector<std::string> files_under(const fs::path& folder);

}  // namespace zorvane::test::crash
