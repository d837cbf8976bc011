/*
 * Decides whether a newer app is out and whether this copy may take it itself or must point to the
 * releases page, then turns that decision into the app_version answer. check_newest_app first uses
 * the update record to catch an old window, then fetches the signed feed, compares versions, picks
 * the file for this system and goes through a fixed order of reasons to send the user to the page.
 * app_version_report runs these steps for the running copy and this build and saves the newest
 * version seen.
 */
#include "selfupdate/newest.hpp"

#include "common/file_utils.hpp"
#include "common/text.hpp"
#include "common/versions.hpp"
#include "platform/system.hpp"
#include "selfupdate/app_feed.hpp"
#include "selfupdate/keep_old.hpp"
#include "selfupdate/swap_rights.hpp"
#include "selfupdate/update_state.hpp"

namespace zorvane {

namespace {

// True for a copy already marked stale, or, after a done or swapped update, for the kept old file
// or for a window whose path now holds the new version while this build is still the update's
// "from".
bool is_old_window(const RunningCopy& copy, const UpdateBuild& build, const std::optional<State>& state) {
    if (copy.kind == CopyKind::stale) return true;
    // A missing record or any other state (starting, swapping, failed, refused) never makes the
    // window old.
    if (!state || (state->state != "done" && state->state != "swapped")) return false;
    if (is_same_file(copy.exe, state->old)) return true;
    // The file at this copy's path is already the new version.
    return state->from == build.version && state->to != build.version && is_same_file(copy.exe, state->target) &&
           file_has_sha256(copy.exe, state->sha256);
}

Json newest_view(const Newest& newest) {
    Json changes = Json::array();
    for (const auto& change : newest.changes) changes.push_back(text::lossy_utf8(change));
    return Json::object({{"version", text::lossy_utf8(newest.version)},
                         {"edition", text::lossy_utf8(newest.edition)},
                         {"date", text::lossy_utf8(newest.date)},
                         {"summary", text::lossy_utf8(newest.summary)},
                         {"changes", changes}});
}

// done and swapped both show as "updated", failed and refused as "failed" with the stored message;
// any other state, or no record, gives null.
Json last_update_view(const Path& app_home) {
    auto state = read_update_state(app_home);
    if (!state) return nullptr;
    if (state->state == "done" || state->state == "swapped") {
        return Json::object(
            {{"state", "updated"}, {"from", text::lossy_utf8(state->from)}, {"to", text::lossy_utf8(state->to)}});
    }
    if (state->state == "failed" || state->state == "refused") {
        return Json::object({{"state", "failed"},
                             {"from", text::lossy_utf8(state->from)},
                             {"to", text::lossy_utf8(state->to)},
                             {"message", text::lossy_utf8(state->message)}});
    }
    return nullptr;
}

Json optional_text(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return text::lossy_utf8(*text);
}

}  // namespace

// Unlike the lossy text in app_version_view, a path that isn't valid UTF-8 is refused here rather
// than shown with replaced bytes.
std::expected<Json, std::string> path_to_json(const Path& path) {
    if (!text::valid_utf8(path.native())) return std::unexpected(std::string(json_path_not_utf8));
    return Json(path.native());
}

NewestDecision check_newest_app(const AppContext& context, const RunningCopy& copy, const std::string& feed_address,
                                const std::string& system, const UpdateBuild& build) {
    NewestDecision decision;
    decision.exe = copy.exe;
    // Set before any early return, so every decision carries the origin and the copy kind.
    decision.origin = update_file_origin(feed_address);
    decision.copy = copy.kind;

    // An old window returns before the feed is fetched, with its copy kind forced to stale.
    if (is_old_window(copy, build, read_update_state(context.app_home))) {
        decision.copy = CopyKind::stale;
        decision.problem =
            app_refusal("old_window", std::string(old_window_text), "Close this window, then open Zorvane again.");
        return decision;
    }

    // A failed fetch leaves newest, file and how unset and newer false.
    auto fetched = fetch_app_feed(context, feed_address, build.update_key);
    if (!fetched) {
        decision.problem = fetched.error();
        return decision;
    }
    decision.signed_ = fetched->signed_;
    // Newer only when this build is strictly lower; an equal or higher build returns at the next
    // check with how and why unset.
    decision.newer = compare_versions(build.version, fetched->newest.version) == std::strong_ordering::less;
    // The file for this system is kept even when no update is due, so the answer can show it.
    if (auto it = fetched->newest.files.find(system); it != fetched->newest.files.end()) decision.file = it->second;
    decision.newest = std::move(fetched->newest);
    if (!decision.newer) return decision;

    const Newest& newest = *decision.newest;
    auto page = [&decision](std::string why) {
        decision.how = "page";
        decision.why = std::move(why);
    };
    // The first matching reason wins: a non-public edition sends to the page even when the feed
    // has no file for this system.
    if (build.edition != "public") {
        page("This copy never replaces itself: get the new version from the releases page.");
    } else if (copy.note) {
        page(*copy.note);
    } else if (!build.update_key) {
        page(
            "This copy has no update key built in, so it can't check that an update really comes from Zorvane: get "
            "the new version from the releases page.");
    } else if (newest.edition != build.edition) {
        page("Zorvane's newest app is the " + newest.edition + " edition, not this one (" + build.edition +
             "): get it from the releases page.");
    } else if (!decision.file) {
        page("Zorvane has no file of " + newest.version + " for this system (" + system +
             ") for the app to take, so get it from the releases page.");
    } else if (auto refused = swap_refusal(copy.exe)) {
        page(std::move(*refused));
    } else if (probe_old_version_keeping(copy.exe) == OldVersionKeeping::neither) {
        // Judged before any download. A folder that takes no file at all is refused by the update itself.
        page(
            "The app can't keep its old version beside it while it replaces itself (its folder allows no second "
            "name for the app's file, and the file can't be read to copy it), so get the new version from the "
            "releases page.");
    } else {
        decision.how = "here";
    }
    return decision;
}

void save_newest_seen(const AppContext& context, const NewestDecision& decision) {
    // Saved even when the version isn't newer, but never from an unsigned feed or a decision with
    // a problem.
    if (!decision.newest || !decision.signed_ || decision.problem) return;
    save_newest_version(context.app_home, decision.newest->version);
}

Json app_version_view(const AppContext& context, const NewestDecision& decision, const UpdateBuild& build,
                      const std::string& system) {
    Json out = Json::object();
    out["have"] = build.version;
    out["edition"] = build.edition;
    out["update_key"] = build.update_key.has_value();
    out["system"] = system;
    // A path that isn't text is shown with its bad bytes replaced rather than not at all.
    out["exe"] = os_text_lossy(decision.exe);
    out["copy"] = std::string(copy_kind_text(decision.copy));
    // newest, problem, how, why and file are null when absent, so the answer always has the same
    // keys.
    out["newest"] = decision.newest ? newest_view(*decision.newest) : Json(nullptr);
    out["newer"] = decision.newer;
    out["signed"] = decision.signed_;
    out["problem"] = decision.problem ? Json::object({{"code", text::lossy_utf8(decision.problem->code)},
                                                      {"message", text::lossy_utf8(decision.problem->message)}})
                                      : Json(nullptr);
    out["how"] = optional_text(decision.how);
    out["why"] = optional_text(decision.why);
    out["file"] = decision.file ? Json::object({{"url", text::lossy_utf8(decision.file->url)},
                                                {"size", decision.file->size},
                                                {"sha256", text::lossy_utf8(decision.file->sha256)}})
                                : Json(nullptr);
    out["page"] = context.edition().releases_page;
    out["last"] = last_update_view(context.app_home);
    return out;
}

Json app_version_report(const AppContext& context) {
    const RunningCopy copy = running_app_copy();
    const UpdateBuild build = this_update_build();
    const std::string system = platform::system_name();
    const NewestDecision decision = check_newest_app(context, copy, app_feed_address(), system, build);
    // The newest version is saved before the view is built; the view itself reads only the update
    // record.
    save_newest_seen(context, decision);
    return app_version_view(context, decision, build, system);
}

}  // namespace zorvane
