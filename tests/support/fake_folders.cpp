/*
 * Builds the folders and programs the tests run against. These are Plutonium folders whose
 * launcher and config.json take a chosen form, a game folder holding one zone file, a Wine prefix
 * with its c: and z: links, a shell script named wine that records how it was started, and
 * executable copies of programs. make_executable gives the owner all rights and gives group and
 * others read and execute. A test that starts the fake wine passes the same record path to
 * wait_for_fake_wine_end to learn when the script has ended.
 */
#include "fake_folders.hpp"

#include <chrono>
#include <thread>

#include "platform/process.hpp"
#include "temp_dir.hpp"

namespace zorvane::test {

void make_plutonium_folder(const std::filesystem::path& root) {
    write_text(root / "bin" / "plutonium-launcher-win32.exe", "MZ");
    make_folders(root / "storage" / "t6");
}

}  // namespace zorvane::test

namespace zorvane::test {

namespace {

void make_executable(const std::filesystem::path& path) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
}

}  // namespace

void make_fake_plutonium(const std::filesystem::path& root, FakeLauncher launcher, FakeConfig config,
                         const std::optional<std::filesystem::path>& game_folder) {
    // storage/t6 is made for every launcher kind, so the cases differ only at the launcher path.
    make_folders(root / "storage" / "t6");
    const auto exe = root / "bin" / "plutonium-launcher-win32.exe";
    switch (launcher) {
    case FakeLauncher::script_with_mark:
        write_text(exe, "#!/bin/sh\n# https://plutonium.pw/ launcher stand-in\nexit 0\n");
        make_executable(exe);
        break;
    // Only bin is made, so the launcher is absent but its folder exists.
    case FakeLauncher::missing: make_folders(root / "bin"); break;
    case FakeLauncher::folder: make_folders(exe); break;
    // The length is given because the bytes include a zero, where a std::string built from the
    // bare literal would stop.
    case FakeLauncher::garbage: write_text(exe, std::string("\x7f\x01\xfe\x00\x13garbage\xff", 13)); break;
    case FakeLauncher::no_mark: write_text(exe, "MZ\x90 This program cannot be run in DOS mode. plutonium-pw"); break;
    }
    switch (config) {
    case FakeConfig::none: break;
    case FakeConfig::signed_in: write_text(root / "config.json", fake_config_text(game_folder)); break;
    case FakeConfig::blank_token: write_text(root / "config.json", "{\"token\":\"   \"}"); break;
    case FakeConfig::not_object: write_text(root / "config.json", "[]"); break;
    case FakeConfig::cut_short: write_text(root / "config.json", "{\"token\":\"abc\",\"t6Pa"); break;
    }
}

std::string fake_config_text(const std::optional<std::filesystem::path>& game_folder, std::string_view extra) {
    std::string text = "{\"token\":\"tok-123\"";
    // For game folder /g and extra "a":1, the text is {"token":"tok-123","t6Path":"/g","a":1}.
    if (game_folder) text += ",\"t6Path\":\"" + game_folder->string() + "\"";
    if (!extra.empty()) text += "," + std::string(extra);
    return text + "}";
}

void make_fake_game_folder(const std::filesystem::path& root) {
    write_text(root / "zone" / "all" / "zm_transit.ff", "zone");
}

void write_fake_wine(const std::filesystem::path& folder, const std::filesystem::path& record,
                     std::string_view ending) {
    const auto wine = folder / "wine";
    const std::string out = record.string();
    // The record is written to a .part file and then moved into place, so a reader never finds it
    // half written. ending runs only after the move.
    write_text(wine,
               "#!/bin/sh\n"
               "{\n"
               "  echo \"pid=$$\"\n"
               "  echo \"cwd=$(pwd)\"\n"
               "  for a in \"$@\"; do echo \"arg=$a\"; done\n"
               "  env | sed 's/^/env=/'\n"
               "} > '" +
                   out +
                   ".part'\n"
                   "mv '" +
                   out + ".part' '" + out + "'\n" + std::string(ending));
    make_executable(wine);
}

bool wait_for_fake_wine_end(const std::filesystem::path& record) {
    // 6000 tries 10 ms apart give the one-minute limit. The pid after pid= is checked until
    // process_is_running says it has ended.
    for (int i = 0; i < 6000; ++i) {
        if (std::filesystem::exists(record)) {
            const std::string text = read_text(record);
            const auto at = text.find("pid=");
            if (at != std::string::npos && !platform::process_is_running(std::stoul(text.substr(at + 4)))) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void copy_program(const std::filesystem::path& program, const std::filesystem::path& copy) {
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    make_executable(copy);
}

std::filesystem::path make_fake_wine_prefix(const std::filesystem::path& prefix, const std::string& user) {
    const auto users = prefix / "drive_c" / "users" / user;
    make_folders(users);
    make_folders(prefix / "dosdevices");
    // The c: link is relative, so it resolves to this prefix's own drive_c wherever the prefix
    // lies.
    std::filesystem::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    std::filesystem::create_directory_symlink("/", prefix / "dosdevices" / "z:");
    return users / "AppData" / "Local" / "Plutonium";
}

std::string z_drive_form(const std::filesystem::path& folder, char slash) {
    std::string text = "Z:";
    // weakly_canonical resolves links and dot names, and relative_path drops the root. So
    // /tmp/x/BO2 gives Z:\tmp\x\BO2, and an empty last name from a trailing slash is skipped.
    for (const auto& name : std::filesystem::weakly_canonical(folder).relative_path()) {
        if (!name.empty()) text += slash + name.string();
    }
    return text;
}

}  // namespace zorvane::test
