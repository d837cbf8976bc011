/*
 * Builds fixtures for guard tests: tagged filler files, a launcher folder with its config and
 * environment variables, a live process under the game's program name, and batch move lists
 * written as JSON.
 */
#include "guard_folders.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/process.hpp"

#include "common/json.hpp"
#include "fake_folders.hpp"

namespace zorvane::test {

std::string offline_fingerprint_text(int n) { return "zorvane offline-only file " + std::to_string(n) + "\n"; }

void write_tagged_file(const std::filesystem::path& path, std::size_t size, std::size_t offset) {
    static constexpr std::string_view tag = "ZORVANE-NERK-PLUGIN/1";
    std::string bytes(size, '\0');
    // Filler cycles through the lowercase letters by index, so byte 27 is 'b'.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    // A tag running past the end is cut short, never grown: size 10 with offset 5 writes only the
    // first five tag bytes, at 5 to 9.
    if (offset < size) bytes.replace(offset, std::min(tag.size(), size - offset), tag.substr(0, size - offset));
    write_text(path, bytes);
}

GuardPlace::GuardPlace(PlutoniumKept kept) {
    const bool wine = kept == PlutoniumKept::in_wine_prefix;
    ctx.plutonium_root = wine ? make_fake_wine_prefix(dir / "prefix") : dir / "Plutonium";
    ctx.app_home = dir / "app";
    ctx.plutonium_looked_up = false;  // named for the test: a real game elsewhere doesn't count
    game = dir / "bo2";
    make_fake_game_folder(game);
    make_fake_plutonium(ctx.plutonium_root, FakeLauncher::script_with_mark, FakeConfig::none);
    write_text(ctx.plutonium_root / "config.json",
               Json{{"token", "tok-123"}, {"t6Path", wine ? z_drive_form(game) : game.string()}}.dump());
    env.set("RUEL_PLUTONIUM_ROOT", ctx.plutonium_root.string());
    env.set("RUEL_APP_HOME", ctx.app_home.string());
}

RunningGame::RunningGame(const std::filesystem::path& folder) {
    copy_program("/bin/sleep", folder / "t6zm.exe");
    platform::SpawnOptions options;
    options.program = (folder / "t6zm.exe").string();
    options.args = {"120"};
    auto pid = platform::spawn_process(options);
    // A failed spawn leaves pid_ at -1, so started() is false and the destructor does nothing.
    if (!pid) return;
    pid_ = *pid;
    // Listed by its name only once its exec has set up its arguments.
    for (int tries = 0; tries < 1000; ++tries) {
        auto names = platform::running_process_names();
        if (std::find(names.begin(), names.end(), "t6zm.exe") != names.end()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

RunningGame::~RunningGame() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waits up to ten seconds for the killed process to end.
    platform::wait_process_for(pid_, std::chrono::seconds(10));
}

void write_moved_json(const std::filesystem::path& batch,
                      const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& entries) {
    Json list = Json::array();
    for (const auto& [from, to] : entries) list.push_back(Json::object({{"from", from.string()}, {"to", to.string()}}));
    write_text(batch / "moved.json", list.dump());
}

}  // namespace zorvane::test
