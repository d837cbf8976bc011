#pragma once
// What the program's own file and system operations answer on failure.
#include <optional>
#include <string>

namespace zorvane::platform {

enum class IoKind { not_found, permission_denied, already_exists, cross_device, storage_full, unsupported, other };

struct IoError {
    IoKind kind = IoKind::other;
    // For a system error: the system's text followed by " (os error N)"; otherwise the program's own text.
    std::string text;
    // The system's error number (errno here) when the error came from a system call.
    std::optional<int> code;

    // A failed system call; errno's value.
    static IoError from_errno(int err);
    // An error the program raises itself.
    static IoError own(IoKind kind, std::string text);

    // True for the errors that mean "access denied" (EACCES, EPERM, or an own error of that kind).
    bool access_denied() const;
};

IoKind io_kind_from_errno(int err);

}  // namespace zorvane::platform
