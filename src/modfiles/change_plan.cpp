/*
 * Sorts the entries of a mod folder against a release and an installed index, and turns that
 * sorting into lists of what an install or a remove would move into Your files.
 * sort_out_mod_folder walks the folder, drops dev menu scripts, log files and hidden new copies of
 * known files, and splits the rest into entries at a release file's place and others. plan_changes
 * builds on it, judging matched files by their recorded state, then size, then SHA-256.
 * user_files_in_mod_folder and remove_keep_list walk the folder themselves and judge each entry by
 * known keys or the index alone.
 */
#include "modfiles/change_plan.hpp"

#include <algorithm>
#include <map>

#include "common/file_utils.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"
#include "modfiles/release_check.hpp"

namespace zorvane {

namespace {

// A pending copy is named "." + the original name + this ending, beside the original.
constexpr std::string_view new_copy_ending = ".zorvane-new";

bool is_dev_script(const std::vector<platform::Path>& scripts, const platform::Path& path) {
    return std::any_of(scripts.begin(), scripts.end(), [&](const platform::Path& s) { return paths_equal(s, path); });
}

// Stable and by path alone: entries with the same path keep the order they were added in, whatever
// their reasons.
void sort_by_text(std::vector<PlanEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PlanEntry& a, const PlanEntry& b) { return a.path < b.path; });
}

}  // namespace

std::string display_text(const platform::Path& mod_folder, const platform::Path& path) {
    auto relative = path_below(path, mod_folder);
    if (!relative) return {};
    return with_forward_slashes(os_text_lossy(*relative));
}

bool is_log_file_name(const platform::Path& path) {
    const std::string raw = path.filename().native();
    if (raw.empty()) return false;
    const std::string name = text::ascii_lower(os_text_lossy(std::string_view(raw)));
    if (name.ends_with(".log")) return true;
    // The last ".log." wins: "Console.LOG.12" lowers to "console.log.12", the match is at 7, and
    // the rest "12" is all digits, so true; "a.log." leaves nothing and "a.log.1b" leaves a
    // letter, so both are false.
    const auto at = name.rfind(".log.");
    if (at == std::string::npos) return false;
    const std::string_view digits = std::string_view(name).substr(at + 5);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_pending_new_copy(const platform::Path& mod_folder, const platform::Path& path,
                         const std::function<bool(std::string_view)>& test) {
    const std::string name = path.filename().native();
    // At least 14 characters: the dot, one character of the original name and the 12 of the
    // ending, so the original is never empty.
    if (name.size() < 2 + new_copy_ending.size() || !name.starts_with('.') || !name.ends_with(new_copy_ending)) {
        return false;
    }
    // Example: ".a.txt.zorvane-new" has 18 characters; substr(1, 18 - 1 - 12) gives "a.txt".
    const std::string original = name.substr(1, name.size() - 1 - new_copy_ending.size());
    // The key is the original's place, not the copy's, so test decides whether the file it stands
    // for is known; a place outside the mod folder never counts.
    auto relative = path_below(path.parent_path() / original, mod_folder);
    if (!relative) return false;
    return test(path_key(*relative));
}

bool release_has_file(const Record& release, std::string_view key) {
    return std::any_of(release.files.begin(), release.files.end(), [&](const FileEntry& file) {
        // A file whose install path can't be formed never matches.
        auto relative = release_install_path(release.slot, file.path);
        return relative && path_key(*relative) == key;
    });
}

bool known_file_key(const Record& release, const InstalledIndex* index, std::string_view key) {
    if (release_has_file(release, key)) return true;
    // A null index leaves the release alone to decide.
    return index != nullptr && index_has_key(*index, key);
}

SortedOut sort_out_mod_folder(const platform::Path& mod_folder, const Record& release, const InstalledIndex* index) {
    // Maps each release file's key to its index and its spelling as the release gives it; two
    // files with one key leave only the later one.
    std::map<std::string, std::pair<std::size_t, std::string>, std::less<>> places;
    for (std::size_t i = 0; i < release.files.size(); ++i) {
        auto relative = release_install_path(release.slot, release.files[i].path);
        if (!relative) continue;
        places[path_key(*relative)] = {i, with_forward_slashes(os_text_lossy(*relative))};
    }
    const auto scripts = dev_menu_scripts(mod_folder);
    std::vector<WalkEntry> walked;
    collect_files_and_links(mod_folder, walked);
    auto known = [&](std::string_view key) { return known_file_key(release, index, key); };
    // Dev menu scripts, log files and hidden new copies of known files are left out before
    // sorting; a link is never taken for a new copy.
    std::erase_if(walked, [&](const WalkEntry& entry) {
        return is_dev_script(scripts, entry.path) || is_log_file_name(entry.path) ||
               (!entry.link && is_pending_new_copy(mod_folder, entry.path, known));
    });

    // Display texts are made once, in walk order, so the case check below can search all of them.
    std::vector<std::string> texts;
    texts.reserve(walked.size());
    for (const auto& entry : walked) texts.push_back(display_text(mod_folder, entry.path));

    SortedOut out;
    for (std::size_t w = 0; w < walked.size(); ++w) {
        // An entry whose key names no release place goes to others.
        auto place = places.find(path_key_in(mod_folder, walked[w].path));
        if (place == places.end()) {
            out.others.push_back(walked[w]);
            continue;
        }
        // Of names that differ only in case, the one spelled as the release spells it is the match.
        const std::string& wanted = place->second.second;
        // Example: the release has Data/a.txt and the folder holds both data/a.txt and Data/a.txt;
        // both keys match, data/a.txt goes to others and Data/a.txt is matched. With data/a.txt
        // alone, it is matched.
        if (texts[w] != wanted && std::find(texts.begin(), texts.end(), wanted) != texts.end()) {
            out.others.push_back(walked[w]);
        } else {
            out.matched.emplace_back(walked[w], place->second.first);
        }
    }
    // Others are ordered by path parts; matched entries stay in walk order.
    std::stable_sort(out.others.begin(), out.others.end(),
                     [](const WalkEntry& a, const WalkEntry& b) { return path_parts(a.path) < path_parts(b.path); });
    return out;
}

ChangePlan plan_changes(const platform::Path& mod_folder, const Record& release, const InstalledIndex& index,
                        bool hash_all) {
    ChangePlan plan;
    // A missing mod folder gives an empty plan that stays exact.
    if (!platform::is_folder(mod_folder)) return plan;
    // Quick mode: with no hashing asked for and an index with no owned or unowned entries, a file
    // of the right size is taken for the release's without reading it.
    const bool quick = !hash_all && index.owned.empty() && index.unowned.empty();
    const auto keys = index_keys(index);
    // A key the index holds is a file the app put there that has since changed; any other key is
    // just in the release's way.
    auto reason_for = [&](std::string_view key) {
        return std::string(keys.contains(key) ? reason_changed : reason_release_place);
    };
    const std::string not_part = "not part of " + release.name + " " + release.version;

    const SortedOut sorted = sort_out_mod_folder(mod_folder, release, &index);
    for (const auto& entry : sorted.others) {
        // Links are always listed; other entries only when unchanged_since_recorded doesn't vouch
        // for them.
        if (entry.link || !unchanged_since_recorded(index, mod_folder, entry.path, false)) {
            plan.entries.push_back({display_text(mod_folder, entry.path), not_part});
        }
    }
    for (const auto& [entry, i] : sorted.matched) {
        const std::string text = display_text(mod_folder, entry.path);
        const std::string key = path_key_in(mod_folder, entry.path);
        if (entry.link) {
            plan.entries.push_back({text, reason_for(key)});
            continue;
        }
        // A file the index vouches for is skipped before any metadata read or hashing.
        if (unchanged_since_recorded(index, mod_folder, entry.path, true)) continue;
        const FileEntry& file = release.files[i];
        // Only a regular file can be the release's; a pipe or device is never opened.
        auto meta = platform::metadata(entry.path);
        if (meta && meta->is_file() && meta->size == file.size) {
            if (quick) {
                // Taking the size as proof makes the plan inexact, and the file is left out.
                plan.exact = false;
                continue;
            }
            auto digest = file_sha256_progress(entry.path, [](std::uint64_t) {});
            // A hash failure or mismatch falls through to list the file.
            if (digest && *digest == file.sha256) continue;
        }
        plan.entries.push_back({text, reason_for(key)});
    }
    for (const auto& file : release.files) {
        auto relative = release_install_path(release.slot, file.path);
        if (!relative) continue;
        // symlink_metadata doesn't follow links, so only a real folder standing at a release
        // file's place is listed here, under the release's spelling.
        auto meta = platform::symlink_metadata(mod_folder / *relative);
        if (meta && meta->is_folder()) {
            plan.entries.push_back({with_forward_slashes(os_text_lossy(*relative)), reason_for(path_key(*relative))});
        }
    }
    sort_by_text(plan.entries);
    // unique drops an entry only when both path and reason equal the entry just before it.
    auto repeated = std::unique(plan.entries.begin(), plan.entries.end());
    plan.entries.erase(repeated, plan.entries.end());
    return plan;
}

std::vector<std::string> plan_kept_paths(const std::vector<PlanEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) {
        // Only the two reasons tied to release places count; entries not part of the release stay
        // out.
        if (entry.reason == reason_changed || entry.reason == reason_release_place) out.push_back(entry.path);
    }
    return out;
}

std::optional<std::vector<std::string>> user_files_in_mod_folder(const platform::Path& app_home,
                                                                 std::string_view mod_id,
                                                                 const platform::Path& mod_folder,
                                                                 const std::vector<Record>& releases) {
    std::vector<std::string> listed;
    // No folder gives an empty list, not nullopt: there is nothing to tell apart.
    if (!platform::is_folder(mod_folder)) return listed;
    const InstalledIndex index = build_installed_index(app_home, mod_id, mod_folder);
    // With no owned or expected entries and no releases, nothing tells the app's files from the
    // player's.
    if (index.owned.empty() && index.expected.empty() && releases.empty()) return std::nullopt;
    // Known keys are the index's plus every install place of every given release.
    auto known = index_keys(index);
    for (const auto& release : releases) {
        for (const auto& relative : release_install_paths(release)) known.insert(path_key(relative));
    }
    auto is_known = [&](std::string_view key) { return known.contains(key); };
    const auto scripts = dev_menu_scripts(mod_folder);
    std::vector<WalkEntry> walked;
    collect_files_and_links(mod_folder, walked);
    for (const auto& entry : walked) {
        if (is_dev_script(scripts, entry.path) || is_log_file_name(entry.path)) continue;
        // Links are always listed; a file only when neither it nor, for a new copy, its original
        // is known.
        if (!entry.link) {
            if (is_pending_new_copy(mod_folder, entry.path, is_known)) continue;
            if (is_known(path_key_in(mod_folder, entry.path))) continue;
        }
        listed.push_back(display_text(mod_folder, entry.path));
    }
    // Sorted as plain text, so in byte order upper-case letters come before lower-case ones.
    std::stable_sort(listed.begin(), listed.end());
    return listed;
}

RemoveKeepList remove_keep_list(const platform::Path& mod_folder, const InstalledIndex& index, bool hash_all) {
    RemoveKeepList list;
    const bool quick = !hash_all && index.owned.empty() && index.unowned.empty();
    auto in_index = [&](std::string_view key) { return index_has_key(index, key); };
    std::vector<WalkEntry> walked;
    collect_files_and_links(mod_folder, walked);
    for (const auto& entry : walked) {
        if (!entry.link) {
            // A new copy's original is judged by the index alone, since no release is given here.
            if (is_pending_new_copy(mod_folder, entry.path, in_index)) continue;
            if (quick) {
                // In quick mode a regular file whose key has an expected entry of the same size is
                // taken for the app's, making the list inexact; with expected sizes 100 and 250, a
                // 250-byte file is left out.
                auto meta = platform::symlink_metadata(entry.path);
                auto expected = index.expected.find(path_key_in(mod_folder, entry.path));
                if (meta && meta->is_file() && expected != index.expected.end() &&
                    std::any_of(expected->second.begin(), expected->second.end(),
                                [&](const auto& e) { return e.first == meta->size; })) {
                    list.exact = false;
                    continue;
                }
            }
            if (unchanged_since_recorded(index, mod_folder, entry.path, true)) continue;
        }
        // Links, and files not vouched for, are all listed with the removed reason.
        list.entries.push_back({display_text(mod_folder, entry.path), std::string(reason_removed)});
    }
    sort_by_text(list.entries);
    return list;
}

}  // namespace zorvane
