#pragma once
// Shows a file selected in the desktop's file manager without waiting for the file manager: the
// window's main loop must never stand still for it.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace zorvane::window {

struct ShowFileHooks {
    // Opens the folder holding the file when no file manager takes the request; given the folder's
    // file:// address. Empty: the desktop's default handler, without waiting for it.
    std::function<void(const std::string& folder_uri)> open_folder;
    // Told once the request has been taken, or the folder handed on instead (tests).
    std::function<void()> finished;
};

// Asks the session bus's file manager (org.freedesktop.FileManager1 ShowItems) to show the file;
// when that call fails, opens the folder that holds it. Any thread: the work runs on the default
// main context and this returns at once. Answers an error only when the path cannot be made into
// an address (a relative path), before anything is started.
std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file, ShowFileHooks hooks = {});

}  // namespace zorvane::window
