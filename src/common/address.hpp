#pragma once
// The fixed rules an address must pass: links handed to the system opener, and the addresses
// self-update fetches from. Pure functions.
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.hpp"

namespace zorvane {

struct UrlParts {
    std::string scheme;
    std::string host;  // a port stays part of it
    std::string path;  // from the '/' after the host; empty when none
};

struct UpdateOrigin {
    std::string scheme;
    std::string host;
};

// None for anything outside printable ASCII, and for '#', '%', '?', '@', '\' or no "://".
std::optional<UrlParts> split_url(std::string_view address);
// "127.0.0.1:{1-5 digits}" for an http address on that host; otherwise none.
std::optional<std::string> loopback_test_host(std::string_view address);
// http and the loopback host for a loopback feed address, else https and the maker's file host.
UpdateOrigin update_file_origin(std::string_view feed_address);
// None when accepted, else the reason.
std::optional<std::string> check_update_file_url(std::string_view address, std::string_view scheme,
                                                 std::string_view host);
// "{stem}-{tag}.new{ending}" from the running program's file name.
std::string new_version_file_name(const platform::Path& program, std::string_view tag);
// Only https links to the maker's site, the game client's site and forum and the chat invites,
// with no white space or control character anywhere.
bool is_allowed_link(std::string_view address);

}  // namespace zorvane
