#pragma once
// The quick commands. Each answers a value or a plain error text for the player; all run on the
// main thread and answer at once, but for open_plutonium, which waits to see Wine run Plutonium's
// launcher and so runs as a job (the command table says where each runs).
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/operations.hpp"
#include "shell/shell.hpp"

namespace zorvane::shell {

using SyncAnswer = std::expected<Json, std::string>;

SyncAnswer open_folder_command(const Operations& ops, const OptionalText& mod_id);
SyncAnswer open_your_files_command(const Operations& ops, const OptionalText& mod_id);
SyncAnswer show_app_folder_command(const Operations& ops);
SyncAnswer show_file_command(const Operations& ops, Shell& shell, const std::string& path);
// On a job's thread: the shell puts the folder on the clipboard from the main thread.
SyncAnswer open_plutonium_command(const Operations& ops, Shell& shell);
SyncAnswer window_note_command(const std::string& what, const std::vector<std::string>& ids);
SyncAnswer window_text_command(const std::string& id, const std::string& text);
SyncAnswer window_tour_command();

// 1 to 32 ASCII letters, digits, '-' or '_'.
bool is_window_id(const std::string& id);

}  // namespace zorvane::shell
