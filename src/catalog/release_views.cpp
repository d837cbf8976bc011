/*
 * Builds the release list of the built-in mod from two sources read side by side: the feed on a
 * thread of its own and the download page's redirect on the calling thread. The newest version
 * comes from the page when it answered, else from the feed's stable entry. Listed versions come
 * from the feed, sorted newest first, deduplicated and cut to fifty, then the newest and installed
 * versions are added if missing. release_rows turns each entry into a row that states its relation
 * to those two versions. releases_answer returns this view or a fixed no-feed answer, depending on
 * what the mod id resolves to.
 */
#include "catalog/release_views.hpp"

#include <algorithm>
#include <thread>

#include "catalog/library.hpp"
#include "catalog/release_lookup.hpp"
#include "common/app_log.hpp"
#include "common/records_result.hpp"
#include "common/versions.hpp"
#include "modfiles/installed.hpp"

namespace zorvane {

namespace {

constexpr std::size_t most_feed_rows = 50;

// Newest first; stable_sort keeps feed order among entries that compare equal, so of two entries
// with one version string the first in the feed is the one the later unique pass keeps.
void release_order(std::vector<ListedRelease>& list) {
    std::stable_sort(list.begin(), list.end(), [](const ListedRelease& a, const ListedRelease& b) {
        return compare_versions(a.release.version, b.release.version) > 0;
    });
}

bool holds_version(const std::vector<ListedRelease>& list, const std::string& version) {
    return std::any_of(list.begin(), list.end(), [&](const ListedRelease& l) { return l.release.version == version; });
}

}  // namespace

std::vector<ListedRelease> listed_feed_releases(const std::vector<FeedRelease>& releases, const std::string& slot) {
    std::vector<ListedRelease> listed;
    for (const auto& r : releases) {
        // A release with an empty slot applies to any mod folder; entries that aren't version
        // numbers are dropped here, so every later comparison sees only versions.
        if (is_version_number(r.version) && (r.slot.empty() || r.slot == slot)) listed.push_back({r, "feed"});
    }
    return listed;
}

std::vector<ReleaseRow> release_rows(const std::vector<ListedRelease>& listed, const std::optional<std::string>& newest,
                                     const std::optional<std::string>& installed, const Edition& edition) {
    std::vector<ReleaseRow> rows;
    for (const auto& [r, listed_by] : listed) {
        ReleaseRow row;
        row.version = r.version;
        row.published = r.published;
        row.channel = r.channel.empty() ? "stable" : r.channel;
        row.newest = newest && r.version == *newest;
        row.installed = installed && r.version == *installed;
        // Newest wins over installed, so a row that is both shows "newest"; with no known newest
        // version every other non-installed row is "earlier".
        if (row.newest) {
            row.state = "newest";
        } else if (row.installed) {
            row.state = "installed";
        } else if (newest && compare_versions(r.version, *newest) > 0) {
            row.state = "later";
        } else {
            row.state = "earlier";
        }
        row.pulled = is_pulled(r);
        row.summary = r.summary;
        // A size of zero leaves size null rather than showing 0.
        if (r.zip_size > 0) row.size = r.zip_size;
        row.listed_by = listed_by;
        // For example a file base ending in '/' and version 0.1.4 give that base followed by
        // "0.1.4/release.json".
        row.record = edition.file_base + r.version + "/release.json";
        rows.push_back(std::move(row));
    }
    return rows;
}

ReleaseList release_list_view(const AppContext& context, const Edition& edition) {
    // A copy with the edition set, so the installed lookup and the feed thread work on this
    // edition without changing the caller's context.
    AppContext ctx = context;
    ctx.mod_edition = &edition;
    const std::optional<std::string> installed =
        installed_version(ctx.app_home, edition.id, mod_folder_path(ctx), edition.name);

    // The feed is read on a thread of its own while this one asks the download link. Should anything
    // throw before the join below, the thread is still joined on the way out, before the two results
    // it writes to go away.
    std::optional<std::expected<Feed, Problem>> feed_result;
    bool feed_panicked = false;
    // The thread gets its own copy of the context; feed_result and feed_panicked are read only
    // after the join, so the two threads never touch them at once.
    std::jthread feed_thread([&feed_result, &feed_panicked, own = ctx]() {
        try {
            feed_result = fetch_feed(own);
        } catch (...) {
            feed_panicked = true;
        }
    });

    std::optional<std::string> page_version;
    std::optional<Problem> page_problem;
    auto newest_link = newest_from_download_link(edition);
    if (newest_link) {
        page_version = newest_link->version;
    } else {
        const AppError& e = newest_link.error();
        append_log(ctx, "releases: the releases page's Download link: " + e.message + " (" + e.code + ")");
        // Only the "offline" code is recognised; any other failure shows its message as an
        // "invalid" page problem.
        page_problem =
            e.code == "offline" ? Problem{"offline", "Couldn't reach Zorvane."} : Problem{"invalid", e.message};
    }
    feed_thread.join();

    std::optional<Problem> feed_problem;
    std::optional<std::string> feed_updated;
    FeedMod mod;
    // feed_result stays empty only when fetch_feed threw, which also sets the flag; mod then stays
    // default, with no releases and no latest entries.
    if (feed_panicked || !feed_result) {
        feed_problem = Problem{"invalid", "Reading the list of releases stopped unexpectedly."};
    } else if (!*feed_result) {
        feed_problem = feed_result->error();
    } else {
        feed_updated = (*feed_result)->updated;
        auto it = (*feed_result)->mods.find(edition.id);
        if (it != (*feed_result)->mods.end()) mod = it->second;
    }

    std::optional<std::string> newest;
    std::string newest_from = "none";
    // The page's answer is preferred; the feed's stable pointer counts only when a feed release
    // carries that exact version and it is a version number.
    if (page_version) {
        newest = page_version;
        newest_from = "page";
    } else if (auto stable = mod.latest.find("stable"); stable != mod.latest.end()) {
        auto first = std::find_if(mod.releases.begin(), mod.releases.end(),
                                  [&](const FeedRelease& r) { return r.version == stable->second; });
        if (first != mod.releases.end() && is_version_number(first->version)) {
            newest = first->version;
            newest_from = "feed";
        }
    }

    std::vector<ListedRelease> listed = listed_feed_releases(mod.releases, edition.slot);
    release_order(listed);
    // Equal versions are neighbours after the sort, so unique keeps just the first of each.
    listed.erase(std::unique(listed.begin(), listed.end(),
                             [](const ListedRelease& a, const ListedRelease& b) {
                                 return a.release.version == b.release.version;
                             }),
                 listed.end());
    // For example 63 distinct versions keep the newest 50 and set the other 13 aside.
    const bool cut = listed.size() > most_feed_rows;
    std::vector<ListedRelease> set_aside;
    if (cut) {
        set_aside.assign(listed.begin() + most_feed_rows, listed.end());
        listed.resize(most_feed_rows);
    }
    // The newest and installed versions are added when they are version numbers not already
    // listed; one found among the set-aside entries brings back its feed details, otherwise its
    // row carries only the version, tagged with why it was added.
    for (const auto& [version, tag] : {std::pair{newest, "page"}, std::pair{installed, "installed"}}) {
        if (!version || !is_version_number(*version) || holds_version(listed, *version)) continue;
        FeedRelease release;
        release.version = *version;
        if (cut) {
            auto found = std::find_if(set_aside.begin(), set_aside.end(),
                                      [&](const ListedRelease& l) { return l.release.version == *version; });
            if (found != set_aside.end()) release = found->release;
        }
        listed.push_back({std::move(release), tag});
    }
    // Sorted again so the added versions take their place by version instead of sitting at the
    // end.
    release_order(listed);

    ReleaseList answer;
    answer.mod = {edition.id, edition.name};
    answer.installed = installed;
    answer.newest = newest;
    answer.newest_from = newest_from;
    // True only when both versions are known and the installed one compares lower, e.g. 0.1.3
    // installed with 0.1.4 newest.
    answer.update_available = installed && newest && compare_versions(*installed, *newest) < 0;
    answer.releases = release_rows(listed, newest, installed, edition);
    // Only a feed problem makes the list incomplete; a failed page lookup is reported but leaves
    // it complete.
    answer.complete = !feed_problem;
    answer.problems = {feed_problem, page_problem};
    answer.sources = {feed_address(), feed_updated, edition.file_base + "<version>/release.json", edition.download_page,
                      edition.releases_page};
    return answer;
}

std::expected<Json, AppError> releases_answer(const AppContext& context, const std::optional<std::string>& mod_id) {
    auto target = resolve_mod(context, mod_id);
    if (!target) return std::unexpected(target.error());
    if (const auto* built_in = std::get_if<BuiltIn>(&*target)) {
        return record_answer(release_list_view(built_in->context, built_in->context.edition()));
    }
    // Any target that isn't BuiltIn is read as Elsewhere; its library entry supplies the id, name
    // and installed version.
    auto entry = find_mod(context, std::get<Elsewhere>(*target).id);
    if (!entry) return std::unexpected(entry.error());
    NoReleaseList answer;
    answer.mod = {entry->id, entry->name};
    answer.installed = entry->installed;
    return record_answer(answer);
}

}  // namespace zorvane
