/*
 * Validates a downloaded release record and turns each listed path into a path relative to the mod
 * folder. check_release_record tests schema, version, slot and fs_game. It then passes every file
 * through release_install_path, a lowercase hex SHA-256 test, the fetch-host rule and a case-blind
 * duplicate test. It also requires the slot's mod.ff and a zip with an allowed address and a
 * nonzero size. release_install_path strips "mods/<folder>/" and splits the rest on '/', accepting
 * each part only if good_name does.
 */
#include "modfiles/release_check.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "common/hosts.hpp"
#include "common/path_helpers.hpp"
#include "common/text.hpp"
#include "net/url_host.hpp"
#include "platform/fs.hpp"

namespace zorvane {

namespace {

// Same rule as the slot test used when placing: 1 to 64 ASCII letters, digits, '-' or '_'.
bool good_folder_name(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Only lowercase hex digits are accepted, so a digest written in uppercase is refused as a bad
// fingerprint.
bool is_hex64(std::string_view s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Endings of the program's own working files beside a target (hidden copies, moves, and those of
// older copies of the app), and below the names of the siblings its replacing writes use: a release
// file of such a name would be taken for one, or clobber one.
constexpr std::array<std::string_view, 5> working_endings = {".part", ".zorvane-new", ".zorvane-part", ".ruel-tmp",
                                                             ".json.part"};

// Names Windows keeps for devices, with or without an extension.
constexpr std::array<std::string_view, 4> device_names = {"con", "prn", "aux", "nul"};

bool is_device_name(std::string_view part) {
    // The base is the text before the first dot, lowercased, with trailing spaces dropped. So
    // "CON.txt", "nul" and "aux .log" all match. "com1" and "LPT9.dat" match as port names, while
    // "com0" and "com10" do not.
    std::string base = text::ascii_lower(part.substr(0, part.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (std::find(device_names.begin(), device_names.end(), base) != device_names.end()) return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' && base[3] <= '9';
}

bool good_name(std::string_view part) {
    // Empty parts come from doubled or trailing slashes, so "a//b" and "a/" are refused along with
    // "." and "..".
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part) {
        // Control bytes below 0x20 and the listed characters are refused. Bytes of 0x80 and above
        // pass, so UTF-8 names are allowed.
        if (c < 0x20 || std::string_view("\\*:?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    if (part.back() == '.' || part.back() == ' ') return false;
    const std::string lower = text::ascii_lower(part);
    // Endings are compared in lowercase, so "X.PART" is refused as well as "x.part".
    for (auto ending : working_endings) {
        if (lower.ends_with(ending)) return false;
    }
    // A name that platform::read_sibling_name reads as one of the program's sibling names is
    // refused, so a release file cannot be taken for one.
    if (platform::read_sibling_name(lower)) return false;
    return !is_device_name(part);
}

}  // namespace

bool allowed_zip_host(std::string_view address) {
    // The host compared is the one libcurl connects to, and only when it is also the host as written.
    const auto host = https_address_host(address);
    if (!host) return false;
    // Only what a DNS name holds: libcurl's IDN step would rewrite anything else (a '%', a
    // character beyond ASCII) into another host than the one compared here.
    if (!std::all_of(host->begin(), host->end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }))
        return false;
    const std::string site(hosts::maker_site);
    const std::string storage(hosts::object_storage_domain);
    // The maker's site matches itself or any subdomain of it. The storage domain matches only with
    // a subdomain in front, never on its own.
    return *host == site || host->ends_with("." + site) || host->ends_with("." + storage);
}

std::expected<platform::Path, AppError> release_install_path(std::string_view folder, std::string_view path) {
    // Every refusal here has the code "record_bad_path" and quotes the whole path.
    auto refuse = [](std::string message) { return std::unexpected(app_error("record_bad_path", std::move(message))); };
    if (!good_folder_name(folder)) return refuse("The release names a bad mod folder: " + std::string(folder));
    // Example: folder "abc" and path "mods/abc/maps/x.ff" give the prefix "mods/abc/", the rest
    // "maps/x.ff" and the relative path maps/x.ff. Both "mods/abcd/x" and "mods/abc" fail the
    // prefix test.
    const std::string prefix = "mods/" + std::string(folder) + "/";
    if (!path.starts_with(prefix))
        return refuse("The release lists a file outside the mod folder: " + std::string(path));
    std::string_view rest = path.substr(prefix.size());
    platform::Path relative;
    // Each pass takes the text up to the next slash, and the last part, with no slash after it,
    // ends the loop. So "mods/abc/" leaves an empty last part and is refused.
    for (;;) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (!good_name(part)) return refuse("The release lists a file with a bad name: " + std::string(path));
        relative /= std::string(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return relative;
}

std::vector<platform::Path> release_install_paths(const Record& record) {
    std::vector<platform::Path> out;
    for (const auto& file : record.files) {
        // Refused paths are dropped without an error. The result can then be shorter than
        // record.files, and its positions need not match file indexes.
        if (auto relative = release_install_path(record.slot, file.path)) out.push_back(std::move(*relative));
    }
    return out;
}

std::optional<AppError> check_release_record(const Record& record, std::string_view version, std::string_view slot) {
    auto invalid = [&](const std::string& reason) {
        return app_error("record_invalid", "The release information for " + std::string(version) + " looks wrong (" +
                                               reason + "). Try again later, or get the newest app from " +
                                               std::string(mod_page_short_address) + ".");
    };
    // Checks run in this order and the first failure is answered, wrapped by invalid with the
    // version and the mod page's address.
    if (record.schema != release_schema) return invalid("format " + record.schema);
    if (record.version != version) return invalid("it says version " + record.version);
    if (!good_folder_name(slot) || record.slot != slot || record.fs_game != "mods/" + std::string(slot)) {
        return invalid("mod folder " + record.slot);
    }
    if (record.files.empty()) return invalid("no files");
    std::set<std::string, std::less<>> seen;
    bool fast_file = false;
    const std::string fast_file_path = "mods/" + std::string(slot) + "/mod.ff";
    for (const auto& file : record.files) {
        // A bad path is answered with release_install_path's own "record_bad_path" error rather
        // than "record_invalid".
        if (auto relative = release_install_path(slot, file.path); !relative) return relative.error();
        if (!is_hex64(file.sha256)) return invalid("fingerprint of " + file.path);
        if (file.url && !allowed_zip_host(*file.url)) return invalid("address of " + file.path);
        // Duplicates are found with ASCII case ignored, since two paths differing only in case
        // would name one file on a case-insensitive file system.
        if (!seen.insert(text::ascii_lower(file.path)).second) return invalid(file.path + " listed twice");
        // The mod.ff test matches the exact path, case included.
        if (file.path == fast_file_path) fast_file = true;
    }
    if (!fast_file) return invalid("no mod.ff");
    // The zip's address is always checked, unlike a file's own address, which is checked only when
    // present.
    if (!allowed_zip_host(record.zip.url) || record.zip.size == 0) return invalid("the zip's address");
    return std::nullopt;
}

}  // namespace zorvane
