/*
 * Checks that IoError::from_errno maps each listed errno value to its IoKind, reports access
 * denied only for EACCES and EPERM, and ends its text with the numeric code.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/errors.hpp"

using namespace zorvane::platform;

TEST(IoErrorTest, SystemTextCarriesTheCode) {
    struct Case {
        int err;
        IoKind kind;
        bool denied;
    };
    for (auto c : {Case{ENOENT, IoKind::not_found, false}, Case{EACCES, IoKind::permission_denied, true},
                   Case{EPERM, IoKind::permission_denied, true}, Case{EXDEV, IoKind::cross_device, false},
                   Case{ENOSPC, IoKind::storage_full, false}, Case{EIO, IoKind::other, false}}) {
        auto e = IoError::from_errno(c.err);
        EXPECT_EQ(e.kind, c.kind);
        // EACCES and EPERM both map to permission_denied, and both must report access_denied().
        EXPECT_EQ(e.access_denied(), c.denied);
        // The suffix is built from the raw number, so on Linux ENOENT must give text ending in "
        // (os error 2)".
        EXPECT_TRUE(e.text.ends_with(" (os error " + std::to_string(c.err) + ")")) << e.text;
    }
}
