/*
 * Provides the folder walks, name tests, deletes, content checks and orderings used when checking
 * and placing mod files. The walks read each entry through symlink_metadata, so links are never
 * followed: collect_files leaves them out, while collect_files_and_links reports them. The
 * ordering helpers sort indexes into a Record's files, or batch folder paths, with stable
 * algorithms, so ties keep their incoming order. PathComponents hands out a path's parts one by
 * one as text, keeping a read position between calls.
 */
#include "modfiles/walks.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "common/file_utils.hpp"
#include "common/json_stream.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"
#include "modfiles/release_check.hpp"

namespace zorvane {

namespace {

// These are compared against file names lowercased in ASCII, so the entries must stay lowercase.
constexpr std::array<std::string_view, 4> dev_menu_names = {"vesk_dev_menu.gsc", "vesk_vq_devmenu.gsc",
                                                            "vesk_morvil_coop_bot.gsc", "vesk_vq_powerup_drive.gsc"};

// A decimal number with an optional leading '+', nothing else; none when it isn't one or overflows.
template <class T>
std::optional<T> plain_number(std::string_view text) {
    // Examples: "+12" gives 12. "-3", "1.5", "" and a lone "+" give none, and so does a value
    // beyond T's range, which makes from_chars report an error.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    T value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

void collect_files(const platform::Path& folder, std::vector<platform::Path>& out) {
    auto entries = platform::list_folder(folder);
    // A folder that cannot be listed adds nothing and reports no error.
    if (!entries) return;
    for (const auto& entry : *entries) {
        auto meta = platform::symlink_metadata(entry.path);
        // Entries whose metadata can't be read are skipped, along with links.
        if (!meta || meta->is_link()) continue;
        if (meta->is_folder()) collect_files(entry.path, out);
        else if (meta->is_file()) out.push_back(entry.path);
    }
}

void collect_files_and_links(const platform::Path& folder, std::vector<WalkEntry>& out) {
    auto entries = platform::list_folder(folder);
    if (!entries) return;
    // Sorting by name makes the result's order repeat from run to run, unlike collect_files, which
    // keeps the system's order.
    std::sort(entries->begin(), entries->end(),
              [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
    for (const auto& entry : *entries) {
        auto meta = platform::symlink_metadata(entry.path);
        if (!meta) continue;
        // Anything that is neither a link nor a folder is reported as a non-link entry, whether or
        // not it is a regular file.
        if (meta->is_link()) out.push_back({entry.path, true});
        else if (meta->is_folder()) collect_files_and_links(entry.path, out);
        else out.push_back({entry.path, false});
    }
}

bool is_dev_menu_script(const platform::Path& path) {
    const std::string name = path.filename().native();
    // A name that isn't valid UTF-8 never matches.
    if (name.empty() || !text::valid_utf8(name)) return false;
    const std::string lower = text::ascii_lower(name);
    return std::find(dev_menu_names.begin(), dev_menu_names.end(), lower) != dev_menu_names.end();
}

std::vector<platform::Path> dev_menu_scripts(const platform::Path& folder) {
    std::vector<platform::Path> files;
    collect_files(folder, files);
    std::erase_if(files, [](const platform::Path& p) { return !is_dev_menu_script(p); });
    return files;
}

PathComponents::PathComponents(const platform::Path& path) : parts_(path_parts(path)) {}

std::optional<std::string> PathComponents::next_text() {
    // at_ moves on one part per call, so once the last part is handed out every further call gives
    // none.
    if (at_ >= parts_.size()) return std::nullopt;
    const std::string& part = parts_[at_++];
    // The root component "/" is handed out as "\"; every other part goes through os_text_lossy.
    if (part == "/") return std::string("\\");
    return os_text_lossy(std::string_view(part));
}

std::optional<std::string> next_component_text(PathComponents& components) { return components.next_text(); }

std::optional<std::string> next_component_key(PathComponents& components) {
    auto text = components.next_text();
    if (!text) return std::nullopt;
    return text::ascii_lower(*text);
}

platform::IoResult<void> remove_file_force(const platform::Path& path) {
    auto removed = platform::remove_file(path);
    // Only a permission refusal gets a second try; success and every other error are answered as
    // they are.
    if (removed || removed.error().kind != platform::IoKind::permission_denied) return removed;
    auto meta = platform::metadata(path);
    if (!meta) return std::unexpected(meta.error());
    constexpr std::uint32_t owner_write = 0200;
    // When the owner write bit is already set, read-only was not the cause, and the first error is
    // answered.
    if (meta->mode & owner_write) return removed;
    // Example: mode 0444 becomes 0644 before the second delete.
    if (auto made = platform::set_permissions(path, meta->mode | owner_write); !made) return made;
    return platform::remove_file(path);
}

bool file_matches(const platform::Path& path, std::uint64_t size, std::string_view sha256) {
    auto meta = platform::metadata(path);
    // Size is compared before hashing, so a file of the wrong size is refused without being read.
    if (!meta || meta->is_folder() || meta->size != size) return false;
    auto digest = file_sha256_progress(path, [](std::uint64_t) {});
    return digest && *digest == sha256;
}

void order_by_file_size(std::vector<std::size_t>& indexes, const Record& record) {
    // The sort is stable, so files of equal size keep their given order.
    std::stable_sort(indexes.begin(), indexes.end(),
                     [&](std::size_t a, std::size_t b) { return record.files[a].size < record.files[b].size; });
}

void order_mod_json_last(std::vector<std::size_t>& indexes, const Record& record) {
    auto is_root_mod_json = [&](std::size_t i) {
        auto relative = release_install_path(record.slot, record.files[i].path);
        // Only a mod.json directly in the mod folder counts, so "sub/mod.json" keeps its place. An
        // index whose path is refused is treated as not being mod.json.
        return relative && path_parts(*relative) == std::vector<std::string>{"mod.json"};
    };
    // The stable partition keeps the order of all other indexes and moves the root mod.json, if
    // any, to the end.
    std::stable_partition(indexes.begin(), indexes.end(), [&](std::size_t i) { return !is_root_mod_json(i); });
}

std::pair<std::uint64_t, std::uint32_t> batch_folder_key(std::string_view name) {
    // Example: "1500 (3)" gives (1500, 3) and "1500" gives (1500, 1). "old" gives (0, 1), and
    // "1500 (x)" gives (1500, 1).
    const auto open = name.find(" (");
    const std::uint64_t seconds = plain_number<std::uint64_t>(name.substr(0, open)).value_or(0);
    if (open == std::string_view::npos) return {seconds, 1};
    std::string_view rest = name.substr(open + 2);
    while (rest.ends_with(')')) rest.remove_suffix(1);
    return {seconds, plain_number<std::uint32_t>(rest).value_or(1)};
}

void order_batch_folders_newest_first(std::vector<platform::Path>& folders) {
    std::stable_sort(folders.begin(), folders.end(), [](const platform::Path& a, const platform::Path& b) {
        // Pairs compare seconds first, then the number. So "1500 (2)" comes before "1500", which
        // comes before "1400".
        return batch_folder_key(a.filename().native()) > batch_folder_key(b.filename().native());
    });
}

void keep_online_mode_only(std::vector<std::string>& modes) {
    // Matching is exact and case-sensitive, so "Online" is dropped.
    std::erase_if(modes, [](const std::string& mode) { return mode != "online"; });
}

}  // namespace zorvane
