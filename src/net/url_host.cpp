#include "net/url_host.hpp"

#include <curl/curl.h>

#include <memory>

#include "common/text.hpp"

namespace zorvane {

namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};

}  // namespace

std::optional<std::string> https_address_host(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    if (!address.starts_with(scheme)) return std::nullopt;
    // curl_url_set reads a C string: a NUL would hide the rest of the address from it.
    const std::string text(address);
    if (text.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;

    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
        std::unique_ptr<char, TextFree> owned(value);
        return std::string(value);
    };
    if (part(CURLUPART_SCHEME) != std::optional<std::string>("https")) return std::nullopt;
    // A user part (even an empty one) or a password: the text before '@' is no host.
    if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD)) return std::nullopt;
    auto host = part(CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;

    std::string_view written = address.substr(scheme.size());
    written = written.substr(0, written.find_first_of("/?#"));
    if (text::ascii_lower(*host) != text::ascii_lower(written)) return std::nullopt;
    return text::ascii_lower(*host);
}

}  // namespace zorvane
