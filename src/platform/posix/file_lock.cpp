/*
 * Opens a lock file at a path and takes a non-blocking exclusive flock on it. open creates or
 * opens the file without following a link at its name, replaces such a link once, and refuses
 * anything that isn't a regular file. The FileLock owns the descriptor. try_lock_exclusive records
 * whether the lock was granted and unlock releases it. close, the move assignment and the
 * destructor each drop both the descriptor and the lock state.
 */
#include "platform/file_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace zorvane::platform {

namespace {

// Retries while a signal interrupts the open. O_NOFOLLOW makes a link at the last component fail
// with ELOOP.
int open_no_follow(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool is_link(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::expected<FileLock, IoError> FileLock::open(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) return std::unexpected(IoError::from_errno(EINVAL));
    // Never through a link: one at the name (even a dangling one) would make the lock a file
    // wherever it points. The lock file is the program's own, so such a link is replaced.
    int fd = open_no_follow(path);
    // ELOOP can also come from links in the folders above, so lstat confirms that the name itself
    // is the link before it is removed. ENOENT from unlink means the link is already gone.
    if (fd < 0 && errno == ELOOP && is_link(path)) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(IoError::from_errno(errno));
        fd = open_no_follow(path);
        if (fd < 0 && errno == ELOOP) {
            return std::unexpected(IoError::own(IoKind::other, "a link keeps coming back at its name"));
        }
    }
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    // The lock is built before the fstat check, so an early return closes the descriptor through
    // the destructor.
    FileLock lock(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::own(IoKind::other, "it isn't a regular file"));
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), locked_(std::exchange(other.locked_, false)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

FileLock::~FileLock() { close(); }

bool FileLock::try_lock_exclusive() {
    if (fd_ < 0) return false;
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // A failed attempt, such as EWOULDBLOCK while another holder has the lock, also clears
    // locked_, so unlock then does nothing.
    locked_ = rc == 0;
    return locked_;
}

void FileLock::unlock() {
    if (fd_ >= 0 && locked_) ::flock(fd_, LOCK_UN);
    locked_ = false;
}

void FileLock::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    locked_ = false;
}

}  // namespace zorvane::platform
