/*
 * Counts the kept items whose why text is not exactly the one reason string, compared byte for
 * byte.
 */
#include "common/shared_ops.hpp"

namespace zorvane {

std::uint64_t count_not_user_changed(const std::vector<Kept>& items) {
    std::uint64_t count = 0;
    for (const auto& item : items)
        if (item.why != "changed since the app put it there") ++count;
    return count;
}

}  // namespace zorvane
