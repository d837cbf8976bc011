#pragma once
// Builders of the folders the program works on: a Plutonium folder and an app folder.
#include <filesystem>

namespace zorvane::test {

// A Plutonium folder with its launcher (bin/plutonium-launcher-win32.exe) and storage/t6.
void make_plutonium_folder(const std::filesystem::path& root);

}  // namespace zorvane::test

#include <optional>
#include <string>
#include <string_view>

namespace zorvane::test {

// What stands at bin/plutonium-launcher-win32.exe of a fake Plutonium folder.
enum class FakeLauncher {
    script_with_mark,  // an executable script that carries Plutonium's mark
    missing,
    folder,
    garbage,  // bytes that are no program and carry no mark
    no_mark,  // a Windows-looking file without the mark
};

// What stands at config.json of a fake Plutonium folder.
enum class FakeConfig {
    none,
    signed_in,    // a token and, when a game folder is given, its t6Path
    blank_token,  // a token of spaces only
    not_object,   // an empty JSON array
    cut_short,    // JSON that ends in the middle
};

// A Plutonium folder with storage/t6, the launcher as asked and the settings file as asked.
void make_fake_plutonium(const std::filesystem::path& root, FakeLauncher launcher,
                         FakeConfig config = FakeConfig::signed_in,
                         const std::optional<std::filesystem::path>& game_folder = std::nullopt);
// The text of a signed-in config.json: "token", then "t6Path" when given, then the extra members
// (a text such as "\"launchArgs\":{...}") in the given order.
std::string fake_config_text(const std::optional<std::filesystem::path>& game_folder, std::string_view extra = {});

// A Black Ops II folder: zone/all/zm_transit.ff.
void make_fake_game_folder(const std::filesystem::path& root);

// A Wine prefix as Wine makes one: drive_c with the user's folder, and dosdevices with the links
// c: -> ../drive_c and z: -> /. Answers where Plutonium goes in it,
// drive_c/users/<user>/AppData/Local/Plutonium (not made).
std::filesystem::path make_fake_wine_prefix(const std::filesystem::path& prefix, const std::string& user = "you");
// How a program in such a prefix names a folder here through its z: drive ("Z:\tmp\x\BO2"), with
// `slash` between the names.
std::string z_drive_form(const std::filesystem::path& folder, char slash = '\\');

// An executable `wine` in `folder` that writes to `record` its process id ("pid=..."), its working
// folder ("cwd=..."), each argument ("arg=...") and its environment ("env=NAME=value"), one per
// line, then runs the shell lines of `ending` (such as "exit 1\n") and ends.
void write_fake_wine(const std::filesystem::path& folder, const std::filesystem::path& record,
                     std::string_view ending = {});
// Waits (for real, at most a minute) until the fake wine that writes `record` has ended, whether or
// not its parent has collected it; false when it didn't.
bool wait_for_fake_wine_end(const std::filesystem::path& record);

// An executable copy of a real program under another name (e.g. sleep named like the game).
void copy_program(const std::filesystem::path& program, const std::filesystem::path& copy);

}  // namespace zorvane::test
