/*
 * Moves the player's entries out of a source folder into a batch folder under the app's Your files
 * folder, named by the current UTC second, and keeps that batch's kept.json journal in step with
 * each move. keep_own_files makes the batch folder on its first call. It then records the item as
 * moving and writes the journal before the move, and clears the flag and writes again after it, so
 * an entry is always in the journal before anything leaves its place. clear_keep_leftovers later
 * reads those journals and removes the working copies that interrupted moves left behind. The rest
 * turns kept items and paths into text for messages and builds folder names from a 1601-based tick
 * count.
 */
#include "modfiles/your_files.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "common/file_helpers.hpp"
#include "common/file_utils.hpp"
#include "common/json.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"
#include "modfiles/walks.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

constexpr std::string_view keep_folder_message = "Couldn't make the folder for your files";
// The 100-nanosecond ticks between the 1601 and 1970 epochs; utc_folder_name and
// precise_system_time both shift by it.
constexpr std::uint64_t ticks_1601_to_1970 = 116'444'736'000'000'000;

// Text after the last '/', or the whole text when there is none: "a/b/c" gives "c", "c" gives "c",
// "a/" gives "".
std::string last_part(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::unexpected<AppError> keep_error(std::string message) {
    return std::unexpected(app_error("keep", std::move(message)));
}

// Creates kept_root first, because canonical needs an existing path. It refuses when kept_root
// lies inside the source folder, since kept files would then sit under the folder being cleared.
std::expected<platform::Path, AppError> make_batch_folder(const KeepJob& job) {
    if (auto made = platform::create_folders(job.kept_root); !made) {
        return std::unexpected(io_app_error("keep", keep_folder_message, made.error()));
    }
    // Canonical forms are compared so that links or relative parts can't hide the nesting; a path
    // whose canonical form fails is compared as given.
    auto resolved = [](const platform::Path& p) {
        auto c = platform::canonical(p);
        return c ? *c : p;
    };
    if (path_below(resolved(job.kept_root), resolved(job.source_folder))) {
        return std::unexpected(
            app_error("keep_inside", "The folder for your files (" + os_text_lossy(job.kept_root) +
                                         ") is inside the folder they come from, so nothing was moved."));
    }
    // Read once: every try below names the same second.
    const std::string stamp = utc_folder_name(precise_system_time());
    // Tries the bare stamp, then "stamp (2)" up to "stamp (999)". Only already_exists moves on to
    // the next name; any other error ends the search at once.
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? stamp : stamp + " (" + std::to_string(n) + ")";
        const platform::Path folder = job.kept_root / name;
        auto made = platform::create_folder(folder);
        if (made) return folder;
        if (made.error().kind != platform::IoKind::already_exists) {
            return std::unexpected(io_app_error("keep", keep_folder_message, made.error()));
        }
    }
    return keep_error("Couldn't make a new folder for your files.");
}

// An error without an errno code is never counted as held by another program.
bool held_by_another_program(const platform::IoError& error) {
    return error.code && (*error.code == EBUSY || *error.code == ETXTBSY);
}

std::string move_failure_message(const std::string& name, const platform::IoError& error) {
    const std::string start = "Couldn't move " + name + " out of the mod's folder into Your files";
    if (held_by_another_program(error)) {
        return start +
               ": another program has it open. Close that program (the game, an editor), then press again; "
               "nothing of yours was deleted.";
    }
    // The text for these kinds follows a colon as a sentence of its own; other kinds' text goes in
    // parentheses.
    if (error.kind == platform::IoKind::unsupported || error.kind == platform::IoKind::storage_full) {
        return start + ": " + error.text + " Nothing of yours was deleted.";
    }
    return start + " (" + error.text + "). Nothing of yours was deleted.";
}

// Strips every trailing full stop, then adds one, so "Failed..", "Failed." and "Failed" all give
// "Failed.".
std::string with_one_full_stop(std::string message) {
    while (!message.empty() && message.back() == '.') message.pop_back();
    return message + ".";
}

}  // namespace

KeepJob keep_job(const platform::Path& app_home, std::string_view label, const platform::Path& source_folder) {
    // Starts with no items, no batch folder and no top-level renames; kept_root is Your
    // files/label under app_home.
    return KeepJob{source_folder, your_files_path(app_home, label), {}, std::nullopt, {}};
}

platform::Path your_files_path(const platform::Path& app_home, std::string_view label) {
    return app_home / your_files_folder_name / std::string(label);
}

std::optional<platform::Path> your_files_folder(const platform::Path& app_home, std::string_view label) {
    const platform::Path folder = your_files_path(app_home, label);
    // Nullopt when the folder can't be listed, or when no entry's metadata can be read; an empty
    // folder counts as none.
    auto entries = platform::list_folder(folder);
    if (!entries) return std::nullopt;
    for (const auto& entry : *entries) {
        if (platform::symlink_metadata(entry.path)) return folder;
    }
    return std::nullopt;
}

std::expected<void, AppError> write_kept_list(const KeepJob& job) {
    // Without a batch folder no move has been tried yet, so there is nothing to write and it
    // succeeds.
    if (!job.batch_folder) return {};
    auto fail = [](const platform::IoError& error) {
        return std::unexpected(io_app_error("keep", "Couldn't write the list of your files", error));
    };
    auto text = kept_file_to_json(platform::Path(os_text_lossy(job.source_folder)), job.items);
    if (!text) return fail(platform::IoError::own(platform::IoKind::other, text.error()));
    auto written = platform::write_file_replacing(*job.batch_folder / journal_name, *text);
    if (!written) return fail(written.error());
    return {};
}

// Steps run in this order: batch folder, destination name, journal with the item moving, move,
// journal with the flag cleared. Each failure undoes what it can, so the journal keeps matching
// the disk.
std::expected<platform::Path, AppError> keep_own_files(KeepJob& job, const platform::Path& path, std::string_view why) {
    if (!job.batch_folder) {
        auto batch = make_batch_folder(job);
        if (!batch) return std::unexpected(batch.error());
        job.batch_folder = std::move(*batch);
    }
    const platform::Path batch = *job.batch_folder;

    platform::Path relative;
    // An entry outside the source folder is kept by its filename alone; the relative text, with
    // forward slashes, becomes the item's from.
    if (auto below = path_below(path, job.source_folder)) relative = std::move(*below);
    else relative = path.filename();
    const std::string from = with_forward_slashes(os_text_lossy(relative));

    // Names a kept entry must not take in the batch folder, since clearing leftovers treats them
    // as journal files.
    std::vector<platform::Path> journals = {batch / journal_name, batch / journal_part_name};
    auto parts = path_parts(relative);
    // An entry named like a sibling the journal is written through would be taken for one a write
    // cut short left behind, and removed.
    if (!parts.empty() && platform::is_sibling_of(parts.front(), journal_name))
        journals.push_back(batch / parts.front());
    // Only a top-level entry with children is renamed here; a lone top-level entry with such a
    // name is avoided by free_destination_name below. For example, "kept.json/a.txt" goes to a
    // free name and "kept.json/b.txt" follows it there through top_renames.
    if (parts.size() >= 2 && path_in_list(journals, batch / parts.front())) {
        // A top-level folder named like the journal: its entries go to one renamed folder.
        auto renamed = job.top_renames.find(parts.front());
        if (renamed == job.top_renames.end()) {
            const std::string free = free_destination_name(batch / parts.front(), journals).filename().native();
            renamed = job.top_renames.emplace(parts.front(), free).first;
        }
        relative = renamed->second;
        for (std::size_t i = 1; i < parts.size(); ++i) relative /= parts[i];
    }

    platform::Path destination = batch / relative;
    // The parent folders must exist before a free name can be chosen beside them.
    if (auto made = platform::create_folders(destination.parent_path()); !made) {
        return std::unexpected(io_app_error("keep", keep_folder_message, made.error()));
    }
    destination = free_destination_name(destination, journals);

    // The size is measured before the move, while the entry is still at path; moving stays true
    // until the move completes.
    job.items.push_back(Kept{from, os_text_lossy(destination), tree_size(path), std::string(why), true});
    // When the journal can't be written, the item is dropped and nothing is moved. Dropping it
    // keeps the in-memory list equal to the last journal that was written.
    if (auto written = write_kept_list(job); !written) {
        job.items.pop_back();
        if (job.items.empty()) {
            // Nothing of this job was moved, and the failed write left nothing: the batch folder goes
            // again when it holds nothing else.
            prune_empty_folders(batch, job.kept_root);
            // Reset so that the next call makes a fresh batch folder instead of using one that may
            // have been pruned.
            job.batch_folder.reset();
        }
        AppError error = app_error("keep", with_one_full_stop(written.error().message) +
                                               " Nothing was moved, and nothing of yours was deleted.");
        error.fix = "Check that the app's own folder (Your files in it) can be written, then press again.";
        return std::unexpected(std::move(error));
    }

    auto moved = safe_move(path, destination);
    if (moved) {
        job.items.back().moving = false;
        // The entry has already moved by this point; a failed second write is still reported, and
        // the journal on disk keeps the item marked moving.
        if (auto written = write_kept_list(job); !written) return std::unexpected(written.error());
        return destination;
    }

    // Empty folders made for the destination are pruned up to the batch folder. The item is kept
    // in the list only if something now exists at the destination, so the journal still leads to
    // that partial copy.
    prune_empty_folders(destination, batch);
    if (!platform::symlink_metadata(destination)) job.items.pop_back();
    (void)write_kept_list(job);
    return keep_error(move_failure_message(last_part(from), moved.error()));
}

// For each batch folder, clears the journal's part and stale sibling files, then looks at the
// items still marked moving.
void clear_keep_leftovers(const platform::Path& folder) {
    auto entries = platform::list_folder(folder);
    if (!entries) return;
    for (const auto& entry : *entries) {
        auto meta = platform::symlink_metadata(entry.path);
        if (!meta || !meta->is_folder()) continue;
        const platform::Path& batch = entry.path;
        (void)platform::remove_file(batch / journal_part_name);
        platform::remove_stale_siblings(batch / journal_name);

        std::vector<Kept> items;
        // An unreadable or malformed journal leaves items empty, so that batch only has its
        // journal siblings tidied.
        if (auto bytes = platform::read_file(batch / journal_name)) {
            if (auto doc = parse_json_bytes(*bytes); doc && doc->is_object() && doc->contains("kept")) {
                if (auto list = kept_list_from_value((*doc)["kept"])) items = std::move(*list);
            }
        }
        for (const auto& item : items) {
            const platform::Path to(item.to);
            // Goes on only when the destination is absent and lies inside the batch, reached
            // without links, so nothing outside the batch is ever removed.
            if (!item.moving || !lies_inside(to, batch) || !reached_without_links(to, batch) ||
                platform::symlink_metadata(to))
                continue;
            // A copy across drives that never reached its name: the source is still whole.
            const platform::Path working = safe_move_working_copy(to);
            // A working copy whose name is another item's destination belongs to that item and is
            // kept.
            const bool named_by_an_item = std::any_of(items.begin(), items.end(),
                                                      [&](const Kept& other) { return other.to == working.native(); });
            auto working_meta = platform::symlink_metadata(working);
            if (!named_by_an_item && working_meta && working_meta->is_file()) (void)platform::remove_file(working);
        }
    }
}

std::vector<std::string> kept_item_paths(const std::vector<Kept>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.from);
    return out;
}

std::vector<std::string> kept_item_labels(const std::vector<Kept>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.moving ? "part of " + item.from : item.from);
    return out;
}

std::string name_list_text(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(last_part(path));
    switch (names.size()) {
    case 0: return {};
    case 1: return names[0];
    case 2: return names[0] + " and " + names[1];
    case 3: return names[0] + ", " + names[1] + " and " + names[2];
    // Five paths give "a, b, c and 2 more"; only the first three names are ever shown.
    default: return names[0] + ", " + names[1] + ", " + names[2] + " and " + std::to_string(names.size() - 3) + " more";
    }
}

std::string kept_display_names(const std::vector<std::string>& paths) {
    std::vector<std::string> shown;
    // Compares every pair of names, so "x/Mod.txt" and "y/mod.txt" are both shown in full while
    // "z/c" shows as "c"; more than three paths never get a "more" form.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string name = last_part(paths[i]);
        bool shared = false;
        for (std::size_t j = 0; j < paths.size() && !shared; ++j) {
            shared = j != i && text::ascii_lower(last_part(paths[j])) == text::ascii_lower(name);
        }
        shown.push_back(shared ? paths[i] : name);
    }
    if (shown.empty()) return {};
    std::string text = shown[0];
    for (std::size_t i = 1; i + 1 < shown.size(); ++i) text += ", " + shown[i];
    if (shown.size() > 1) text += " and " + shown.back();
    return text;
}

std::string utc_folder_name(std::uint64_t time) {
    // Times before 1970 clamp to 0, that is "1970-01-01 00.00.00 UTC"; integer division drops the
    // fraction of a second.
    const std::int64_t seconds =
        time < ticks_1601_to_1970 ? 0 : static_cast<std::int64_t>((time - ticks_1601_to_1970) / 10'000'000);
    const auto day = std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    const std::chrono::year_month_day date(day);
    // Seconds since that day's midnight: 73000 gives 20 hours, 16 minutes and 40 seconds, written
    // "20.16.40".
    const std::int64_t of_day =
        seconds - std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch()).count();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d.%02d.%02d UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60), static_cast<int>(of_day % 60));
    return text;
}

std::uint64_t precise_system_time() {
    const auto since_1970 = platform::clock().now().time_since_epoch();
    // Nanoseconds since 1970 divided by 100 give ticks. A time earlier than 1601 gives 0 instead
    // of wrapping round as an unsigned value.
    const std::int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count() / 100;
    if (ticks < -static_cast<std::int64_t>(ticks_1601_to_1970)) return 0;
    return static_cast<std::uint64_t>(ticks + static_cast<std::int64_t>(ticks_1601_to_1970));
}

}  // namespace zorvane
