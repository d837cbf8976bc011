/*
 * Checks the catalog relies on: the installed version read from a mod folder's mod.json, whether a
 * download address points at an allowed host, whether a release record is sound for a version and
 * mod folder, and the refusal for an unknown area. check_release_record runs its checks in order
 * and answers the first failure, using good_folder_name, bad_path, is_hex64 and allowed_zip_host
 * for the per-field tests.
 */
#include "catalog/neighbours.hpp"

#include <algorithm>
#include <set>

#include "common/hosts.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace zorvane::catalog_local {

namespace {

// 1 to 64 characters, each an ASCII letter, digit, '-' or '_'; dots aren't allowed, so the name
// can't be "." or "..".
bool good_folder_name(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::optional<AppError> bad_path(std::string_view slot, const std::string& path) {
    if (!good_folder_name(slot)) return app_error("record_bad_path", "The release names a bad mod folder: " + std::string(slot));
    const std::string prefix = "mods/" + std::string(slot) + "/";
    if (!path.starts_with(prefix)) return app_error("record_bad_path", "The release lists a file outside the mod folder: " + path);
    std::string_view rest = std::string_view(path).substr(prefix.size());
    for (;;) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        bool bad = part.empty() || part == "." || part == "..";
        for (unsigned char c : part) {
            if (c < 0x20 || std::string_view("\\*:?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) bad = true;
        }
        if (bad) return app_error("record_bad_path", "The release lists a file with a bad name: " + path);
        // The last part has no slash after it, so the loop ends once that part has passed.
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return std::nullopt;
}

bool is_hex64(std::string_view s) {
    // Lowercase hex only; an uppercase fingerprint is refused.
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::optional<std::string> installed_version(const platform::Path&, const std::string&, const platform::Path& mod_folder,
                                             const std::string& mod_name) {
    auto text = platform::read_file(mod_folder / "mod.json");
    if (!text) return std::nullopt;
    // Leading byte order marks are stripped first so a file saved with one still parses.
    auto doc = parse_json_text(without_leading_boms(*text));
    if (!doc || !doc->is_object()) return std::nullopt;
    auto name = doc->find("name");
    auto version = doc->find("version");
    // A mod.json whose name differs from the mod's counts as not installed, as does one whose
    // version isn't a string.
    if (name == doc->end() || !name->is_string() || name->get<std::string>() != mod_name) return std::nullopt;
    if (version == doc->end() || !version->is_string()) return std::nullopt;
    return version->get<std::string>();
}

bool allowed_zip_host(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    if (!address.starts_with(scheme)) return false;
    std::string_view rest = address.substr(scheme.size());
    const std::string host = text::ascii_lower(rest.substr(0, rest.find('/')));
    if (host.empty()) return false;
    const std::string site(hosts::maker_site);
    // Matching "." plus the site lets subdomains pass, while a host that only ends in the same
    // letters, like "xsite" for "site", doesn't.
    return host == site || host.ends_with("." + site) || host.ends_with("." + std::string(hosts::object_storage_domain));
}

std::optional<AppError> check_release_record(const Record& record, const std::string& version, const std::string& slot) {
    auto invalid = [&](const std::string& what) {
        return app_error("record_invalid", "The release information for " + version + " looks wrong (" + what +
                                               "). Try again later, or get the newest app from " +
                                               std::string(hosts::maker_site) + "/ruel.");
    };
    if (record.schema != "zorvane-release/1") return invalid("format " + record.schema);
    if (record.version != version) return invalid("it says version " + record.version);
    if (!good_folder_name(slot) || record.slot != slot || record.fs_game != "mods/" + slot) return invalid("mod folder " + record.slot);
    if (record.files.empty()) return invalid("no files");
    std::set<std::string> seen;
    bool fast_file = false;
    for (const auto& file : record.files) {
        if (auto e = bad_path(slot, file.path)) return e;
        if (!is_hex64(file.sha256)) return invalid("fingerprint of " + file.path);
        if (file.url && !allowed_zip_host(*file.url)) return invalid("address of " + file.path);
        // Paths are compared lowercased, so "mods/a/X.ff" and "mods/a/x.ff" count as one file
        // listed twice.
        if (!seen.insert(text::ascii_lower(file.path)).second) return invalid(file.path + " listed twice");
        // The release must list mod.ff at the top of the mod folder, spelled with exactly that
        // case.
        if (file.path == "mods/" + slot + "/mod.ff") fast_file = true;
    }
    if (!fast_file) return invalid("no mod.ff");
    // The whole-release zip must be on an allowed host and have a non-zero size.
    if (!allowed_zip_host(record.zip.url) || record.zip.size == 0) return invalid("the zip's address");
    return std::nullopt;
}

AppError no_such_area(const std::string& area) {
    return app_refusal("no_such_area", "There is no area \"" + area + "\".", "Use one of: guard.");
}

}  // namespace zorvane::catalog_local
