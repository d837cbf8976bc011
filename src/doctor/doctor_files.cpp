/*
 * Helpers the doctor's checks share: listing the player's files that an install plan would move
 * aside, testing whether a folder's main file starts with the expected bytes, building the
 * developer-copy finding and the own-files sentence, and turning paths into texts relative to a
 * base. check_mod_files merges the installed release's record into the on-disk index before
 * planning, so those files count as the app's. The path helpers all go through relative_path_text,
 * so a path outside the base is shown whole.
 */
#include "doctor/doctor_files.hpp"

#include <algorithm>
#include <array>

#include "catalog/release_lookup.hpp"
#include "common/file_utils.hpp"
#include "common/path_helpers.hpp"
#include "modfiles/change_plan.hpp"
#include "modfiles/installed.hpp"
#include "modfiles/release_check.hpp"
#include "modfiles/your_files.hpp"

namespace zorvane {

std::vector<std::string> check_mod_files(const AppContext& ctx, const Path& mod_folder, const Record& release,
                                         const std::optional<std::string>& installed) {
    const Edition& edition = ctx.edition();
    InstalledIndex index = build_installed_index(ctx.app_home, edition.id, mod_folder);
    // If the installed version's record can't be fetched, the index built from disk alone is used
    // for the plan.
    if (installed) {
        if (auto record = fetch_release_record(edition, *installed))
            index = add_release_files(std::move(index), *record);
    }
    const ChangePlan plan = plan_changes(mod_folder, release, index, true);
    std::vector<std::string> paths;
    paths.reserve(plan.entries.size());
    // Only each plan entry's path is kept, in plan order.
    for (const auto& entry : plan.entries) paths.push_back(entry.path);
    return paths;
}

bool is_fast_file(const Path& folder) {
    auto file = platform::File::open(folder / "mod.ff", platform::File::Mode::read);
    if (!file) return false;
    // Zero-filled, and all 8 bytes must arrive. A read error or a zero-byte read first returns
    // false, so a 5-byte file fails even if it begins with the tag.
    std::array<char, 8> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        auto n = file->read(std::span<char>(head.data() + got, head.size() - got));
        if (!n || *n == 0) return false;
        got += *n;
    }
    // Only the first four of the eight bytes are compared; the other four only have to exist.
    return std::string_view(head.data(), 4) == "TAff";
}

Finding developer_copy_finding(const Path& mod_folder, const std::string& sentence) {
    if (is_fast_file(mod_folder)) {
        return Finding{"files", "note", "Your developer copy holds your own build",
                       sentence + " A developer copy holds your own build, and the app leaves it alone.", "none"};
    }
    return Finding{"files", "problem", "Your developer copy can't load: its main game file is missing or isn't one",
                   "Black Ops II loads the mod from one main file in its folder. The app doesn't change a developer "
                   "copy: rebuild or reinstall it the way you made it.",
                   "none"};
}

std::string own_files_sentence(const AppContext& ctx, const std::vector<std::string>& paths) {
    // With no paths the text is empty, so callers can append the result without a check.
    if (paths.empty()) return "";
    // One path gives "is" and "it"; two or more give "are" and "them". The text starts with a
    // space so it can follow a sentence.
    const bool one = paths.size() == 1;
    const std::string it = one ? "it" : "them";
    return " " + kept_display_names(paths) + (one ? " is" : " are") + " yours, not the mod's own: Fix moves " + it +
           " into Your files (" + os_text_lossy(your_files_path(ctx.app_home, ctx.edition().name)) +
           "), never deleting " + it + ".";
}

std::string relative_path_text(const Path& path, const Path& base) {
    if (auto below = path_below(path, base)) return os_text_lossy(*below);
    return os_text_lossy(path);
}

std::vector<std::string> relative_slash_paths(const std::vector<Path>& paths, const Path& base) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& path : paths) out.push_back(with_forward_slashes(relative_path_text(path, base)));
    return out;
}

std::vector<std::string> release_paths_of(const std::vector<std::size_t>& indexes, const Record& release) {
    std::vector<std::string> out;
    out.reserve(indexes.size());
    for (std::size_t i : indexes) {
        // An out-of-range index yields an empty text instead of failing, which keeps the output
        // one-to-one with the indexes.
        if (i >= release.files.size()) {
            out.emplace_back();
            continue;
        }
        auto relative = release_install_path(release.slot, release.files[i].path);
        out.push_back(relative ? with_forward_slashes(os_text_lossy(*relative)) : std::string());
    }
    return out;
}

std::vector<std::string> global_script_names(const std::vector<Path>& scripts, const AppContext& ctx) {
    const Path t6 = storage_t6_path(ctx);
    std::vector<std::string> out;
    // Stops after six names; global_scripts adds the count of the rest.
    for (std::size_t i = 0; i < scripts.size() && i < 6; ++i) out.push_back(relative_path_text(scripts[i], t6));
    return out;
}

}  // namespace zorvane
