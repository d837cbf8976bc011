#pragma once
// The file-system half of the platform layer. Every file, folder and link call of the program
// goes through here, so that tests can make a chosen path's rename, copy, remove, open or write
// fail (see the fault seams at the end). A path holding a NUL can name no file: every call here
// refuses it (the system would read only the text before the NUL).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.hpp"

namespace zorvane::platform {

using Path = std::filesystem::path;
template <class T>
using IoResult = std::expected<T, IoError>;

enum class EntryType { file, folder, link, other };

struct Metadata {
    EntryType type = EntryType::other;
    std::uint64_t size = 0;
    std::uint32_t mode = 0;        // permission bits
    std::int64_t modified_ns = 0;  // since 1970
    std::uint64_t device = 0;      // identity of the volume (st_dev)
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;  // the owning account's user id

    bool is_file() const { return type == EntryType::file; }
    bool is_folder() const { return type == EntryType::folder; }
    bool is_link() const { return type == EntryType::link; }
};

// The entry's own metadata: a link is reported as a link, not followed.
IoResult<Metadata> symlink_metadata(const Path& path);
// The metadata of what the path leads to (links followed).
IoResult<Metadata> metadata(const Path& path);
// True when anything, even a dangling link, stands at the path.
bool entry_exists(const Path& path);
// A regular file / a folder at the path, links followed; false when nothing can be read there.
bool is_file(const Path& path);
bool is_folder(const Path& path);
// The entry itself is a regular file / a folder: a link to one is neither.
bool is_plain_file(const Path& path);
bool is_plain_folder(const Path& path);

// What a file system may keep on a file besides its permission bits, which bind even the owner.
struct FileFlags {
    bool immutable = false;    // no change at all: no write, rename, new name or removal
    bool append_only = false;  // only added to: no rename or removal
};
// The flags of what the path leads to (links followed); none where the file system keeps none.
IoResult<FileFlags> file_flags(const Path& path);

// ---- whole files ----
// The most read_file takes unless told otherwise: the program's own records and the other small
// files it reads whole stay far below it.
inline constexpr std::uint64_t small_file_limit = 8'388'608;
// The whole content of a regular file (links followed) of at most `limit` bytes. A folder, a pipe,
// a device or a bigger file can't be read, and the open never waits on one.
IoResult<std::string> read_file(const Path& path, std::uint64_t limit = small_file_limit);
// Creates or truncates the file and writes the bytes.
IoResult<void> write_file(const Path& path, std::string_view bytes);
// Replaces the file whole through a ReplacingFile (below).
IoResult<void> write_file_replacing(const Path& path, std::string_view bytes);
// Appends the bytes with one write() on a descriptor opened for appending (created when missing),
// so text written by two processes at once never interleaves within one call. Only a regular file
// standing at the name itself is appended to: a link, a pipe or a device there is refused.
IoResult<void> append_file(const Path& path, std::string_view bytes);
// Creates a new empty file; fails with already_exists when anything is there (links not followed).
IoResult<void> create_new_file(const Path& path);
// Lets everyone who may read the file also run it (a downloaded program gets its run bits).
IoResult<void> add_run_permission(const Path& path);

// ---- open files, for streaming ----
class File {
public:
    // No open ever blocks, and each opens only a regular file (read also a folder): a pipe, a
    // device or a socket at the path is refused. write_truncate and append never write through a
    // link standing at the name.
    enum class Mode {
        read_no_link,    // existing regular file, read only; a link at the name is refused, not followed
        read,            // existing file or folder, read only
        write_truncate,  // created or truncated
        write_new,       // must not exist yet
        append,          // created when missing; every write goes to the end
    };

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    ~File();

    static IoResult<File> open(const Path& path, Mode mode);

    // Reads up to buffer.size() bytes; 0 at the end. An interrupted read is repeated.
    IoResult<std::size_t> read(std::span<char> buffer);
    // Moves the read position to `offset` bytes from the start.
    IoResult<void> seek(std::uint64_t offset);
    // Writes every byte (looping over short writes).
    IoResult<void> write_all(std::string_view bytes);
    IoResult<void> sync();
    IoResult<Metadata> metadata() const;
    // Closes now and reports a failure of the close (a delayed write error, for example).
    IoResult<void> close();
    bool is_open() const { return fd_ >= 0; }
    int native_handle() const { return fd_; }

private:
    File(int fd, Path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    Path path_;
};

// ---- replacing a file whole ----
// The one way the program replaces a file: the bytes go into a new sibling "<name>.zorvane-tmp-<16
// lower-case hexadecimal digits>" (the program's mark and a random part, made with O_EXCL: a name
// anything at all already stands at, a folder, a link or a file, is never used or removed: another is
// drawn), which is flushed and renamed over the name, and the folder is flushed: an interrupted write
// leaves the old file whole, a power cut the old file or the whole new one. The new file keeps the
// permission bits of the regular file it replaces (a link there is replaced, not followed); a new
// name gets what the umask gives.
//
// While its sibling exists the writer holds a shared flock on it, released only after the rename or
// the removal. A writer killed before its rename leaves its sibling behind; such a sibling is stale
// when an exclusive flock on it is granted at once, which no live writer allows, in this process or
// another (flock holds across pid namespaces and copies of the program sharing a folder). Each write
// first removes the stale siblings of its name. Names of any other form are never swept.
struct ReplaceOptions {
    // The new file and then its folder are flushed. Off only for files proven by size and SHA-256
    // before any use, where a power cut costs a new fetch, not a wrong file.
    bool flush = true;
    // The stale siblings of the name are removed first. Off where the caller sweeps the folder once
    // for many writes (remove_stale_siblings_in).
    bool sweep = true;
};

class ReplacingFile {
public:
    static IoResult<ReplacingFile> create(const Path& path, ReplaceOptions options = {});

    ReplacingFile(ReplacingFile&& other) noexcept;
    ReplacingFile& operator=(ReplacingFile&& other) noexcept;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();  // a sibling never renamed is removed

    // Writes every byte (the write fault seam sees the sibling and the name).
    IoResult<void> write_all(std::string_view bytes);
    // Lets everyone who may read the new file also run it.
    IoResult<void> add_run_permission();
    // Flushes and closes the sibling, renames it over the name and flushes the folder (closes and
    // renames only, without ReplaceOptions::flush). Whatever fails, the old file stays whole and
    // the sibling goes.
    IoResult<void> commit();
    // The sibling being written (empty once renamed or removed).
    const Path& sibling() const { return sibling_; }

private:
    ReplacingFile(int fd, int lock_fd, Path sibling, Path path, bool flush)
        : fd_(fd), lock_fd_(lock_fd), sibling_(std::move(sibling)), path_(std::move(path)), flush_(flush) {}
    void discard();
    int fd_ = -1;       // written through; closed before the rename, so its errors are still seen
    int lock_fd_ = -1;  // the same open file, holding the flock until the sibling is gone
    Path sibling_;      // empty once renamed or removed
    Path path_;
    bool flush_ = true;
};

// What a sibling's name "<file name>.zorvane-tmp-<16 lower-case hexadecimal digits>" tells: the name
// of the file it was to replace. None for any other name, the form earlier versions used
// ("<name>.tmp-<pid>-<n>") among them: a player may name a file so.
struct SiblingName {
    std::string_view file_name;  // a part of the name it was read from
};
std::optional<SiblingName> read_sibling_name(std::string_view name);
// True when `name` is the name of a sibling of a file named `file_name`.
bool is_sibling_of(std::string_view name, std::string_view file_name);
// Removes the stale siblings of the file at `path`.
void remove_stale_siblings(const Path& path);
// Removes the stale siblings of every file in the folder.
void remove_stale_siblings_in(const Path& folder);

// ---- moving and copying ----
// Renames without ever replacing: fails with already_exists (EEXIST) when anything stands at `to`.
// Uses renameat2(RENAME_NOREPLACE); where the file system lacks it, a file or link is hard-linked
// and unlinked, and a folder is renamed over an empty folder made for the purpose.
IoResult<void> rename_no_replace(const Path& from, const Path& to);
// The plain rename, for where replacing a file at `to` is meant.
IoResult<void> rename_replace(const Path& from, const Path& to);
// rename_replace, then the folder of `to` flushed (sync_folder, a failure ignored), so that a power
// cut after it returns can't bring back the file that stood at `to`.
IoResult<void> rename_replace_flushed(const Path& from, const Path& to);
// A second name for a file: `to` (which must not exist yet) names the same file as `from`.
IoResult<void> hard_link(const Path& from, const Path& to);
// Flushes the folder's entries to the disk, so renames and new names in it survive a power cut.
// Some file systems can't flush a folder; callers whose change is already made ignore a failure.
IoResult<void> sync_folder(const Path& folder);
// Copies a file's bytes onto `to` (created or truncated), keeping its permission bits and
// modified time.
IoResult<void> copy_file(const Path& from, const Path& to);
// The same into a new file (fails with already_exists when anything stands at `to`), flushed to the
// disk before it is closed and then its folder flushed, so that a power cut after it returns leaves
// the whole copy under its name. A copy that fails part way is removed again.
IoResult<void> copy_file_flushed(const Path& from, const Path& to);

// ---- folders ----
struct DirEntry {
    std::string name;
    Path path;
};
// The entries of a folder without "." and "..", in the system's order.
IoResult<std::vector<DirEntry>> list_folder(const Path& path);
// Makes one folder; fails when anything stands there or the parent is missing.
IoResult<void> create_folder(const Path& path);
// Makes the folder and every missing folder above it; an existing folder is success.
IoResult<void> create_folders(const Path& path);

// ---- removing ----
IoResult<void> remove_file(const Path& path);    // a file or a link (never what it points to)
IoResult<void> remove_folder(const Path& path);  // an empty folder
// Removes a folder with everything below it (links are removed, never followed). Nothing there is
// success.
IoResult<void> remove_tree(const Path& path);
// Sets the permission bits of what the path leads to (links followed). A file without its owner's
// write bit stands for a read-only file.
IoResult<void> set_permissions(const Path& path, std::uint32_t mode);

// ---- paths and volumes ----
IoResult<Path> read_link(const Path& path);
// The absolute path with every link resolved; fails when the path does not exist.
IoResult<Path> canonical(const Path& path);
// The identity of the volume the path lies on (links followed).
IoResult<std::uint64_t> volume_id(const Path& path);
// Bytes free for this user on the path's volume (f_bavail * f_frsize).
IoResult<std::uint64_t> free_space(const Path& path);
IoResult<Path> current_folder();

// The entry of `folder` named `name` without regard to ASCII case, an exact match first; none when
// nothing matches. Turns a lower-case key back into a path on a case-sensitive file system.
IoResult<std::optional<Path>> find_ignoring_case(const Path& folder, std::string_view name);

// Joins a relative path that came from outside onto a base. Refuses an empty part list, an
// absolute path, a root or drive prefix, a "." or ".." part, and a NUL, so the result always lies
// below `base`.
IoResult<Path> checked_join(const Path& base, std::string_view relative);

// ---- fault seams (tests) ----
enum class FsOp { rename, copy, remove, open, write, link };

// From now on, the operation `op` on `path` (either end of a rename, copy or link) fails with errno
// `err` (EXDEV, EACCES, ENOSPC, EIO...) until the faults are cleared. Paths compare as written.
void inject_fault(FsOp op, const Path& path, int err);
void clear_faults();
// Called before each faultable operation with the operation and its path (for a rename, copy or
// link: source and destination; otherwise the second path is empty); a test can use it to change the
// disk between a check and the operation. nullptr removes it.
void set_fs_hook(std::function<void(FsOp, const Path&, const Path&)> hook);
// Replaces how free_space answers (nullptr restores the real one), to test space running short.
void set_free_space_reader(std::function<IoResult<std::uint64_t>(const Path&)> reader);
// Replaces how file_flags answers (nullptr restores the real one): not every file system lets a
// test set the flags.
void set_file_flags_reader(std::function<IoResult<FileFlags>(const Path&)> reader);

}  // namespace zorvane::platform
