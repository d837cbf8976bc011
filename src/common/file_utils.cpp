/*
 * Moves, names and measures files for the app's file operations. A move first tries a no-replace
 * rename; only across drives does it fall back to copying, where each file goes to a hidden
 * working copy, is checked by size and SHA-256, renamed into place and only then removed from its
 * source. clear_stopped_move_copy finds a copy a stopped move left behind by the first name
 * working_copy_name tries and by its being a prefix of the source. The other helpers pick free
 * names, total sizes, find a path's volume and its free space, and format sizes for messages.
 */
#include "common/file_utils.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>

#include "common/file_helpers.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"

namespace zorvane {

namespace {

using platform::IoKind;

// Wraps an app-written IoError so callers can return it straight from a std::expected function.
std::unexpected<IoError> own(IoKind kind, std::string text) {
    return std::unexpected(IoError::own(kind, std::move(text)));
}

std::unexpected<IoError> already_there(const Path& to) {
    return own(IoKind::already_exists, os_text_lossy(to) + " is already there");
}

// Splits a file name at its last '.': a name without one, or whose only '.' is its first
// character, is all stem.
struct NameParts {
    std::string stem;
    std::optional<std::string> extension;
};

// Examples: "mod.tar.gz" gives stem "mod.tar" and extension "gz"; ".cfg" is all stem; "notes."
// gives stem "notes" with an empty but present extension.
NameParts split_name(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Needs room for the file plus safe_move_headroom on the destination's volume; when free space
// cannot be read, the check is skipped rather than refusing.
std::expected<void, IoError> move_file_across(const Path& from, const Path& to, std::uint64_t size) {
    Path parent = to.parent_path();
    if (!parent.empty()) {
        if (auto free = volume_free_bytes(parent); free && *free < size + safe_move_headroom) {
            return own(IoKind::storage_full, "there isn't room for it (" + human_size(size) +
                                                 ") on the drive that holds Your files (" + human_size(*free) +
                                                 " free). Free some space there, then press again.");
        }
    }
    // A newly created hidden file beside `to`, so the copy never writes over anything that was
    // already there.
    auto copy = working_copy_name(to, safe_move_suffix);
    if (!copy) return std::unexpected(copy.error());

    std::expected<void, IoError> placed = platform::copy_file(from, *copy);
    if (placed) placed = verify_copy(*copy, from, size);
    if (placed) {
        // Never replaces: a file that appeared at `to` since the check stays the player's.
        placed = platform::rename_no_replace(*copy, to);
        // EEXIST from the no-replace rename becomes the same "already there" error the up-front
        // check gives.
        if (!placed && placed.error().code == EEXIST) placed = already_there(to);
    }
    // Any failure up to here removes the working copy and leaves the source as it was.
    if (!placed) {
        (void)platform::remove_file(*copy);
        return placed;
    }
    if (auto removed = platform::remove_file(from); !removed) {
        // The file must end up in exactly one place: the one it started in.
        (void)platform::remove_file(to);
        return removed;
    }
    return {};
}

}  // namespace

std::expected<void, IoError> safe_move(const Path& from, const Path& to) {
    // An existing destination is refused before anything moves; the no-replace rename still
    // catches one that appears in between.
    if (platform::entry_exists(to)) return already_there(to);

    auto renamed = platform::rename_no_replace(from, to);
    if (renamed) return {};
    if (renamed.error().code == EEXIST) return already_there(to);
    // Only a cross-drive failure goes on to copying; any other rename error is returned as it is.
    if (renamed.error().kind != IoKind::cross_device) return renamed;

    auto meta = platform::symlink_metadata(from);
    if (!meta) return std::unexpected(meta.error());

    // A link is never followed or copied across drives; the move stops with a message naming its
    // target.
    if (meta->is_link()) {
        auto target = platform::read_link(from);
        if (!target) return std::unexpected(target.error());
        std::string name = os_text_lossy(from.filename());
        return own(IoKind::unsupported,
                   name + " is a link (to " + os_text_lossy(*target) +
                       "), and Your files is on another drive, where the app can't make a link. Move " + name +
                       " out of the mod's folder yourself, or delete the link (what it points to stays), then press "
                       "again.");
    }

    if (meta->is_folder()) {
        // The destination folder is made first, and any failure to make it ends the move before
        // anything inside is touched.
        if (auto made = platform::create_folder(to); !made) return made;
        auto entries = platform::list_folder(from);
        if (!entries) return std::unexpected(entries.error());
        // Every entry's metadata is read before any entry moves, so an unreadable entry stops the
        // move while this folder is still unchanged.
        for (const auto& entry : *entries) {
            if (auto m = platform::symlink_metadata(entry.path); !m) return std::unexpected(m.error());
        }
        // Sorting by name makes the entries move in a fixed order from run to run.
        std::sort(entries->begin(), entries->end(),
                  [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
        for (const auto& entry : *entries) {
            // Each entry takes the same rename-first path; the first failure returns at once and
            // leaves the later entries in the source.
            if (auto moved = safe_move(entry.path, to / entry.name); !moved) return moved;
        }
        // Removing the emptied source folder is the last step, and its failure becomes the move's
        // result even though every entry has moved.
        return platform::remove_folder(from);
    }

    return move_file_across(from, to, meta->size);
}

// For destination /m/mod.ff it tries /m/.mod.ff plus suffix, then /m/.mod.ff (2) plus suffix, up
// to (999). create_new_file both tests and claims the name; any error other than already-exists
// ends the search.
std::expected<Path, IoError> working_copy_name(const Path& destination, std::string_view suffix) {
    std::string name = destination.filename().native();
    Path folder = destination.parent_path();
    for (int n = 1; n <= 999; ++n) {
        std::string candidate = "." + name;
        if (n > 1) candidate += " (" + std::to_string(n) + ")";
        candidate += suffix;
        Path path = folder / candidate;
        auto made = platform::create_new_file(path);
        if (made) return path;
        if (made.error().kind != IoKind::already_exists) return std::unexpected(made.error());
    }
    return own(IoKind::other, "no free name for a working copy");
}

// Cheap size check first, then a full SHA-256 of both files; any read failure counts as a
// mismatch, so a copy that cannot be checked is not accepted.
std::expected<void, IoError> verify_copy(const Path& copy, const Path& source, std::uint64_t size) {
    auto mismatch = [&] {
        return own(IoKind::other,
                   "the copy of " + os_text_lossy(source) + " didn't match it, so it was left where it was");
    };
    auto meta = platform::metadata(copy);
    if (!meta || meta->size != size) return mismatch();
    auto nothing = [](std::uint64_t) {};
    auto source_hash = file_sha256_progress(source, nothing);
    if (!source_hash) return mismatch();
    auto copy_hash = file_sha256_progress(copy, nothing);
    if (!copy_hash || *copy_hash != *source_hash) return mismatch();
    return {};
}

// Always the first name working_copy_name tries, without a number; copies named (2) and above are
// not found through this.
Path safe_move_working_copy(const Path& destination) {
    return destination.parent_path() / ("." + destination.filename().native() + std::string(safe_move_suffix));
}

// True only when `path` lies under `base` with no . or .. parts and every folder between them is a
// plain folder; the last part itself is not checked. For base /b and path /b/x/y/f it checks /b/x
// and /b/x/y.
bool reached_without_links(const Path& path, const Path& base) {
    auto below = path_inside(path, base);
    if (!below || has_dot_components(*below)) return false;
    Path step = base;
    for (const auto& part : below->parent_path()) {
        step /= part;
        if (!platform::is_plain_folder(step)) return false;
    }
    return true;
}

// Whether `part` is a byte-for-byte prefix of `whole`. Both are opened without following links and
// must be files, with part no longer than whole. Each piece read from part is matched by reading
// exactly as many bytes from whole, looping on short reads; an empty part counts as a prefix.
bool holds_start_of(const Path& part, const Path& whole) {
    auto a = platform::File::open(part, platform::File::Mode::read_no_link);
    auto b = platform::File::open(whole, platform::File::Mode::read_no_link);
    if (!a || !b) return false;
    auto a_meta = a->metadata();
    auto b_meta = b->metadata();
    if (!a_meta || !b_meta || !a_meta->is_file() || !b_meta->is_file() || a_meta->size > b_meta->size) return false;
    std::vector<char> x(sha256_piece_size), y(sha256_piece_size);
    for (std::uint64_t left = a_meta->size; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, x.size()));
        auto got = a->read(std::span(x.data(), want));
        if (!got || *got == 0) return false;
        for (std::size_t have = 0; have < *got;) {
            auto more = b->read(std::span(y.data() + have, *got - have));
            if (!more || *more == 0) return false;
            have += *more;
        }
        if (!std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(*got), y.begin())) return false;
        left -= *got;
    }
    return true;
}

// Clears up after a stopped cross-drive move, only when the destination does not exist yet, is
// reached from base without links, the source is still a plain file, and the leftover working copy
// holds the start of the source. A copy that differs anywhere is left alone.
void clear_stopped_move_copy(const Path& destination, const Path& source, const Path& base) {
    if (destination.filename().empty() || platform::entry_exists(destination)) return;
    if (!reached_without_links(destination, base) || !platform::is_plain_file(source)) return;
    const Path copy = safe_move_working_copy(destination);
    if (platform::is_plain_file(copy) && holds_start_of(copy, source)) (void)platform::remove_file(copy);
}

void remove_batch_folder(const Path& folder, std::string_view file_name) {
    (void)platform::remove_file(folder / file_name);
    // A replacing write of the list that a stop cut short would keep the folder from going.
    platform::remove_stale_siblings(folder / file_name);
    // With stop equal to folder this removes only the empty folders below it; the next line then
    // tries the folder itself, which fails quietly if anything is left.
    prune_empty_folders(folder, folder);
    (void)platform::remove_folder(folder);
}

TakenPaths::TakenPaths(const std::vector<Path>& paths) {
    for (const Path& path : paths) add(path);
}

// Keys are lossy text lowered in ASCII only, so "Mod.FF" and "mod.ff" collide while non-ASCII
// letters that differ only in case do not.
std::string TakenPaths::key(const Path& path) { return text::ascii_lower(os_text_lossy(path)); }

void TakenPaths::add(const Path& path) { keys_.insert(key(path)); }

bool TakenPaths::contains(const Path& path) const { return keys_.contains(key(path)); }

// Tries the path itself, then stem (2), (3) and on before the extension: /x/readme.txt gives
// /x/readme (2).txt. A name is free only when nothing is on disk there and it is not in `taken`;
// the loop has no upper bound.
Path free_destination_name(const Path& path, const TakenPaths& taken) {
    auto is_free = [&](const Path& place) { return !platform::entry_exists(place) && !taken.contains(place); };
    if (is_free(path)) return path;
    auto parts = split_name(path.filename().native());
    std::string ending = parts.extension ? "." + *parts.extension : "";
    Path folder = path.parent_path();
    for (std::uint64_t n = 2;; ++n) {
        Path place = folder / (parts.stem + " (" + std::to_string(n) + ")" + ending);
        if (is_free(place)) return place;
    }
}

// Makes the parent chain, then claims name, name (2) up to name (999) with create_folder, which
// both tests and creates; any error other than already-exists stops.
std::expected<Path, IoError> new_free_folder(const Path& parent, std::string_view name) {
    if (auto made = platform::create_folders(parent); !made) return std::unexpected(made.error());
    for (int n = 1; n <= 999; ++n) {
        std::string candidate(name);
        if (n > 1) candidate += " (" + std::to_string(n) + ")";
        Path path = parent / candidate;
        auto made = platform::create_folder(path);
        if (made) return path;
        if (made.error().kind != IoKind::already_exists) return std::unexpected(made.error());
    }
    return own(IoKind::other, "no new folder name was free");
}

// Links add nothing and are not followed; an entry whose metadata or listing fails counts as 0, so
// the total can come out below the true size.
std::uint64_t tree_size(const Path& path) {
    auto meta = platform::symlink_metadata(path);
    if (!meta || meta->is_link()) return 0;
    if (!meta->is_folder()) return meta->size;
    auto entries = platform::list_folder(path);
    if (!entries) return 0;
    std::uint64_t sum = 0;
    for (const auto& entry : *entries) sum += tree_size(entry.path);
    return sum;
}

// Compares lossy text, ignoring ASCII case only, with no other normalisation, so a/b and a/./b
// differ.
bool path_in_list(const std::vector<Path>& list, const Path& path) {
    std::string wanted = os_text_lossy(path);
    return std::any_of(list.begin(), list.end(), [&](const Path& element) {
        return text::ascii_equal_ignoring_case(os_text_lossy(element), wanted);
    });
}

// Relative paths are taken against the current folder. Climbs to the nearest existing ancestor,
// canonicalises it, then climbs further while each parent reports the same volume id; the highest
// such folder is the root. With /mnt/d its own volume, /mnt/d/new/file gives /mnt/d.
std::optional<Path> volume_root(const Path& path) {
    Path absolute = path;
    if (absolute.is_relative()) {
        auto here = platform::current_folder();
        if (!here) return std::nullopt;
        absolute = *here / path;
    }
    // A path that does not exist yet lies on the volume of its nearest existing folder.
    Path place = absolute;
    std::optional<Path> resolved;
    for (;;) {
        if (auto c = platform::canonical(place)) {
            resolved = *c;
            break;
        }
        Path parent = place.parent_path();
        // Reaching the top with nothing that canonicalises gives no root.
        if (parent == place || parent.empty()) return std::nullopt;
        place = parent;
    }
    auto device = platform::volume_id(*resolved);
    if (!device) return std::nullopt;
    Path root = *resolved;
    for (;;) {
        Path parent = root.parent_path();
        // At the filesystem root the parent equals the path itself, which ends the climb.
        if (parent == root) break;
        auto parent_device = platform::volume_id(parent);
        if (!parent_device || *parent_device != *device) break;
        root = parent;
    }
    return root;
}

// No value when the root or its free space cannot be read; move_file_across then skips its room
// check.
std::optional<std::uint64_t> volume_free_bytes(const Path& path) {
    auto root = volume_root(path);
    if (!root) return std::nullopt;
    auto free = platform::free_space(*root);
    if (!free) return std::nullopt;
    return *free;
}

std::vector<char> fixed_drive_letters(std::uint32_t mask) {
    return fixed_drive_letters(mask, [](char) { return false; });
}

// Bit i of the mask stands for letter 'A' + i, and a letter is kept only when is_fixed_drive
// accepts it: mask 0b101 offers A and C.
std::vector<char> fixed_drive_letters(std::uint32_t mask, const std::function<bool(char)>& is_fixed_drive) {
    std::vector<char> letters;
    for (int i = 0; i <= 25; ++i) {
        char letter = static_cast<char>('A' + i);
        if ((mask >> i) & 1u && is_fixed_drive(letter)) letters.push_back(letter);
    }
    return letters;
}

// Decimal units, not 1024: 1'500 bytes is 1.5, printed as "2 KB"; gigabytes keep one decimal, so
// 2'340'000'000 gives "2.3 GB".
std::string human_size(std::uint64_t n) {
    char buffer[64];
    double x = static_cast<double>(n);
    // printf rounds to the nearest and an exact tie to the even digit.
    if (n < 1'000) return std::to_string(n) + " bytes";
    if (n < 1'000'000) std::snprintf(buffer, sizeof buffer, "%.0f KB", x / 1'000.0);
    else if (n < 1'000'000'000) std::snprintf(buffer, sizeof buffer, "%.0f MB", x / 1'000'000.0);
    else std::snprintf(buffer, sizeof buffer, "%.1f GB", x / 1'000'000'000.0);
    return buffer;
}

// Turns path bytes into UTF-8 text through text::lossy_utf8, for messages and for the comparison
// keys above.
std::string os_text_lossy(std::string_view s) { return text::lossy_utf8(s); }

std::string os_text_lossy(const Path& path) { return os_text_lossy(std::string_view(path.native())); }

}  // namespace zorvane
