/*
 * Computes SHA-256 through OpenSSL's EVP digest interface, with a private State owning the EVP
 * context. A Sha256 is fed with update and ended with finish or finish_hex; finish initialises the
 * context again, so the same object can hash a new message at once. sha256_hex is the one-shot
 * form, and to_hex renders bytes as lowercase hex.
 */
#include "platform/sha256.hpp"

#include <stdexcept>

#include <openssl/evp.h>

namespace zorvane::platform {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    // EVP_MD_CTX_free accepts null, so a State whose allocation failed destroys cleanly.
    ~State() { EVP_MD_CTX_free(ctx); }
    void reset() {
        // Only a failed allocation can make these fail; that is no state to go on from.
        if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 init failed");
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (!state_->ctx) throw std::bad_alloc();
    state_->reset();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    // Empty input adds nothing to the digest, so the library call is skipped.
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(state_->ctx, out.data(), &len) != 1 || len != out.size())
        throw std::runtime_error("SHA-256 final failed");
    // Resetting after the final step leaves the object ready for a new message.
    state_->reset();
    return out;
}

std::string Sha256::finish_hex() {
    auto digest = finish();
    return to_hex(digest.data(), digest.size());
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish_hex();
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high nibble comes first: 0xa5 gives "a5".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xf]);
    }
    return out;
}

}  // namespace zorvane::platform
