#pragma once
// The host an https address leads to, as libcurl, which connects there, reads it.
#include <optional>
#include <string>
#include <string_view>

namespace zorvane {

// The host (ASCII letters lower-cased) libcurl's own URL parser takes from the address, when the
// address parses, starts with "https://", carries no user part, and that host is the very text
// between "https://" and the first '/', '?' or '#' (so a port, an escape or anything else that
// makes another reader see another host refuses it); none otherwise. Path, query and fragment may
// hold anything a URL may.
std::optional<std::string> https_address_host(std::string_view address);

}  // namespace zorvane
