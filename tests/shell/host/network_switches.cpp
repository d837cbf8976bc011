#include "network_switches.hpp"

#include <charconv>
#include <optional>

#include "platform/fs.hpp"

namespace zorvane::test {

namespace {

// Letters, digits, dots and hyphens, as the fixed hosts and storage buckets are written.
bool is_host_name(std::string_view host) {
    // An empty host fails here. This also rejects a --connect value with no '=', because its host
    // part is cut to nothing.
    if (host.empty()) return false;
    for (char c : host) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<int> port_number(std::string_view text) {
    int port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars takes no sign or spaces, the end check refuses trailing text such as 80x, and 0
    // or 65536 fall outside the range.
    if (ec != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

std::expected<bool, std::string> take_network_switch(std::string_view name, const std::string& value,
                                                     HttpSettings& settings) {
    if (name == "--connect") {
        // The split is at the last '=', so a=b=80 gives host a=b, which then fails the letter
        // check.
        const auto equals = value.rfind('=');
        const std::string host = value.substr(0, equals == std::string::npos ? 0 : equals);
        const auto port = equals == std::string::npos ? std::nullopt : port_number(value.substr(equals + 1));
        if (!is_host_name(host) || !port) return std::unexpected("--connect takes HOST=PORT, not " + value);
        settings.connect_to.push_back(host + ":443:127.0.0.1:" + std::to_string(*port));
        return true;
    }
    if (name == "--trust") {
        auto pem = platform::read_file(value);
        if (!pem) return std::unexpected("can't read " + value + ": " + pem.error().text);
        // Appended, so each repeated --trust adds its file's certificates to the earlier ones.
        settings.extra_ca_pem += *pem;
        return true;
    }
    return false;
}

}  // namespace zorvane::test
