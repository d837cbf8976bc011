#pragma once
// The fixed hosts of this build, in one place. All lower-case, no port.
#include <string_view>

namespace zorvane::hosts {

// The maker's web site (the built-in mod's site, releases and download pages).
inline constexpr std::string_view maker_site = "zorvane.ai";
// The maker's file host: the release feed, release records and zips, the app feed and new executables.
inline constexpr std::string_view file_host = "files.zorvane.ai";
// The cloud object-storage domain a release record may name for its zip or files (subdomains of it).
inline constexpr std::string_view object_storage_domain = "r2.cloudflarestorage.com";
// The game client's web site, its forum, and the chat-invite host.
inline constexpr std::string_view client_site = "plutonium.pw";
inline constexpr std::string_view client_forum = "forum.plutonium.pw";
inline constexpr std::string_view chat_invite = "discord.gg";

}  // namespace zorvane::hosts
