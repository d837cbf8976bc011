#pragma once
// Checking a minisign signature: the public key line, the four-line signature file, the key id,
// the signature over the data's BLAKE2b-512 hash and the global signature over the trusted comment.
#include <optional>
#include <string>
#include <string_view>

namespace zorvane {

// None when the signature checks; else the reason, such as
// "the signature doesn't check (it was made with another key)".
std::optional<std::string> verify_feed_signature(std::string_view key_text, std::string_view data,
                                                 std::string_view signature_text);

}  // namespace zorvane
