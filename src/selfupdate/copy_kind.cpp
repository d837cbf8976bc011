/*
 * Classifies the running copy by checks tried in a fixed order, where the first match wins: no
 * file at the path, a build.json beside it, a CACHEDIR.TAG file in its folder or any folder above,
 * a name ending in ".old", then a packaging variable in the environment. Only a copy that matches
 * none of these counts as "player". running_app_copy resolves its own path through canonical,
 * keeps the unresolved path when that fails, and leaves the path empty when the system gives none.
 */
#include "selfupdate/copy_kind.hpp"

#include <array>

#include "common/file_utils.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace zorvane {

namespace {

// Climbs one folder at a time and stops at the root, where the parent path equals the path itself.
bool has_cachedir_tag_above(const Path& folder) {
    Path at = folder;
    for (;;) {
        if (platform::is_file(at / "CACHEDIR.TAG")) return true;
        if (!at.has_parent_path() || at.parent_path() == at) return false;
        at = at.parent_path();
    }
}

// A trailing ".exe" is dropped before the test, so "Zorvane.OLD.exe" becomes "zorvane.old" and
// matches; a name left shorter than four characters, such as "a" from "a.exe", doesn't match.
bool named_as_old_copy(const Path& exe) {
    if (!exe.has_filename()) return false;
    std::string name = text::ascii_lower(exe.filename().native());
    if (name.size() >= 4 && name.ends_with(".exe")) {
        name.resize(name.size() - 4);
        if (name.size() < 4) return false;
    }
    return name.ends_with(".old");
}

// Any of the three variables with a non-empty value counts as packaged.
bool packaged() {
    for (const char* name : std::array{"APPIMAGE", "FLATPAK_ID", "SNAP"}) {
        auto value = platform::env_var(name);
        if (value && !value->empty()) return true;
    }
    return false;
}

}  // namespace

std::string_view copy_kind_text(CopyKind kind) {
    switch (kind) {
    case CopyKind::player: return "player";
    case CopyKind::managed: return "managed";
    case CopyKind::source: return "source";
    case CopyKind::packaged: return "packaged";
    case CopyKind::missing: return "missing";
    case CopyKind::stale: return "stale";
    }
    // Reached only for a value outside the enum.
    return "player";
}

CopyKindNote detect_copy_kind(const Path& exe) {
    if (!platform::is_file(exe)) return {CopyKind::missing, "There's no app file at " + os_text_lossy(exe) + "."};
    const Path folder = exe.has_parent_path() ? exe.parent_path() : Path(".");
    if (platform::is_file(folder / "build.json")) {
        return {CopyKind::managed,
                "This copy was built on this PC by bin/zorvane (its build.json is beside it), so it is brought up to "
                "date by building it again, never by itself."};
    }
    if (has_cachedir_tag_above(folder)) {
        return {CopyKind::source,
                "This copy was built from source (it is in a build folder), so build it again to bring it up to date."};
    }
    if (named_as_old_copy(exe)) return {CopyKind::stale, std::string(old_window_text)};
    if (packaged()) {
        return {CopyKind::packaged,
                "This copy was installed by a package or an installer, so update it the way it was installed."};
    }
    return {CopyKind::player, std::nullopt};
}

RunningCopy running_app_copy() {
    Path exe;
    if (auto module = platform::own_executable_path()) {
        auto resolved = platform::canonical(*module);
        exe = resolved ? *resolved : *module;
    }
    auto kind = detect_copy_kind(exe);
    return RunningCopy{exe, kind.kind, kind.note};
}

}  // namespace zorvane
