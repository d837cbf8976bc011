#pragma once
// File and folder operations shared wherever the program touches the player's files: a move that
// never overwrites and never loses a file, free names, batch folder clean-up, sizes and volumes.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/fs.hpp"

namespace zorvane {

using Path = platform::Path;
using platform::IoError;

// The working-copy suffix of safe_move.
inline constexpr std::string_view safe_move_suffix = ".zorvane-part";
// Room kept free beyond a moved file's size on the destination drive.
inline constexpr std::uint64_t safe_move_headroom = 67'108'864;

// Moves a file, folder or link to a place where nothing stands, never replacing anything; across
// volumes each file is copied, checked by size and SHA-256, and only then is the source deleted.
std::expected<void, IoError> safe_move(const Path& from, const Path& to);

// A new empty file ".{name}{suffix}" (or ".{name} ({n}){suffix}") beside the destination.
std::expected<Path, IoError> working_copy_name(const Path& destination, std::string_view suffix);

// Whether the copy has the source's size and SHA-256.
std::expected<void, IoError> verify_copy(const Path& copy, const Path& source, std::uint64_t size);

// The hidden working copy safe_move writes first when it copies a file to `destination`.
Path safe_move_working_copy(const Path& destination);

// Whether `path` lies below `base` (by its parts, none of them "." or "..") with every folder between
// them standing there itself, not as a link. `base` is taken as it is.
bool reached_without_links(const Path& path, const Path& base);

// Whether the file `part` holds exactly the first bytes of the file `whole` (all of them at most):
// what a copy of `whole` stopped part way leaves. A link at either name is refused, not followed.
bool holds_start_of(const Path& part, const Path& whole);

// Deletes what a move of the file `source` to `destination` across drives leaves when it stops
// before its working copy takes the name: that working copy, while nothing stands at `destination`,
// the source still stands there whole and the working copy holds its first bytes. Nothing below
// `base` on the way to `destination` may be a link.
void clear_stopped_move_copy(const Path& destination, const Path& source, const Path& base);

// Deletes the file in the folder, the empty folders under it, then the folder when empty.
void remove_batch_folder(const Path& folder, std::string_view file_name);

// Paths already promised to other files, matched as path_in_list matches them (the text with ASCII
// letters compared without regard to case), each lookup without going through the whole list.
class TakenPaths {
public:
    TakenPaths() = default;
    // Implicit, so that a plain list of paths can be passed where taken paths are asked for.
    TakenPaths(const std::vector<Path>& paths);
    void add(const Path& path);
    bool contains(const Path& path) const;

private:
    static std::string key(const Path& path);
    std::unordered_set<std::string> keys_;
};

// The path itself, or "{stem} ({n}){ending}" beside it for the first n from 2 where nothing
// stands and that is not in `taken`. A caller naming many files keeps one TakenPaths and adds
// each answer to it.
Path free_destination_name(const Path& path, const TakenPaths& taken);

// Creates parent/name, or parent/"name (n)" for n from 2 to 999 when taken.
std::expected<Path, IoError> new_free_folder(const Path& parent, std::string_view name);

// Bytes of the files below the path; links count nothing and are not followed.
std::uint64_t tree_size(const Path& path);

// Whether the list holds the path's text, ASCII letters compared without regard to case.
bool path_in_list(const std::vector<Path>& list, const Path& path);

// The mount point of the volume the path lies on.
std::optional<Path> volume_root(const Path& path);
std::optional<std::uint64_t> volume_free_bytes(const Path& path);

// The letters A + i for the bits i (0 to 25) set in the mask whose drive is fixed. There are no
// drive letters here, so without a test of its own the answer is empty.
std::vector<char> fixed_drive_letters(std::uint32_t mask);
std::vector<char> fixed_drive_letters(std::uint32_t mask, const std::function<bool(char)>& is_fixed_drive);

// "999 bytes", "2 KB", "1000 KB", "1 MB", "1.2 GB".
std::string human_size(std::uint64_t n);

// The text as UTF-8, every invalid sequence replaced by U+FFFD.
std::string os_text_lossy(std::string_view text);
std::string os_text_lossy(const Path& path);

}  // namespace zorvane
