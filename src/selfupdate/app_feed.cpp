/*
 * Fetches the app's version feed, checks its minisign signature when an update key is given, then
 * parses and validates the newest entry and guards against older versions. fetch_app_feed reads
 * the feed through get_update_resource, and with a key reads the signature the same way. It then
 * checks the schema, runs validate_app_feed against the feed's own origin and compares the result
 * with read_newest_seen through is_held_back. save_newest_version writes the app-newest.json file
 * in app_home, which is the only state these calls share.
 */
#include "selfupdate/app_feed.hpp"

#include "common/app_log.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "common/versions.hpp"
#include "net/http_agent.hpp"
#include "platform/fs.hpp"
#include "selfupdate/minisign.hpp"

namespace zorvane {

namespace {

constexpr std::string_view feed_label = "the data file";
constexpr std::string_view signature_label = "the signature";
// Both limits are on what the app shows: notes_limit counts code points per text, and
// changes_limit counts change lines.
constexpr std::size_t notes_limit = 400;
constexpr std::size_t changes_limit = 30;

void log_line(const AppContext& context, const std::string& text) { append_log(context, "self-update: " + text); }

// The value in double quotes with JSON's backslash escapes.
std::string json_quoted(std::string_view value) {
    // If serialization fails, the log shows "" rather than the value.
    auto text = to_json_compact(Json(text::lossy_utf8(value)));
    return text ? *text : "\"\"";
}

AppError couldnt_check() {
    return app_error("invalid", "Couldn't check for a newer app just now. This one works as it is.");
}

AppError unsigned_feed() {
    return app_error("unsigned",
                     "A newer app may be out, but this app couldn't confirm it comes from Zorvane, so it won't update "
                     "itself from it. Get the newest app from the releases page.");
}

// Only lower-case ASCII letters, and at least one: "stable" passes, while "Beta" and "" fail.
bool only_letters(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

// Lower-case letters, digits, '_' and '-': "linux-x86_64" passes, while "Linux" or "x86.64" fail.
bool is_system_name(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// This is the shape Sha256::finish_hex produces; upper-case digits are refused.
bool is_lower_hex_64(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::size_t characters(std::string_view text) { return text::code_points_lossy(text).size(); }

}  // namespace

Result<std::string> get_update_resource(const AppContext& context, const std::string& address, std::uint64_t limit,
                                        std::string_view what) {
    const std::string label(what);
    const UpdateOrigin origin = update_file_origin(address);
    // The address is checked before any request, so nothing is fetched from a host other than
    // Zorvane's.
    if (auto reason = check_update_file_url(address, origin.scheme, origin.host)) {
        log_line(context, "refused " + label + " " + address + ": " + *reason);
        return std::unexpected(app_refusal("wrong_host",
                                           "That address isn't Zorvane's own file host, so the app won't read it.",
                                           "Nothing to do: the app reads its own versions only from Zorvane."));
    }
    const HttpAgent agent = make_http_agent(0);
    auto body = agent.get_capped(HttpRequest{address, std::nullopt}, limit);
    if (!body) {
        log_line(context, "reading " + label + " " + address + " failed: " + body.error().text);
        // An error with no HTTP status means no answer came back, which is reported as offline.
        if (!body.error().status) {
            return std::unexpected(
                app_error("offline",
                          "Couldn't check for a newer app: Zorvane can't be reached. Check your internet "
                          "connection; this app works as it is."));
        }
        const long status = *body.error().status;
        if (status == 403 || status == 404 || status == 410) {
            return std::unexpected(
                app_error("not_found", "Couldn't check for a newer app just now. This one works as it is."));
        }
        return std::unexpected(
            app_error("server_error", "Couldn't check for a newer app just now (Zorvane answered with error " +
                                          std::to_string(status) + "). This one works as it is."));
    }
    // A reply that came back without an error but with a status other than 200 is treated like a
    // missing file.
    if (body->head.status != 200) {
        log_line(context, label + " " + address + " answered " + std::to_string(body->head.status));
        return std::unexpected(
            app_error("not_found", "Couldn't check for a newer app just now. This one works as it is."));
    }
    // A body over `limit` is refused whole rather than read truncated.
    if (body->over) {
        log_line(context, label + " " + address + " is over " + std::to_string(limit) + " bytes");
        return std::unexpected(couldnt_check());
    }
    // The transfer stopped partway, so the bytes are incomplete.
    if (body->broken) {
        log_line(context, "reading " + label + " " + address + " stopped: " + *body->broken);
        return std::unexpected(
            app_error("offline",
                      "Couldn't check for a newer app just now (the check didn't download completely). "
                      "Try again later."));
    }
    return std::string(body->bytes.begin(), body->bytes.end());
}

Result<FetchedFeed> fetch_app_feed(const AppContext& context, const std::string& address,
                                   const std::optional<std::string>& update_key) {
    auto feed = get_update_resource(context, address, app_feed_limit, feed_label);
    if (!feed) return std::unexpected(feed.error());

    // With no key, the feed is taken unsigned, and signed_ stays false, which switches the
    // hold-back check off.
    bool signed_ = false;
    if (update_key) {
        // The signature sits at the feed's address plus ".sig". Any failure to read it, even while
        // offline, is reported as an unsigned feed.
        auto signature = get_update_resource(context, address + ".sig", app_feed_signature_limit, signature_label);
        if (!signature) return std::unexpected(unsigned_feed());
        // verify_feed_signature answers a reason only when the check fails.
        if (auto reason = verify_feed_signature(*update_key, *feed, text::lossy_utf8(*signature))) {
            log_line(context, address + ": " + *reason);
            return std::unexpected(unsigned_feed());
        }
        signed_ = true;
    }

    auto parsed = app_feed_from_json(*feed);
    if (!parsed) {
        log_line(context, address + " isn't JSON the app reads: " + parsed.error());
        return std::unexpected(couldnt_check());
    }
    if (parsed->schema != "zorvane-app/1") {
        log_line(context, address + " is in the format " + json_quoted(parsed->schema));
        return std::unexpected(
            app_error("invalid",
                      "This app is too old to read Zorvane's list of versions. Get the newest app from "
                      "the releases page."));
    }
    // A feed that names no newest version gives only the generic error.
    if (!parsed->newest) return std::unexpected(couldnt_check());
    // The feed's own origin is passed, so every file address must share the feed's scheme and
    // host.
    if (auto reason = validate_app_feed(*parsed->newest, update_file_origin(address))) {
        log_line(context, address + ": " + *reason);
        return std::unexpected(couldnt_check());
    }
    const auto saved = read_newest_seen(context.app_home);
    // With "1.4.0" saved, a signed feed naming "1.3.2" is held back; the same feed unsigned
    // passes.
    if (is_held_back(saved, signed_, parsed->newest->version)) {
        const std::string& version = parsed->newest->version;
        log_line(context, address + " names " + version + ", older than " + *saved + ", seen signed before: held back");
        return std::unexpected(app_error("held_back", "Couldn't check for a newer app just now: Zorvane's list names " +
                                                          version + ", older than " + *saved +
                                                          ", which this app has already seen. Try again later, or get "
                                                          "the newest app from the releases page."));
    }
    return FetchedFeed{std::move(*parsed->newest), signed_};
}

// The checks run in order, and the first failure's reason is answered; none means the entry is
// usable.
std::optional<std::string> validate_app_feed(const Newest& newest, const UpdateOrigin& origin) {
    if (!is_version_number(newest.version))
        return "the newest version " + json_quoted(newest.version) + " isn't a version number";
    if (!only_letters(newest.edition)) return "the edition " + json_quoted(newest.edition) + " isn't one";
    // The summary may hold at most 400 code points, there may be at most 30 changes, and each
    // change may hold at most 400 code points. For example, 31 one-word changes fail.
    bool notes_fit = characters(newest.summary) <= notes_limit && newest.changes.size() <= changes_limit;
    for (const auto& change : newest.changes) notes_fit = notes_fit && characters(change) <= notes_limit;
    if (!notes_fit) return "its notes are longer than the app shows";
    for (const auto& [name, file] : newest.files) {
        if (!is_system_name(name)) return "the system name " + json_quoted(name) + " isn't one";
        if (auto reason = check_update_file_url(file.url, origin.scheme, origin.host)) {
            return "the " + name + " file's address " + file.url + ": " + *reason;
        }
        // Sizes must lie in 1 to app_file_size_limit, so an empty file is refused.
        if (file.size < 1 || file.size > app_file_size_limit) {
            return "the " + name + " file's size " + std::to_string(file.size) + " is out of range";
        }
        if (!is_lower_hex_64(file.sha256)) return "the " + name + " file's sha256 isn't 64 lowercase hex characters";
    }
    return std::nullopt;
}

// A missing or unreadable file, text that isn't a JSON object, or a "version" that is missing, not
// a string or not a version number all give nullopt, which means nothing has been seen.
std::optional<std::string> read_newest_seen(const Path& app_home) {
    auto bytes = platform::read_file(app_home / "app-newest.json");
    if (!bytes) return std::nullopt;
    auto value = parse_json_bytes(std::string_view(*bytes));
    if (!value || !value->is_object()) return std::nullopt;
    auto it = value->find("version");
    if (it == value->end() || !it->is_string()) return std::nullopt;
    const std::string version = it->get<std::string>();
    if (!is_version_number(version)) return std::nullopt;
    return version;
}

bool is_held_back(const std::optional<std::string>& saved, bool signed_, std::string_view version) {
    // All three must hold: signed, something saved, and a feed version strictly below it. An equal
    // version passes.
    return signed_ && saved && compare_versions(version, *saved) == std::strong_ordering::less;
}

void save_newest_version(const Path& app_home, const std::string& version) {
    auto saved = read_newest_seen(app_home);
    // The saved version only ever rises: with "1.3.0" saved, saving "1.2.0" or "1.3.0" leaves the
    // file as it is.
    if (saved && compare_versions(*saved, version) != std::strong_ordering::less) return;
    // A failure to make the folder, serialize or write is dropped, and the caller learns nothing
    // of it.
    if (!platform::create_folders(app_home)) return;
    auto text = to_json_compact(Json::object({{"version", version}}));
    if (!text) return;
    (void)platform::write_file_replacing(app_home / "app-newest.json", *text);
}

}  // namespace zorvane
