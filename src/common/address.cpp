/*
 * Pure checks on addresses. split_url turns down anything outside a narrow printable-ASCII form
 * and cuts the rest into scheme, host and path. loopback_test_host and update_file_origin build on
 * it to pick where self-update files come from, and check_update_file_url holds an address to that
 * origin and a file under /app/. new_version_file_name names the downloaded program, and
 * is_allowed_link passes a link to the system opener only when it starts with an allowed host and
 * holds no space or control character.
 */
#include "common/address.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/file_utils.hpp"
#include "common/hosts.hpp"
#include "common/text.hpp"

namespace zorvane {

namespace {

// Covers space, the C0 and C1 controls, the Unicode space separators and the line and paragraph
// separators.
bool is_space_or_control(char32_t cp) {
    if (cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    if (cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A)) return true;
    return cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::optional<UrlParts> split_url(std::string_view address) {
    if (address.empty()) return std::nullopt;
    for (char c : address) {
        auto b = static_cast<unsigned char>(c);
        // With '%' and '?' refused, no address here carries encoded bytes or a query, so the parts
        // are used as they stand without decoding.
        if (b < 0x21 || b > 0x7E) return std::nullopt;
        if (c == '#' || c == '%' || c == '?' || c == '@' || c == '\\') return std::nullopt;
    }
    auto sep = address.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    UrlParts parts;
    parts.scheme = address.substr(0, sep);
    std::string_view rest = address.substr(sep + 3);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
        parts.host = rest;
    } else {
        parts.host = rest.substr(0, slash);
        parts.path = rest.substr(slash);
    }
    return parts;
}

std::optional<std::string> loopback_test_host(std::string_view address) {
    auto parts = split_url(address);
    if (!parts || parts->scheme != "http") return std::nullopt;
    constexpr std::string_view prefix = "127.0.0.1:";
    std::string_view host = parts->host;
    if (!host.starts_with(prefix)) return std::nullopt;
    std::string_view port = host.substr(prefix.size());
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return parts->host;
}

UpdateOrigin update_file_origin(std::string_view feed_address) {
    if (auto host = loopback_test_host(feed_address)) return {"http", *host};
    return {"https", std::string(hosts::file_host)};
}

std::optional<std::string> check_update_file_url(std::string_view address, std::string_view scheme,
                                                 std::string_view host) {
    auto parts = split_url(address);
    if (!parts) return "it has characters the app doesn't take (%, \\, @, ?, #, spaces or controls)";
    if (parts->scheme != scheme || parts->host != host) {
        return "it isn't on " + std::string(scheme) + "://" + std::string(host);
    }
    std::string_view path = parts->path;
    // For example "/app/1.2/z.exe" splits into "app", "1.2" and "z.exe", count 3, and passes;
    // "/app/" ends in an empty part and "/app" has count 1, so both are refused.
    if (path.starts_with('/')) path.remove_prefix(1);
    std::size_t count = 0;
    bool ok = true;
    std::size_t start = 0;
    while (ok) {
        auto end = path.find('/', start);
        std::string_view part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..") ok = false;
        if (count == 0 && part != "app") ok = false;
        ++count;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (!ok || count < 2) return "its path isn't a file under /app/";
    return std::nullopt;
}

std::string new_version_file_name(const platform::Path& program, std::string_view tag) {
    std::string name = program.filename().native();
    std::string stem;
    std::string ending;
    if (name.empty() || name == "." || name == "..") {
        // A file name that is empty, "." or ".." falls back to this stem.
        stem = "zorvane";
    } else {
        auto dot = name.rfind('.');
        // A name with no dot, or one whose only dot leads, as in ".hidden", is kept whole as the
        // stem; "zorvane.exe" with tag "0.2.0" gives "zorvane-0.2.0.new.exe".
        if (dot == std::string::npos || dot == 0) {
            stem = name;
        } else {
            stem = name.substr(0, dot);
            ending = "." + name.substr(dot + 1);
        }
    }
    return os_text_lossy(std::string_view(stem)) + "-" + std::string(tag) + ".new" +
           os_text_lossy(std::string_view(ending));
}

bool is_allowed_link(std::string_view address) {
    const std::array<std::string_view, 4> allowed_hosts = {hosts::maker_site, hosts::client_site, hosts::client_forum,
                                                           hosts::chat_invite};
    constexpr std::string_view scheme = "https://";
    if (!address.starts_with(scheme)) return false;
    std::string_view rest = address.substr(scheme.size());
    bool prefix_ok = false;
    for (auto host : allowed_hosts) {
        // The host must be followed by '/', so a longer host name that only starts with an allowed
        // one doesn't pass.
        if (rest.starts_with(host) && rest.size() > host.size() && rest[host.size()] == '/') prefix_ok = true;
    }
    if (!prefix_ok) return false;
    // Bytes that aren't text never reach the system's opener.
    if (!text::valid_utf8(address)) return false;
    return std::ranges::none_of(text::code_points_lossy(address), is_space_or_control);
}

}  // namespace zorvane
