/*
 * Reads, checks and saves the player's chosen game folder as a small JSON file in the app folder,
 * and carries an older app folder's files into a new one. Reading is lenient and answers nothing
 * on any fault. Saving refuses a path that isn't full, overlaps the app folder or lacks the
 * launcher, and only then writes the whole file through the record writer. The take-over moves the
 * listed files, and the entries of the listed folders, one at a time. It skips anything whose
 * target already exists and ignores every failure.
 */
#include "common/folder_choice.hpp"

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "common/context.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "common/text.hpp"

namespace zorvane {

namespace {

// Single files taken over by name. A folder standing at one of these names is left where it is.
constexpr std::array<std::string_view, 3> migrated_files = {"launch-args.json", "log.txt", "log.old.txt"};
// Folders whose entries move one by one into a folder of the same name in the new place, so
// entries already there stay beside the moved ones.
constexpr std::array<std::string_view, 2> merged_folders = {"set-aside", "downloads"};

// What plutonium-folder.json holds. It is read leniently (any object with a "path" text), so only its
// writing goes through the record.
struct SavedChoice {
    std::string path;

    static constexpr std::string_view record_name = "SavedChoice";
    static constexpr auto fields() { return std::tuple{rec::required("path", &SavedChoice::path)}; }
};

}  // namespace

Path plutonium_choice_path(const Path& app_home) { return app_home / "plutonium-folder.json"; }

std::optional<Path> saved_plutonium_folder(const Path& app_home) {
    // A missing or unreadable file and malformed JSON all read as no choice, never as an error.
    auto bytes = platform::read_file(plutonium_choice_path(app_home));
    if (!bytes) return std::nullopt;
    auto value = parse_json_bytes(std::string_view(*bytes));
    if (!value || !value->is_object()) return std::nullopt;
    auto it = value->find("path");
    if (it == value->end() || !it->is_string()) return std::nullopt;
    const auto& text = it->get_ref<const std::string&>();
    // A path holding a NUL can't name a folder: the system would read only the text before it.
    if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    return Path(text);
}

std::expected<void, AppError> set_plutonium_folder(const Path& app_home, const std::optional<Path>& folder) {
    Path file = plutonium_choice_path(app_home);
    // Forgetting deletes the file and ignores a failure to delete, so forgetting when nothing was
    // saved still succeeds.
    if (!folder) {
        (void)platform::remove_file(file);
        return {};
    }
    const std::string& text = folder->native();
    // The checks run in this order, so a relative path is refused before its overlap or contents
    // are looked at. Each refusal carries a code, a message and advice.
    if (!is_full_path(*folder)) {
        return std::unexpected(app_refusal(
            "not_full_path", text::shown_text(text) + " isn't a full path, so the app can't tell which folder it is.",
            "Give the folder's full path, starting with / (like "
            "/home/you/.wine/drive_c/users/you/AppData/Local/Plutonium)."));
    }
    if (paths_overlap(*folder, app_home)) {
        return std::unexpected(app_refusal(
            "app_folder", text + " is the app's own folder (or inside it, or around it), not your Plutonium.",
            "Choose the Plutonium folder you play from."));
    }
    if (!has_plutonium_launcher(*folder)) {
        return std::unexpected(app_refusal(
            "not_plutonium",
            text + " doesn't look like a Plutonium folder: Plutonium's launcher (bin/plutonium-launcher-win32.exe) "
                   "isn't in it.",
            "Choose the folder that holds Plutonium's bin and storage folders."));
    }
    // The app folder may not exist yet on a first save. A failure to create it is reported as a
    // write error.
    if (auto made = platform::create_folders(app_home); !made) return std::unexpected(choice_write_error(made.error()));

    // The pretty writer ends without a line break, so one is added when the text is saved below. A
    // writer error text becomes an IoError of kind other, so every failure reaches the caller as a
    // write error.
    auto written = rec::to_pretty(SavedChoice{text});
    if (!written) {
        return std::unexpected(choice_write_error(platform::IoError::own(platform::IoKind::other, written.error())));
    }
    // The only copy of the player's choice: replace it whole, never leave it half written.
    if (auto saved = platform::write_file_replacing(file, *written + "\n"); !saved) {
        return std::unexpected(choice_write_error(saved.error()));
    }
    return {};
}

void migrate_app_folder(const Path& old_folder, const Path& new_folder) {
    // A missing or unreadable old folder, or one that isn't a folder, means there is nothing to
    // take over.
    auto old_meta = platform::metadata(old_folder);
    if (!old_meta || !old_meta->is_folder()) return;

    for (std::string_view name : migrated_files) {
        Path from = old_folder / name;
        Path to = new_folder / name;
        auto meta = platform::metadata(from);
        if (!meta || meta->is_folder()) continue;
        // The existence test comes first, so the new folder is created only when a file is about
        // to move.
        if (platform::entry_exists(to)) continue;
        if (!platform::create_folders(new_folder)) continue;
        // Never replaces: what another copy moved in meanwhile stays.
        (void)platform::rename_no_replace(from, to);
    }

    for (std::string_view name : merged_folders) {
        Path from = old_folder / name;
        Path to = new_folder / name;
        // A folder that is missing or can't be listed is skipped whole.
        auto entries = platform::list_folder(from);
        if (!entries) continue;
        if (!platform::create_folders(to)) continue;
        for (const auto& entry : *entries) {
            Path target = to / entry.name;
            // An entry whose name is already taken in the new folder stays in the old one.
            if (platform::entry_exists(target)) continue;
            (void)platform::rename_no_replace(entry.path, target);
        }
        (void)platform::remove_folder(from);
    }
}

}  // namespace zorvane
