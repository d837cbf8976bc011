/*
 * Turns errno values into the program's IoKind groups and builds IoError values carrying the
 * system's text and number.
 */
#include "platform/errors.hpp"

#include <cerrno>
#include <cstring>

namespace zorvane::platform {

IoKind io_kind_from_errno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return IoKind::not_found;
    case EACCES:
    case EPERM: return IoKind::permission_denied;
    case EEXIST:
    // A non-empty folder in the way counts as something already standing there, like EEXIST.
    case ENOTEMPTY: return IoKind::already_exists;
    case EXDEV: return IoKind::cross_device;
    case ENOSPC:
    case EDQUOT: return IoKind::storage_full;
    case ENOTSUP:
    case ENOSYS: return IoKind::unsupported;
    default: return IoKind::other;
    }
}

IoError IoError::from_errno(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    // The kind, the text with the number appended, and the number itself all come from the same
    // errno value.
    return IoError{io_kind_from_errno(err), std::string(text) + " (os error " + std::to_string(err) + ")", err};
}

IoError IoError::own(IoKind kind, std::string text) { return IoError{kind, std::move(text), std::nullopt}; }

bool IoError::access_denied() const {
    // A system number alone decides, e.g. EPERM gives true whatever the kind; the kind is read
    // only for the program's own errors.
    if (code) return *code == EACCES || *code == EPERM;
    return kind == IoKind::permission_denied;
}

}  // namespace zorvane::platform
