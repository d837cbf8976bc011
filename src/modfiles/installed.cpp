/*
 * Reads, writes and interprets the installed record kept at app_home/installed/<mod id>.json. Each
 * record is tied to one mod folder by its canonical text, and readers ignore a record tied to
 * another. write_unfinished_mark is written before placing and keeps an earlier owned record's
 * entries, write_seen_record after it with each release file as measured. build_installed_index
 * turns a matching record into lookup tables, add_release_files appends the release's hashes, and
 * unchanged_since_recorded uses both to tell the app's files from others, hashing only when a size
 * fits. installed_version prefers mod.json and falls back to the record.
 */
#include "modfiles/installed.hpp"

#include "common/file_utils.hpp"
#include "common/json.hpp"
#include "common/json_stream.hpp"
#include "common/path_helpers.hpp"
#include "common/versions.hpp"
#include "modfiles/release_check.hpp"
#include "modfiles/walks.hpp"

namespace zorvane {

namespace {

constexpr std::string_view app_folder_message = "Couldn't write in the app's own folder";

// "zone/a.ff" gives {"zone", "a.ff"}; an empty key gives one empty part. The parts are views into
// the key, which must outlive them.
std::vector<std::string_view> key_parts(std::string_view key) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto slash = key.find('/');
        parts.push_back(key.substr(0, slash));
        if (slash == std::string_view::npos) break;
        key.remove_prefix(slash + 1);
    }
    return parts;
}

bool same_size_and_time(const std::pair<std::uint64_t, std::uint64_t>& recorded, const platform::Metadata& meta) {
    return recorded.first == meta.size && recorded.second == recorded_time(meta);
}

}  // namespace

std::string path_key(const platform::Path& relative) {
    PathComponents components(relative);
    std::string key;
    bool first = true;
    while (auto part = next_component_key(components)) {
        if (!first) key += '/';
        key += *part;
        first = false;
    }
    return key;
}

std::string path_key_in(const platform::Path& mod_folder, const platform::Path& path) {
    auto relative = path_below(path, mod_folder);
    // A path outside the mod folder yields the empty key.
    return relative ? path_key(*relative) : std::string();
}

std::optional<platform::Path> key_place(const platform::Path& mod_folder, std::string_view key) {
    const auto parts = key_parts(key);
    for (auto part : parts) {
        // Every part is checked before any lookup, so a bad later part never yields a partial
        // place.
        if (part.empty() || part == "." || part == "..") return std::nullopt;
    }
    platform::Path place = mod_folder;
    bool found_so_far = true;
    for (auto part : parts) {
        if (found_so_far) {
            // The lookup must both succeed and find an entry. Once a name is not found, the rest
            // are appended as written: for "zone/new.ff" with only Zone present, the place is
            // mod_folder/Zone/new.ff.
            auto match = platform::find_ignoring_case(place, part);
            if (match && *match) {
                place = **match;
                continue;
            }
            found_so_far = false;
        }
        place /= std::string(part);
    }
    return place;
}

std::uint64_t recorded_time(const platform::Metadata& meta) {
    // Times before 1970 are recorded as 0, matching how quick_check compares them.
    return meta.modified_ns < 0 ? 0 : static_cast<std::uint64_t>(meta.modified_ns);
}

platform::Path installed_record_path(const platform::Path& app_home, std::string_view mod_id) {
    return app_home / "installed" / (std::string(mod_id) + ".json");
}

std::optional<Seen> read_installed_record(const platform::Path& app_home, std::string_view mod_id) {
    auto bytes = platform::read_file(installed_record_path(app_home, mod_id));
    // Any read or parse failure gives none, so a broken record is treated as no record.
    if (!bytes) return std::nullopt;
    auto seen = seen_from_json(*bytes);
    if (!seen) return std::nullopt;
    return std::move(*seen);
}

std::expected<void, AppError> write_installed_record(const platform::Path& app_home, std::string_view mod_id,
                                                     const Seen& seen) {
    const platform::Path path = installed_record_path(app_home, mod_id);
    // The installed folder is made first, so the first record of a fresh home can be written.
    if (auto made = platform::create_folders(path.parent_path()); !made) {
        return std::unexpected(io_app_error("app_folder", app_folder_message, made.error()));
    }
    auto text = seen_to_json(seen);
    // A failure to build the JSON text is reported as an I/O error of kind other under the same
    // message.
    if (!text) {
        return std::unexpected(io_app_error("app_folder", app_folder_message,
                                            platform::IoError::own(platform::IoKind::other, text.error())));
    }
    if (auto written = platform::write_file_replacing(path, *text); !written) {
        return std::unexpected(io_app_error("app_folder", app_folder_message, written.error()));
    }
    return {};
}

std::expected<void, AppError> write_unfinished_mark(const platform::Path& app_home, std::string_view mod_id,
                                                    const platform::Path& mod_folder, const Record& release) {
    Seen mark;
    mark.slot = canonical_folder_text(mod_folder);
    // Entries carry over only from a record the app owns for this same folder, so files of a
    // finished earlier install stay known while placing.
    if (auto current = read_installed_record(app_home, mod_id);
        current && current->owns && current->slot == mark.slot) {
        mark.files = std::move(current->files);
        mark.placing = std::move(current->placing);
    }
    for (const auto& file : release.files) {
        auto relative = release_install_path(release.slot, file.path);
        if (!relative) continue;
        // The new release's entries follow the kept placing entries, each with size and SHA-256,
        // so a half-placed file can later be recognised by content.
        mark.placing.emplace_back(path_key(*relative), file.size, file.sha256);
    }
    mark.version = release.version;
    mark.unfinished = true;
    mark.owns = true;
    return write_installed_record(app_home, mod_id, mark);
}

std::expected<void, AppError> write_seen_record(const platform::Path& app_home, std::string_view mod_id,
                                                const platform::Path& mod_folder, const Record& release) {
    Seen seen;
    for (const auto& file : release.files) {
        auto relative = release_install_path(release.slot, file.path);
        // Unlike the other loops over release files, a refused path fails the whole write and the
        // old record stays.
        if (!relative) return std::unexpected(relative.error());
        auto meta = platform::metadata(mod_folder / *relative);
        if (!meta) {
            return std::unexpected(
                io_app_error("app_folder", "Couldn't read a file it had just put in place", meta.error()));
        }
        // Size and last-write time are read back from disk after placing, so the next quick check
        // matches them exactly.
        seen.files.emplace_back(path_key(*relative), meta->size, recorded_time(*meta));
    }
    seen.version = release.version;
    seen.slot = canonical_folder_text(mod_folder);
    seen.unfinished = false;
    seen.owns = true;
    return write_installed_record(app_home, mod_id, seen);
}

void delete_installed_record(const platform::Path& app_home, std::string_view mod_id, std::string_view slot_text) {
    // A record tied to another folder stays; when none can be read, removal is still tried.
    if (auto current = read_installed_record(app_home, mod_id); current && current->slot != slot_text) return;
    (void)platform::remove_file(installed_record_path(app_home, mod_id));
}

std::string canonical_folder_text(const platform::Path& folder) {
    return os_text_lossy(canonicalize_existing_prefix(folder));
}

InstalledIndex build_installed_index(const platform::Path& app_home, std::string_view mod_id,
                                     const platform::Path& mod_folder) {
    InstalledIndex index;
    auto seen = read_installed_record(app_home, mod_id);
    // A record for another folder gives an empty index, so nothing there counts as the app's.
    if (!seen || seen->slot.empty() || seen->slot != canonical_folder_text(mod_folder)) return index;
    // Only an owned record fills owned and expected; a foreign one fills unowned, and its placing
    // entries are not used.
    if (seen->owns) {
        for (const auto& [key, size, modified] : seen->files) index.owned[key] = {size, modified};
        for (const auto& [key, size, sha256] : seen->placing) index.expected[key].emplace_back(size, sha256);
    } else {
        for (const auto& [key, size, modified] : seen->files) index.unowned[key] = {size, modified};
    }
    return index;
}

InstalledIndex add_release_files(InstalledIndex index, const Record& release) {
    for (const auto& file : release.files) {
        auto relative = release_install_path(release.slot, file.path);
        if (!relative) continue;
        index.expected[path_key(*relative)].emplace_back(file.size, file.sha256);
    }
    return index;
}

bool index_has_key(const InstalledIndex& index, std::string_view key) {
    return index.owned.contains(key) || index.expected.contains(key) || index.unowned.contains(key);
}

std::set<std::string, std::less<>> index_keys(const InstalledIndex& index) {
    std::set<std::string, std::less<>> keys;
    for (const auto& entry : index.owned) keys.insert(entry.first);
    for (const auto& entry : index.expected) keys.insert(entry.first);
    for (const auto& entry : index.unowned) keys.insert(entry.first);
    return keys;
}

bool unchanged_since_recorded(const InstalledIndex& index, const platform::Path& mod_folder, const platform::Path& path,
                              bool include_unowned) {
    // Only a regular file: a link or folder is never the app's, and other kinds are never opened.
    auto meta = platform::symlink_metadata(path);
    // symlink_metadata does not follow links, so a link is judged as itself and fails here.
    if (!meta || !meta->is_file()) return false;
    const std::string key = path_key_in(mod_folder, path);
    // A matching owned entry settles it without hashing.
    if (auto owned = index.owned.find(key); owned != index.owned.end() && same_size_and_time(owned->second, *meta)) {
        return true;
    }
    // Entries from records the app doesn't own count only when the caller asks.
    if (include_unowned) {
        if (auto unowned = index.unowned.find(key);
            unowned != index.unowned.end() && same_size_and_time(unowned->second, *meta)) {
            return true;
        }
    }
    auto expected = index.expected.find(key);
    if (expected == index.expected.end()) return false;
    bool size_fits = false;
    // A size filter first: with expected sizes {100, 200}, a 150-byte file returns false without
    // being read.
    for (const auto& entry : expected->second) size_fits = size_fits || entry.first == meta->size;
    if (!size_fits) return false;
    // The hash's progress reports are dropped.
    auto digest = file_sha256_progress(path, [](std::uint64_t) {});
    if (!digest) return false;
    for (const auto& entry : expected->second) {
        // Size and digest must match the same entry, not one each.
        if (entry.first == meta->size && entry.second == *digest) return true;
    }
    return false;
}

std::optional<std::string> mod_json_version(const platform::Path& mod_folder, std::string_view mod_name) {
    auto text = platform::read_file(mod_folder / "mod.json");
    // A mod.json that isn't valid UTF-8 gives no version.
    if (!text || !text::valid_utf8(*text)) return std::nullopt;
    // Leading byte order marks are stripped before parsing.
    auto doc = parse_json_text(without_leading_boms(*text));
    if (!doc || !doc->is_object()) return std::nullopt;
    auto name = doc->find("name");
    auto version = doc->find("version");
    // The name must equal the mod's name exactly, and version must be a string.
    if (name == doc->end() || !name->is_string() || name->get<std::string>() != mod_name) return std::nullopt;
    if (version == doc->end() || !version->is_string()) return std::nullopt;
    return version->get<std::string>();
}

std::optional<std::string> seen_version(const platform::Path& app_home, std::string_view mod_id,
                                        const platform::Path& mod_folder) {
    auto seen = read_installed_record(app_home, mod_id);
    // An unfinished record, one tied to no folder or one with no files gives no version.
    if (!seen || seen->unfinished || seen->slot.empty() || seen->files.empty()) return std::nullopt;
    if (seen->slot != canonical_folder_text(mod_folder)) return std::nullopt;
    auto folder = platform::metadata(mod_folder);
    // The folder must exist as a folder and the recorded version must pass is_version_number.
    if (!folder || !folder->is_folder() || !is_version_number(seen->version)) return std::nullopt;
    bool has_mod_json = false;
    bool another_is_there = false;
    // The record must list mod.json and at least one other file still present as a regular file;
    // after one is found, probing stops but the scan for mod.json goes on.
    for (const auto& [key, size, modified] : seen->files) {
        if (key == "mod.json") {
            has_mod_json = true;
            continue;
        }
        if (another_is_there) continue;
        if (auto place = key_place(mod_folder, key)) {
            auto meta = platform::metadata(*place);
            another_is_there = meta && meta->is_file();
        }
    }
    if (!has_mod_json || !another_is_there) return std::nullopt;
    return seen->version;
}

std::optional<std::string> installed_version(const platform::Path& app_home, std::string_view mod_id,
                                             const platform::Path& mod_folder, std::string_view mod_name) {
    if (auto version = mod_json_version(mod_folder, mod_name)) return version;
    // A folder holding developer menu scripts and no matching mod.json gets no version, even from
    // a record.
    if (!dev_menu_scripts(mod_folder).empty()) return std::nullopt;
    return seen_version(app_home, mod_id, mod_folder);
}

}  // namespace zorvane
