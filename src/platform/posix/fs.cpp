/*
 * Wraps POSIX file-system calls in IoResult-returning functions: metadata, an owning File,
 * whole-file reads and writes, whole-file replacement through a locked sibling file, renames,
 * copies, folders and path helpers. Most operations reject a path holding a NUL and then call
 * seam. While any fault rule, hook or reader is registered, seam runs the hook and may return an
 * injected errno, which the operation reports instead of calling the system. ReplacingFile writes
 * into a randomly named sibling carrying sibling_mark. It holds a shared flock on that sibling and
 * keeps the sibling's name in live_siblings until commit renames it over the target or discard
 * unlinks it. remove_stale_siblings deletes siblings whose writer no longer holds the lock.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "platform/fs.hpp"
#include "platform/sha256.hpp"
#include "platform/system.hpp"

namespace zorvane::platform {

namespace {

// ---- fault seams ----
struct FaultRule {
    // A rule matches when seam is called with this op and either of its paths equals path.
    FsOp op;
    Path path;
    // The errno that seam returns on a match. Rules are scanned in the order they were added, and
    // the first match wins.
    int err;
};

// Guards fault_rules, fs_hook and both readers. Callers copy a function out under the lock and
// call it after releasing the lock.
std::mutex seam_mutex;
std::vector<FaultRule> fault_rules;
std::function<void(FsOp, const Path&, const Path&)> fs_hook;
// Mirrors whether anything is registered, so seam and the readers skip the mutex with a relaxed
// load when nothing is.
std::atomic<bool> seams_active{false};
std::function<IoResult<std::uint64_t>(const Path&)> free_space_reader;
std::function<IoResult<FileFlags>(const Path&)> file_flags_reader;

// Must run with seam_mutex held, after every change to the rules, the hook or the readers.
void refresh_active() {
    seams_active.store(!fault_rules.empty() || static_cast<bool>(fs_hook) || static_cast<bool>(free_space_reader) ||
                       static_cast<bool>(file_flags_reader));
}

// Runs the hook, then answers the injected errno for this operation, or 0.
int seam(FsOp op, const Path& a, const Path& b = {}) {
    if (!seams_active.load(std::memory_order_relaxed)) return 0;
    std::function<void(FsOp, const Path&, const Path&)> hook;
    {
        std::lock_guard lock(seam_mutex);
        hook = fs_hook;
    }
    // The hook runs with the mutex released, so it may itself register rules or a hook without
    // deadlocking.
    if (hook) hook(op, a, b);
    std::lock_guard lock(seam_mutex);
    for (const auto& rule : fault_rules) {
        // b is compared only when it is non-empty, so a rule on either path of a two-path
        // operation matches.
        if (rule.op == op && (rule.path == a || (!b.empty() && rule.path == b))) return rule.err;
    }
    return 0;
}

std::unexpected<IoError> fail(int err) { return std::unexpected(IoError::from_errno(err)); }
std::unexpected<IoError> fail_errno() { return fail(errno); }

// The system reads a path only up to its first NUL, so such a path would name another file.
bool holds_nul(const Path& path) { return path.native().find('\0') != std::string::npos; }
std::unexpected<IoError> nul_in_path() {
    return std::unexpected(IoError::own(IoKind::other, "the path holds a NUL character, so it can't name a file"));
}
std::unexpected<IoError> not_regular() {
    return std::unexpected(IoError::own(IoKind::other, "it isn't a regular file"));
}

// Mode keeps the permission, setuid, setgid and sticky bits (07777). The time becomes nanoseconds:
// 2 s and 5 ns gives 2000000005.
Metadata from_stat(const struct stat& st) {
    Metadata m;
    if (S_ISREG(st.st_mode)) m.type = EntryType::file;
    else if (S_ISDIR(st.st_mode)) m.type = EntryType::folder;
    else if (S_ISLNK(st.st_mode)) m.type = EntryType::link;
    else m.type = EntryType::other;
    m.size = static_cast<std::uint64_t>(st.st_size);
    m.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    m.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    m.device = static_cast<std::uint64_t>(st.st_dev);
    m.inode = static_cast<std::uint64_t>(st.st_ino);
    m.owner = static_cast<std::uint32_t>(st.st_uid);
    return m;
}

// O_NONBLOCK keeps a pipe or device from holding the open (and changes nothing for a regular file).
int open_flags(File::Mode mode) {
    switch (mode) {
    case File::Mode::read_no_link: return O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
    case File::Mode::read: return O_RDONLY | O_NONBLOCK;
    case File::Mode::write_truncate: return O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW;
    case File::Mode::write_new: return O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK;
    case File::Mode::append: return O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW;
    }
    return O_RDONLY | O_NONBLOCK;
}

// write may accept fewer bytes than asked. The written prefix is dropped and the rest is retried,
// and EINTR retries without losing the position.
IoResult<void> write_loop(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The injected fault is checked once, before any byte is written.
IoResult<void> write_fd(int fd, const Path& path, std::string_view bytes) {
    if (int err = seam(FsOp::write, path)) return fail(err);
    return write_loop(fd, bytes);
}

// A bare name lies in the current folder: "a.txt" gives "." and "d/a.txt" gives "d".
Path folder_of(const Path& path) { return path.has_parent_path() ? path.parent_path() : Path("."); }

// ---- siblings of replacing writes ----
constexpr std::string_view sibling_mark = ".zorvane-tmp-";
// 8 bytes make 16 hex digits, the exact length that read_sibling_name requires.
constexpr std::size_t sibling_random_bytes = 8;  // written as twice as many hexadecimal digits
// Names drawn before a create gives up: each is taken only by a clash with something already there.
constexpr int sibling_name_tries = 16;

// Uppercase digits are rejected. An empty text passes, so callers check the length first.
bool is_lower_hex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void close_quietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// The names of the siblings this process is writing now. The lock alone tells another process's
// sweep; where a file system makes flock a process's record lock (NFS), a sweep in the writer's own
// process would be granted it, so that sweep skips these names. The random part makes a name
// unique, so a later file can never be taken for one of them.
std::mutex live_mutex;
// std::less<> lets is_live look up a string_view without building a string.
std::set<std::string, std::less<>> live_siblings;

bool is_live(std::string_view name) {
    std::lock_guard lock(live_mutex);
    return live_siblings.contains(name);
}

// Names are inserted before the sibling is created and erased on every path that gives the sibling
// up.
void set_live(const std::string& name, bool live) {
    std::lock_guard lock(live_mutex);
    if (live) live_siblings.insert(name);
    else live_siblings.erase(name);
}

// Two stats name the same file when both device and inode match.
bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes a marked sibling whose writer is gone: an exclusive lock on it is granted only when no
// writer holds its shared one. Anything but a regular file at such a name was never a sibling.
void remove_if_stale(const Path& entry) {
    if (is_live(entry.filename().native())) return;
    struct stat seen {};
    // lstat comes first, so a link or folder at a marked name is never opened or removed.
    if (::lstat(entry.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return;
    int fd = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // A sibling of a file without read permission for its owner has that file's mode.
    if (fd < 0 && errno == EACCES)
        fd = ::open(entry.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // A file that opens neither way is left where it is.
    if (fd < 0) return;
    struct stat opened {};
    // Where no lock can be taken at all, a writer can't be told from a leftover: the file stays.
    if (::fstat(fd, &opened) == 0 && same_entry(opened, seen) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file locked, not one a writer renamed away meanwhile.
        struct stat now {};
        // The removal goes through remove_file, so an injected remove fault applies here too.
        if (::lstat(entry.c_str(), &now) == 0 && same_entry(now, opened)) (void)remove_file(entry);
    }
    ::close(fd);
}

// Only A–Z are folded, so bytes outside ASCII must match exactly. Different lengths never match.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// ---- metadata ----

IoResult<Metadata> symlink_metadata(const Path& path) {
    // lstat describes a link itself, so a link reports EntryType::link.
    if (holds_nul(path)) return nul_in_path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail_errno();
    return from_stat(st);
}

IoResult<Metadata> metadata(const Path& path) {
    if (holds_nul(path)) return nul_in_path();
    struct stat st {};
    // stat follows links, so a dangling link fails here with the stat errno.
    if (::stat(path.c_str(), &st) != 0) return fail_errno();
    return from_stat(st);
}

// True for any entry, even a dangling link. Any lstat error, not only ENOENT, gives false.
bool entry_exists(const Path& path) { return symlink_metadata(path).has_value(); }

// ---- File ----

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

// The object's own descriptor is closed first, and its close error is dropped. Other is left at
// -1, so its destructor closes nothing.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

bool is_file(const Path& path) {
    auto meta = metadata(path);
    return meta && meta->is_file();
}

bool is_folder(const Path& path) {
    auto meta = metadata(path);
    return meta && meta->is_folder();
}

// The plain variants don't follow links, so a link to a file or folder answers false.
bool is_plain_file(const Path& path) {
    auto meta = symlink_metadata(path);
    return meta && meta->is_file();
}

bool is_plain_folder(const Path& path) {
    auto meta = symlink_metadata(path);
    return meta && meta->is_folder();
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

IoResult<File> File::open(const Path& path, Mode mode) {
    if (holds_nul(path)) return nul_in_path();
    if (int err = seam(FsOp::open, path)) return fail(err);
    int fd;
    do {
        // 0666 matters only for creating modes, and the umask trims it.
        fd = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail_errno();
    File file(fd, path);
    // fstat judges the file actually opened, not whatever the name leads to later.
    auto meta = file.metadata();
    if (!meta) return std::unexpected(meta.error());
    // Only Mode::read may yield a folder. On refusal, file's destructor closes the descriptor.
    if (!meta->is_file() && !(mode == Mode::read && meta->is_folder())) return not_regular();
    return file;
}

// Returns 0 at end of file. A short count is normal, and only EINTR is retried.
IoResult<std::size_t> File::read(std::span<char> buffer) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail_errno();
    }
}

IoResult<void> File::seek(std::uint64_t offset) {
    // An offset beyond off_t's range is refused with EINVAL rather than wrapped into a negative
    // value.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return fail(EINVAL);
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return fail_errno();
    return {};
}

IoResult<void> File::write_all(std::string_view bytes) { return write_fd(fd_, path_, bytes); }

IoResult<void> File::sync() {
    if (::fsync(fd_) != 0) return fail_errno();
    return {};
}

IoResult<Metadata> File::metadata() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail_errno();
    return from_stat(st);
}

IoResult<void> File::close() {
    if (fd_ < 0) return {};
    int fd = fd_;
    fd_ = -1;
    // fd_ is already cleared, so a failed close is never retried on a number the system may have
    // reused. EINTR counts as closed.
    if (::close(fd) != 0 && errno != EINTR) return fail_errno();
    return {};
}

// ---- whole files ----

IoResult<std::string> read_file(const Path& path, std::uint64_t limit) {
    auto file = File::open(path, File::Mode::read);
    if (!file) return std::unexpected(file.error());
    auto meta = file->metadata();
    if (!meta) return std::unexpected(meta.error());
    // Mode::read admits folders, so read_file refuses them here.
    if (!meta->is_file()) return not_regular();
    auto too_big = [limit] {
        return std::unexpected(IoError::own(IoKind::other, "it is bigger than " + std::to_string(limit) + " bytes"));
    };
    // The size is checked before reserving, so an oversized file is refused without allocating.
    if (meta->size > limit) return too_big();
    std::string out;
    out.reserve(static_cast<std::size_t>(meta->size));
    std::vector<char> buffer(1 << 16);
    for (;;) {
        auto n = file->read(buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        // A file that grows while it is read is held to the limit too.
        if (*n > limit - out.size()) return too_big();
        out.append(buffer.data(), *n);
    }
    return out;
}

IoResult<void> write_file(const Path& path, std::string_view bytes) {
    // The file is truncated in place, so a failure partway leaves it short. The result is the
    // close result.
    auto file = File::open(path, File::Mode::write_truncate);
    if (!file) return std::unexpected(file.error());
    if (auto w = file->write_all(bytes); !w) return w;
    return file->close();
}

IoResult<void> write_file_replacing(const Path& path, std::string_view bytes) {
    // On a failed write, the ReplacingFile destructor removes the sibling and the target is
    // untouched.
    auto file = ReplacingFile::create(path);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write_all(bytes); !written) return written;
    return file->commit();
}

IoResult<void> append_file(const Path& path, std::string_view bytes) {
    auto file = File::open(path, File::Mode::append);
    if (!file) return std::unexpected(file.error());
    // One write() call, so the line lands whole after whatever other writers appended.
    if (int err = seam(FsOp::write, path)) return fail(err);
    ssize_t n;
    do {
        n = ::write(file->native_handle(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail_errno();
    if (static_cast<std::size_t>(n) < bytes.size()) {
        // The rest is finished by further writes, which other appenders' bytes may come between.
        if (auto rest = file->write_all(bytes.substr(static_cast<std::size_t>(n))); !rest) return rest;
    }
    return file->close();
}

IoResult<void> create_new_file(const Path& path) {
    // O_EXCL fails with EEXIST when anything stands at the name, even a dangling link.
    auto file = File::open(path, File::Mode::write_new);
    if (!file) return std::unexpected(file.error());
    return file->close();
}

IoResult<void> add_run_permission(const Path& path) {
    if (holds_nul(path)) return nul_in_path();
    if (int err = seam(FsOp::write, path)) return fail(err);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail_errno();
    const mode_t mode = st.st_mode & 07777;
    // Shifting the read bits (0444) right by two lands them on the execute bits, so each class
    // that can read may also run. For example, 0640 becomes 0750.
    if (::chmod(path.c_str(), mode | ((mode & 0444) >> 2)) != 0) return fail_errno();
    return {};
}

// ---- replacing a file whole ----

IoResult<ReplacingFile> ReplacingFile::create(const Path& path, ReplaceOptions options) {
    if (holds_nul(path)) return nul_in_path();
    const std::string name = path.filename().native();
    // A path with no name, or with "." or "..", has no file to replace, so it is refused as a
    // folder.
    if (name.empty() || name == "." || name == "..") return fail(EISDIR);
    // The sweep runs before this writer's own sibling exists.
    if (options.sweep) remove_stale_siblings(path);

    // Read before the sibling exists, so it never has more permission than the file it replaces.
    std::optional<mode_t> kept_mode;
    struct stat old {};
    // Only a regular file lends its mode, and special bits are dropped. A link or a missing file
    // leaves the create at 0666 less the umask.
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) kept_mode = old.st_mode & 0777;

    for (int attempt = 0; attempt < sibling_name_tries; ++attempt) {
        std::array<std::uint8_t, sibling_random_bytes> random{};
        if (auto drawn = random_bytes(random); !drawn) return std::unexpected(drawn.error());
        // The name is the target name, then the mark, then 16 hex digits, so read_sibling_name
        // maps it back to the target.
        const std::string sibling_name = name + std::string(sibling_mark) + to_hex(random.data(), random.size());
        // parent_path of a bare name is empty, and an empty path joined with a name is just the
        // name, so the sibling lands in the current folder.
        Path sibling = path.parent_path() / sibling_name;
        // Passing the target as the second path lets a rule on the target also fail the sibling's
        // create.
        if (int err = seam(FsOp::open, sibling, path)) return fail(err);

        // The name is live before the file exists, so a sweep in this process can't take the file
        // between the create and the lock.
        set_live(sibling_name, true);
        int fd;
        do {
            fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                        kept_mode.value_or(0666));
        } while (fd < 0 && errno == EINTR);
        // errno is saved before set_live, whose locking may change it.
        const int open_error = errno;
        if (fd < 0) set_live(sibling_name, false);
        // Whatever stands at the name (a folder, a link, a file) is someone's: another name is drawn.
        if (fd < 0 && open_error == EEXIST) continue;
        if (fd < 0) return fail(open_error);
        // The lock tells a sweep that the sibling is being written. Between the create and the lock a
        // sweep may take the new file for a leftover: then it holds the lock or has removed the name,
        // and another name is drawn. Where the file system has no locks, it has none for a sweep
        // either, which then leaves every sibling alone.
        bool taken = false;
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            taken = errno == EWOULDBLOCK;
        } else {
            struct stat own {};
            struct stat named {};
            // After the lock, the name must still lead to this file. Otherwise a sweep removed it,
            // and another file may have taken the name.
            taken = ::fstat(fd, &own) != 0 || ::lstat(sibling.c_str(), &named) != 0 || !same_entry(own, named);
        }
        if (taken) {
            ::close(fd);
            set_live(sibling_name, false);
            continue;
        }
        // flock belongs to the open file, which this duplicate shares, so the shared lock outlives
        // closing fd_ in commit and lasts until lock_fd_ closes.
        const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lock_fd < 0) {
            const int err = errno;
            ::unlink(sibling.c_str());
            ::close(fd);
            set_live(sibling_name, false);
            return fail(err);
        }
        // The umask may have taken bits off; a file system without modes keeps what the creation gave,
        // which is never more.
        if (kept_mode) (void)::fchmod(fd, *kept_mode);
        return ReplacingFile(fd, lock_fd, std::move(sibling), path, options.flush);
    }
    // Every drawn name clashed with an existing entry.
    return fail(EEXIST);
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      sibling_(std::exchange(other.sibling_, Path())),
      path_(std::move(other.path_)),
      flush_(other.flush_) {}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
    if (this != &other) {
        // Discarding first unlinks this object's own pending sibling.
        discard();
        fd_ = std::exchange(other.fd_, -1);
        lock_fd_ = std::exchange(other.lock_fd_, -1);
        sibling_ = std::exchange(other.sibling_, Path());
        path_ = std::move(other.path_);
        flush_ = other.flush_;
    }
    return *this;
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
    close_quietly(std::exchange(fd_, -1));
    // The name goes while the write still holds its lock and its place among the live names.
    if (!sibling_.empty()) {
        ::unlink(sibling_.c_str());
        set_live(sibling_.filename().native(), false);
    }
    sibling_.clear();
    // The lock is released only after the unlink and the removal from the live set.
    close_quietly(std::exchange(lock_fd_, -1));
}

IoResult<void> ReplacingFile::write_all(std::string_view bytes) {
    if (fd_ < 0) return fail(EBADF);
    if (int err = seam(FsOp::write, sibling_, path_)) return fail(err);
    return write_loop(fd_, bytes);
}

IoResult<void> ReplacingFile::add_run_permission() {
    if (fd_ < 0) return fail(EBADF);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail_errno();
    const mode_t mode = st.st_mode & 07777;
    // The same read-to-execute shift as the path version, applied to the sibling so the target
    // gains it at commit.
    if (::fchmod(fd_, mode | ((mode & 0444) >> 2)) != 0) return fail_errno();
    return {};
}

IoResult<void> ReplacingFile::commit() {
    if (fd_ < 0) return fail(EBADF);
    IoResult<void> result;
    // Without flush, neither the data nor the rename is forced to disk.
    if (flush_ && ::fsync(fd_) != 0) result = fail_errno();
    // fd_ is closed in every case. A close error counts only if nothing failed earlier, so the
    // first error wins.
    if (const int fd = std::exchange(fd_, -1); ::close(fd) != 0 && errno != EINTR && result) result = fail_errno();
    if (result) result = flush_ ? rename_replace_flushed(sibling_, path_) : rename_replace(sibling_, path_);
    // Every failure here means the rename didn't happen, so discard unlinks the sibling and the
    // target keeps its old content.
    if (!result) {
        discard();
        return result;
    }
    // The sibling's name now belongs to the target, so it is only dropped from the live set, not
    // unlinked.
    set_live(sibling_.filename().native(), false);
    sibling_.clear();
    close_quietly(std::exchange(lock_fd_, -1));
    return {};
}

std::optional<SiblingName> read_sibling_name(std::string_view name) {
    const auto at = name.rfind(sibling_mark);
    // The last mark is used, so a target name containing the mark still parses. A mark at position
    // 0 leaves no target name.
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    const std::string_view random = name.substr(at + sibling_mark.size());
    // The text after the mark must be exactly 16 lowercase hex digits. With 15 digits or uppercase
    // letters, the name isn't a sibling.
    if (random.size() != 2 * sibling_random_bytes || !is_lower_hex(random)) return std::nullopt;
    return SiblingName{name.substr(0, at)};
}

bool is_sibling_of(std::string_view name, std::string_view file_name) {
    auto sibling = read_sibling_name(name);
    return sibling && sibling->file_name == file_name;
}

void remove_stale_siblings(const Path& path) {
    const std::string name = path.filename().native();
    if (name.empty()) return;
    // Only siblings of this one name are examined, and a listing error ends the sweep silently.
    auto entries = list_folder(folder_of(path));
    if (!entries) return;
    for (const auto& entry : *entries) {
        if (is_sibling_of(entry.name, name)) remove_if_stale(entry.path);
    }
}

void remove_stale_siblings_in(const Path& folder) {
    auto entries = list_folder(folder);
    if (!entries) return;
    for (const auto& entry : *entries) {
        // Sweeps the siblings of every file in the folder.
        if (read_sibling_name(entry.name)) remove_if_stale(entry.path);
    }
}

// ---- moving and copying ----

IoResult<void> rename_no_replace(const Path& from, const Path& to) {
    if (holds_nul(from) || holds_nul(to)) return nul_in_path();
    if (int err = seam(FsOp::rename, from, to)) return fail(err);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // EINVAL, ENOSYS and ENOTSUP lead to the fallback. Any other error, such as EEXIST, is
    // reported as it is.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail_errno();

    // The file system lacks the flag.
    auto meta = symlink_metadata(from);
    if (!meta) return std::unexpected(meta.error());
    if (meta->is_folder()) {
        // Renaming a folder over an empty folder replaces it; the empty folder is ours, made
        // exclusively, so whatever appears at `to` meanwhile makes one of the two calls fail.
        if (::mkdir(to.c_str(), 0700) != 0) return fail_errno();
        if (::rename(from.c_str(), to.c_str()) != 0) {
            int err = errno;
            ::rmdir(to.c_str());
            return fail(err);
        }
        return {};
    }
    // linkat fails with EEXIST if to exists, so nothing is replaced. If the old name then can't be
    // removed, the new link is undone so the file keeps one name.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return fail_errno();
    if (::unlink(from.c_str()) != 0) {
        int err = errno;
        ::unlink(to.c_str());
        return fail(err);
    }
    return {};
}

IoResult<void> rename_replace(const Path& from, const Path& to) {
    if (holds_nul(from) || holds_nul(to)) return nul_in_path();
    if (int err = seam(FsOp::rename, from, to)) return fail(err);
    if (::rename(from.c_str(), to.c_str()) != 0) return fail_errno();
    return {};
}

IoResult<void> rename_replace_flushed(const Path& from, const Path& to) {
    if (auto renamed = rename_replace(from, to); !renamed) return renamed;
    // The rename is made; a folder that can't be flushed leaves nothing the caller could undo.
    (void)sync_folder(folder_of(to));
    return {};
}

IoResult<void> hard_link(const Path& from, const Path& to) {
    if (holds_nul(from) || holds_nul(to)) return nul_in_path();
    if (int err = seam(FsOp::link, from, to)) return fail(err);
    // Fails with EEXIST when to already exists.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return fail_errno();
    return {};
}

IoResult<void> sync_folder(const Path& folder) {
    if (holds_nul(folder)) return nul_in_path();
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail_errno();
    // fsync on a folder makes its entries, such as a just-renamed name, durable. errno is saved
    // before close can change it.
    const int synced = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (synced != 0) return fail(err);
    return {};
}

namespace {

// Copies the bytes, permission bits and modified time of `from` into the file opened at `to`;
// `opened` tells whether that open worked.
IoResult<void> copy_into(const Path& from, const Path& to, File::Mode mode, bool flush, bool& opened) {
    if (holds_nul(from) || holds_nul(to)) return nul_in_path();
    if (int err = seam(FsOp::copy, from, to)) return fail(err);
    auto source = File::open(from, File::Mode::read);
    if (!source) return std::unexpected(source.error());
    auto meta = source->metadata();
    if (!meta) return std::unexpected(meta.error());
    // Mode::read opens a folder too, so it is refused here before the target is touched.
    if (meta->is_folder()) return fail(EISDIR);
    auto target = File::open(to, mode);
    if (!target) return std::unexpected(target.error());
    // Set only after the target opened, so a caller removes only a file that this call could have
    // made.
    opened = true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        auto n = source->read(buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        if (auto w = target->write_all(std::string_view(buffer.data(), *n)); !w) return w;
    }
    if (::fchmod(target->native_handle(), static_cast<mode_t>(meta->mode)) != 0) return fail_errno();
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time alone, so only the modified time is copied.
    times[0].tv_nsec = UTIME_OMIT;
    // The nanosecond count is split back into seconds and nanoseconds: 1500000000 ns becomes 1 s
    // and 500000000 ns.
    times[1].tv_sec = static_cast<time_t>(meta->modified_ns / 1'000'000'000);
    times[1].tv_nsec = static_cast<long>(meta->modified_ns % 1'000'000'000);
    if (::futimens(target->native_handle(), times) != 0) return fail_errno();
    if (flush) {
        if (auto synced = target->sync(); !synced) return synced;
    }
    return target->close();
}

}  // namespace

IoResult<void> copy_file(const Path& from, const Path& to) {
    bool opened = false;
    // The target is overwritten in place and is left partly written on failure.
    return copy_into(from, to, File::Mode::write_truncate, false, opened);
}

IoResult<void> copy_file_flushed(const Path& from, const Path& to) {
    bool made = false;
    // write_new refuses an existing target with EEXIST. Then made stays false and nothing is
    // removed.
    auto copied = copy_into(from, to, File::Mode::write_new, true, made);
    if (!copied) {
        // The open made the file, as nothing could stand there before it.
        if (made) (void)::unlink(to.c_str());
        return copied;
    }
    (void)sync_folder(folder_of(to));
    return {};
}

// ---- folders ----

IoResult<std::vector<DirEntry>> list_folder(const Path& path) {
    if (holds_nul(path)) return nul_in_path();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return fail_errno();
    std::vector<DirEntry> entries;
    for (;;) {
        // A null readdir means either the end or an error, and only errno tells them apart, so
        // errno is cleared before each call.
        errno = 0;
        struct dirent* e = ::readdir(dir);
        if (!e) {
            int err = errno;
            ::closedir(dir);
            if (err != 0) return fail(err);
            break;
        }
        std::string_view name = e->d_name;
        // "." and ".." are skipped, so callers such as remove_tree never walk upward.
        if (name == "." || name == "..") continue;
        // Entries keep readdir's order, unsorted.
        entries.push_back(DirEntry{std::string(name), path / std::string(name)});
    }
    return entries;
}

IoResult<void> create_folder(const Path& path) {
    if (holds_nul(path)) return nul_in_path();
    if (::mkdir(path.c_str(), 0777) != 0) return fail_errno();
    return {};
}

IoResult<void> create_folders(const Path& path) {
    if (path.empty()) return {};
    if (holds_nul(path)) return nul_in_path();
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    int err = errno;
    if (err == EEXIST) {
        auto meta = metadata(path);
        // An existing entry counts only if it is a folder once links are followed. Anything else
        // gives EEXIST.
        if (meta && meta->is_folder()) return {};
        return fail(EEXIST);
    }
    // Only ENOENT leads to making parents. For a/b/c with only a present, the recursion makes a/b
    // and then a/b/c.
    if (err != ENOENT) return fail(err);
    Path parent = path.parent_path();
    // A root or a bare name has no parent to make, so the ENOENT stands.
    if (parent == path || parent.empty()) return fail(err);
    if (auto made = create_folders(parent); !made) return made;
    if (::mkdir(path.c_str(), 0777) != 0) {
        err = errno;
        auto meta = metadata(path);
        // Another creator may have made the folder meanwhile, which counts as success.
        if (err == EEXIST && meta && meta->is_folder()) return {};
        return fail(err);
    }
    return {};
}

// ---- removing ----

IoResult<void> remove_file(const Path& path) {
    if (holds_nul(path)) return nul_in_path();
    if (int err = seam(FsOp::remove, path)) return fail(err);
    if (::unlink(path.c_str()) != 0) return fail_errno();
    return {};
}

IoResult<void> remove_folder(const Path& path) {
    if (holds_nul(path)) return nul_in_path();
    if (int err = seam(FsOp::remove, path)) return fail(err);
    if (::rmdir(path.c_str()) != 0) return fail_errno();
    return {};
}

IoResult<void> remove_tree(const Path& path) {
    // lstat means a link to a folder is removed as a link, never followed into. A missing path is
    // success.
    auto meta = symlink_metadata(path);
    if (!meta) {
        if (meta.error().code == ENOENT) return {};
        return std::unexpected(meta.error());
    }
    if (!meta->is_folder()) return remove_file(path);
    auto entries = list_folder(path);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& entry : *entries) {
        // The first failure stops the walk and leaves the remaining entries in place.
        if (auto r = remove_tree(entry.path); !r) return r;
    }
    return remove_folder(path);
}

IoResult<void> set_permissions(const Path& path, std::uint32_t mode) {
    if (holds_nul(path)) return nul_in_path();
    // Only the 07777 bits are used, and chmod follows links.
    if (::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return fail_errno();
    return {};
}

// ---- paths and volumes ----

IoResult<Path> read_link(const Path& path) {
    if (holds_nul(path)) return nul_in_path();
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return fail_errno();
        // readlink neither terminates the text nor reports truncation, so a result that fills the
        // buffer may be cut short. The buffer doubles until a read fits with room to spare: a
        // 300-byte target needs 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return Path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

IoResult<Path> canonical(const Path& path) {
    if (holds_nul(path)) return nul_in_path();
    // With a null buffer, realpath allocates the result, which is freed after Path copies it.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return fail_errno();
    Path out(resolved);
    ::free(resolved);
    return out;
}

IoResult<std::uint64_t> volume_id(const Path& path) {
    auto meta = metadata(path);
    if (!meta) return std::unexpected(meta.error());
    // The device number of the followed path.
    return meta->device;
}

IoResult<std::uint64_t> free_space(const Path& path) {
    if (seams_active.load(std::memory_order_relaxed)) {
        std::function<IoResult<std::uint64_t>(const Path&)> reader;
        {
            std::lock_guard lock(seam_mutex);
            reader = free_space_reader;
        }
        // An installed reader answers instead of the system, even for a path holding a NUL.
        if (reader) return reader(path);
    }
    if (holds_nul(path)) return nul_in_path();
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0) return fail_errno();
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize. For example,
    // 1000 blocks of 4096 bytes gives 4096000.
    return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
}

IoResult<FileFlags> file_flags(const Path& path) {
    if (seams_active.load(std::memory_order_relaxed)) {
        std::function<IoResult<FileFlags>(const Path&)> reader;
        {
            std::lock_guard lock(seam_mutex);
            reader = file_flags_reader;
        }
        if (reader) return reader(path);
    }
    if (holds_nul(path)) return nul_in_path();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail_errno();
    int flags = 0;
    // Only the immutable and append-only inode flags are reported.
    const int asked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    const int err = errno;
    ::close(fd);
    if (asked != 0) {
        // A file system that keeps no such flags.
        if (err == ENOTTY || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL) return FileFlags{};
        return fail(err);
    }
    return FileFlags{(flags & FS_IMMUTABLE_FL) != 0, (flags & FS_APPEND_FL) != 0};
}

IoResult<Path> current_folder() {
    std::error_code ec;
    Path p = std::filesystem::current_path(ec);
    // The error_code overload turns failure into its errno value instead of an exception.
    if (ec) return fail(ec.value());
    return p;
}

IoResult<std::optional<Path>> find_ignoring_case(const Path& folder, std::string_view name) {
    Path exact = folder / std::string(name);
    // An exact match wins without listing the folder and may be any entry, even a dangling link.
    if (entry_exists(exact)) return std::optional<Path>(exact);
    auto entries = list_folder(folder);
    if (!entries) return std::unexpected(entries.error());
    // Several names may differ only in case; take the lowest by bytes so the answer is stable.
    std::optional<std::string> best;
    for (const auto& entry : *entries) {
        if (ascii_equal_ignoring_case(entry.name, name) && (!best || entry.name < *best)) best = entry.name;
    }
    // No match is an empty optional, not an error.
    if (!best) return std::optional<Path>();
    return std::optional<Path>(folder / *best);
}

IoResult<Path> checked_join(const Path& base, std::string_view relative) {
    auto refuse = [&] {
        std::string shown(relative);
        // NULs show as '?', so the message stays printable.
        std::replace(shown.begin(), shown.end(), '\0', '?');
        return std::unexpected(IoError::own(IoKind::other, "the path \"" + shown + "\" isn't a plain relative path"));
    };
    // Empty text, an absolute path and an embedded NUL are refused outright.
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos) return refuse();
    Path out = base;
    bool any = false;
    std::size_t start = 0;
    // The condition includes the last, possibly empty, part, and empty parts from doubled or
    // trailing slashes are skipped. "a//b/" appends a and b, while "a/../b" is refused.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view part = relative.substr(start, end - start);
        if (part == "." || part == "..") return refuse();
        if (!part.empty()) {
            out /= std::string(part);
            any = true;
        }
        start = end + 1;
    }
    if (!any) return refuse();
    return out;
}

// ---- fault seams ----

void inject_fault(FsOp op, const Path& path, int err) {
    std::lock_guard lock(seam_mutex);
    // Rules accumulate, and an earlier match shadows a later rule for the same op and path until
    // clear_faults.
    fault_rules.push_back(FaultRule{op, path, err});
    refresh_active();
}

void clear_faults() {
    std::lock_guard lock(seam_mutex);
    fault_rules.clear();
    refresh_active();
}

void set_fs_hook(std::function<void(FsOp, const Path&, const Path&)> hook) {
    std::lock_guard lock(seam_mutex);
    // An empty function removes the hook.
    fs_hook = std::move(hook);
    refresh_active();
}

void set_free_space_reader(std::function<IoResult<std::uint64_t>(const Path&)> reader) {
    std::lock_guard lock(seam_mutex);
    // An empty reader restores the statvfs call.
    free_space_reader = std::move(reader);
    refresh_active();
}

void set_file_flags_reader(std::function<IoResult<FileFlags>(const Path&)> reader) {
    std::lock_guard lock(seam_mutex);
    // An empty reader restores the ioctl call.
    file_flags_reader = std::move(reader);
    refresh_active();
}

}  // namespace zorvane::platform
