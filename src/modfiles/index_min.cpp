/*
 * Decides whether a path key belongs to a release record or an installed index. release_file_key
 * turns a release path of the form mods/<folder>/... into a lower-cased key, refusing a bad folder
 * name or any bad part. release_has_file compares each release file's key with the asked key, and
 * known_file_key falls back to the index's three tables.
 */
#include "modfiles/index_min.hpp"

#include <optional>

namespace zorvane {

namespace {

bool valid_folder_name(std::string_view folder) {
    // Folder names are 1 to 64 ASCII letters, digits, '-' or '_'.
    if (folder.empty() || folder.size() > 64) return false;
    for (char c : folder) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

bool valid_part(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    // Read as unsigned so bytes of 0x80 and up pass, while control bytes below 0x20 fail.
    for (unsigned char c : part) {
        if (c < 0x20) return false;
        switch (c) {
        case '\\':
        case '*':
        case ':':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|': return false;
        default: break;
        }
    }
    return true;
}

// The path key of a release file inside the mod folder `folder`, or none when the release's own
// path rule refuses it.
std::optional<std::string> release_file_key(std::string_view folder, std::string_view path) {
    if (!valid_folder_name(folder)) return std::nullopt;
    // The prefix, folder included, is matched with its case as given.
    const std::string prefix = "mods/" + std::string(folder) + "/";
    if (!path.starts_with(prefix)) return std::nullopt;
    std::string_view rest = path.substr(prefix.size());
    std::string key;
    for (;;) {
        // With no slash left, substr takes the rest and the loop ends after this last part.
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // A trailing or doubled slash yields an empty part, which refuses the whole path.
        if (!valid_part(part)) return std::nullopt;
        if (!key.empty()) key += '/';
        // Only ASCII A-Z are lowered: "mods/Core/Zone/All.FF" with folder "Core" gives
        // "zone/all.ff".
        for (char c : part) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return key;
}

}  // namespace

bool index_has_key(const InstalledIndex& index, std::string_view key) {
    return index.owned.contains(key) || index.expected.contains(key) || index.unowned.contains(key);
}

bool release_has_file(const Record& record, std::string_view key) {
    for (const auto& file : record.files) {
        // Keys are rebuilt on every call, so each test walks every release file.
        const auto file_key = release_file_key(record.slot, file.path);
        if (file_key && *file_key == key) return true;
    }
    return false;
}

bool known_file_key(const Record& record, const InstalledIndex* index, std::string_view key) {
    if (release_has_file(record, key)) return true;
    // With no index only the release's own files count.
    return index != nullptr && index_has_key(*index, key);
}

}  // namespace zorvane
