/*
 * Decides from the flags, owners and mode of the executable and its folder whether a rename over
 * the executable can succeed. The first refusal found is answered, in a fixed order: the file's
 * own flags, then the folder's flags, then the sticky-folder rule.
 */
#include "selfupdate/swap_rights.hpp"

#include "platform/fs.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

// The sticky bit of a mode, octal 01000, which a shared folder of mode 1777 has set.
constexpr std::uint32_t sticky_bit = 01000;
// The superuser may replace any file in a sticky folder.
constexpr std::uint32_t superuser = 0;

// Flags that can't be read count as unmarked, so a question the system can't answer never refuses
// the update.
bool marked_unchangeable(const Path& path) {
    auto flags = platform::file_flags(path);
    return flags && (flags->immutable || flags->append_only);
}

}  // namespace

std::optional<std::string> swap_refusal(const Path& exe) {
    const Path folder = exe.has_parent_path() ? exe.parent_path() : Path(".");
    if (marked_unchangeable(exe)) {
        return "The app's file is marked so that nothing may change or replace it (immutable or append-only), so the "
               "app can't replace itself: get the new version from the releases page.";
    }
    if (marked_unchangeable(folder)) {
        return "The app's folder is marked so that no file in it may be replaced (immutable or append-only), so the "
               "app can't replace itself there: get the new version from the releases page.";
    }
    auto file = platform::metadata(exe);
    auto place = platform::metadata(folder);
    const std::uint32_t user = platform::current_user_id();
    // Refuses only when both metadata reads succeed; if either fails, the update goes on.
    if (file && place && (place->mode & sticky_bit) && user != superuser && user != place->owner &&
        user != file->owner) {
        return "The app's folder lets each account replace only its own files, and the app's file belongs to another "
               "account, so the app can't replace itself there: get the new version from the releases page.";
    }
    return std::nullopt;
}

}  // namespace zorvane
