#pragma once
// Builders for the online-play guard's tests: a Plutonium folder with its app folder and game
// folder as the guard resolves them, offline-only files of every kind, and batch lists.
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/context.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zorvane::test {

// The text whose SHA-256 is the n-th (1 to 5) fingerprint of the compiled-in rules.
std::string offline_fingerprint_text(int n);

// `size` bytes of filler (no tag in it) with the plugin tag written at `offset`, or nowhere when
// the offset is past the end.
void write_tagged_file(const std::filesystem::path& path, std::size_t size, std::size_t offset);

// Where a GuardPlace keeps Plutonium: in a plain folder whose config names the game folder as a
// path here, or in a Wine prefix whose config names it as Wine does ("Z:\...").
enum class PlutoniumKept { plain, in_wine_prefix };

// A signed-in Plutonium folder whose config names a Black Ops II folder, an app folder beside it,
// and the environment naming both, so the guard's calls resolve this place.
struct GuardPlace {
    TempDir dir;
    AppContext ctx;
    std::filesystem::path game;
    ScopedEnv env;

    explicit GuardPlace(PlutoniumKept kept = PlutoniumKept::plain);
    std::filesystem::path plugins() const { return ctx.plutonium_root / "plugins"; }
    std::filesystem::path t6() const { return ctx.plutonium_root / "storage" / "t6"; }
    std::filesystem::path mods() const { return t6() / "mods"; }
    std::filesystem::path aside(const std::string& batch) const { return ctx.app_home / "plugins-aside" / batch; }
    std::filesystem::path moved_out(const std::string& batch) const { return ctx.app_home / "moved-out" / batch; }
};

// A program named like Black Ops II runs while this lives (a copy of sleep in `folder`); with
// ZORVANE_TEST_ANY_GAME set to 1 the game counts as running for a folder named by a test.
class RunningGame {
public:
    explicit RunningGame(const std::filesystem::path& folder);
    ~RunningGame();
    RunningGame(const RunningGame&) = delete;
    RunningGame& operator=(const RunningGame&) = delete;
    bool started() const { return pid_ > 0; }

private:
    int pid_ = -1;
};

// A batch's moved.json with these {from, to} entries, written as plain JSON text.
void write_moved_json(const std::filesystem::path& batch,
                      const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& entries);

}  // namespace zorvane::test
