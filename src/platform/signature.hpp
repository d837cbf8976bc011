#pragma once
// The two primitives of minisign signatures, through OpenSSL: BLAKE2b-512 and Ed25519 verification.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zorvane::platform {

std::array<std::uint8_t, 64> blake2b512(std::string_view bytes);

// Whether the signature is the key's Ed25519 signature of the message. Never throws.
bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature);

}  // namespace zorvane::platform
