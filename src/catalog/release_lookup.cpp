/*
 * Finds releases on the maker's site: the newest version is read from the redirect the download
 * page answers with, and a given version's release record is downloaded, parsed and checked.
 * Failures become AppErrors: a failure with no HTTP status is "offline", and an answer the code
 * can't read is "site_changed". version_from_download_link turns a redirect address into a version
 * by stripping the edition's zip prefix and ".zip".
 */
#include "catalog/release_lookup.hpp"

#include "common/hosts.hpp"
#include "common/text.hpp"
#include "common/versions.hpp"
#include "modfiles/release_check.hpp"

namespace zorvane {

namespace {

// 64 MiB, 64 times the feed's cap.
constexpr std::uint64_t record_cap = 64ull << 20;

AppError plain_error(std::string code, std::string message) { return app_error(std::move(code), std::move(message)); }

AppError site_changed() {
    return plain_error("site_changed",
                       "Zorvane's download link answered in a way this app doesn't understand. Get the newest app from "
                       "Zorvane/ruel.");
}

}  // namespace

// The message stays general; the transport error's own text goes under details.cause.
AppError offline_error(const HttpError& error) {
    AppError e = app_error("offline", "Couldn't reach Zorvane.");
    e.fix = "Check that this PC is online (open any website), then try again. Nothing was changed.";
    e.details = Json::object({{"cause", error.text}});
    return e;
}

std::optional<std::string> version_from_download_link(const Edition& edition, std::string_view address) {
    address = address.substr(0, address.find_first_of("?#"));
    const auto slash = address.rfind('/');
    std::string_view name = slash == std::string_view::npos ? address : address.substr(slash + 1);
    constexpr std::string_view ending = ".zip";
    const std::string_view prefix = edition.zip_prefix;
    if (name.size() < prefix.size() + ending.size()) return std::nullopt;
    if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - ending.size()) != ending)
        return std::nullopt;
    std::string_view version = name.substr(prefix.size(), name.size() - prefix.size() - ending.size());
    if (!is_version_number(version)) return std::nullopt;
    return std::string(version);
}

std::expected<NewestRelease, AppError> newest_from_download_link(const Edition& edition) {
    const HttpAgent agent = make_http_agent(0);
    // The answer's body is never read: the redirect's head says it all.
    auto answer = agent.get(
        HttpRequest{edition.download_page, std::nullopt}, [](const HttpHead&) { return false; }, {}, AnswerTime::whole);
    if (!answer) {
        // Without a status the site wasn't reached; an error that carries a status is taken as the
        // site having changed.
        if (!answer.error().status) return std::unexpected(offline_error(answer.error()));
        return std::unexpected(site_changed());
    }
    const HttpHead& head = answer->head;
    // Only a 3xx with a non-empty Location counts; a 200, or a redirect whose file name doesn't
    // parse, ends in site_changed.
    if (head.status >= 300 && head.status <= 399) {
        const std::string location = head.header("location").value_or("");
        if (!location.empty()) {
            // A Location starting with '/' is taken as a path on the maker's site over https.
            const std::string address =
                location.front() == '/' ? "https://" + std::string(hosts::maker_site) + location : location;
            if (auto version = version_from_download_link(edition, address)) return NewestRelease{*version, address};
        }
    }
    return std::unexpected(site_changed());
}

std::expected<Record, AppError> fetch_release_record(const Edition& edition, const std::string& version) {
    // The version is checked before any request, so text that isn't a version number never becomes
    // part of the record's address.
    if (!is_version_number(version)) {
        return std::unexpected(
            plain_error("bad_version", text::shown_text(version) + " is not a version number like 0.1.4."));
    }
    const HttpAgent agent = make_http_agent(5);
    auto body = agent.get_capped(HttpRequest{edition.file_base + version + "/release.json", std::nullopt}, record_cap);
    if (!body) {
        // Only 404 means the version is absent; any other failure, with or without a status, is
        // answered as offline.
        if (body.error().status == 404) {
            return std::unexpected(
                plain_error("no_such_version", "There is no " + edition.name + " " + version + " on Zorvane."));
        }
        return std::unexpected(offline_error(body.error()));
    }
    if (body->broken) {
        return std::unexpected(plain_error("offline", "The release information for " + version +
                                                          " didn't download completely (" + *body->broken +
                                                          "). Try again."));
    }
    auto record =
        record_from_json(std::string_view(reinterpret_cast<const char*>(body->bytes.data()), body->bytes.size()));
    if (!record) {
        return std::unexpected(plain_error("record_invalid", "The release information for " + version +
                                                                 " couldn't be read (" + record.error() + ")."));
    }
    // check_release_record also requires the record to name the requested version and the
    // edition's slot.
    if (auto refused = check_release_record(*record, version, edition.slot)) return std::unexpected(*refused);
    return *record;
}

}  // namespace zorvane
