#pragma once
// An advisory whole-file lock, taken without waiting. flock is used rather than POSIX record
// locks because a second open of the same file in this process must also be shut out.
#include <expected>
#include <filesystem>

#include "platform/errors.hpp"

namespace zorvane::platform {

class FileLock {
public:
    // Opens the file for writing, creating it when missing; the open never blocks, and anything but
    // a regular file at the path (a pipe, a device) is refused. A link at the path is never followed:
    // the link is replaced by the file. Nothing is locked yet.
    static std::expected<FileLock, IoError> open(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();  // closing drops any lock still held

    // Takes the exclusive lock or fails at once; false when someone else holds it (or on any error).
    bool try_lock_exclusive();
    // Drops the lock; a failure is ignored.
    void unlock();
    // Closes the descriptor (dropping the lock with it). Safe to call twice.
    void close();

    bool is_open() const { return fd_ >= 0; }
    bool locked() const { return locked_; }

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
    bool locked_ = false;
};

}  // namespace zorvane::platform
