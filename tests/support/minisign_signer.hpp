#pragma once
// A minisign signer for tests: a fresh Ed25519 key made at test time, its public key line, and
// signature files in minisign's own format (prehashed with BLAKE2b-512, or the legacy kind).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvane::test {

class TestSigningKey {
public:
    // A new key with a random key id.
    TestSigningKey();

    // The base64 line of the public key file.
    std::string public_key_text() const;
    // The four lines of a signature file over the data.
    std::string sign(std::string_view data, std::string_view trusted_comment = "timestamp:0",
                     bool legacy = false) const;

private:
    std::array<std::uint8_t, 8> id_{};
    std::array<std::uint8_t, 32> secret_{};
    std::array<std::uint8_t, 32> public_{};
};

}  // namespace zorvane::test
