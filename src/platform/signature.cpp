/*
 * Computes BLAKE2b-512 digests and checks Ed25519 signatures through OpenSSL's one-shot EVP calls.
 * The two functions share no state and can be called in any order.
 */
#include "platform/signature.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace zorvane::platform {

std::array<std::uint8_t, 64> blake2b512(std::string_view bytes) {
    std::array<std::uint8_t, 64> out{};
    unsigned int size = 0;
    // Only a failed allocation can make this fail; that is no state to go on from.
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_blake2b512(), nullptr) != 1 || size != out.size())
        throw std::runtime_error("BLAKE2b-512 failed");
    return out;
}

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), EVP_PKEY_free);
    // A key OpenSSL can't build from the 32 bytes counts as a failed check and answers false, just
    // as a failed allocation of the context does.
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx) return false;
    // Ed25519 hashes the message itself, so no digest is named here, and the whole message goes to
    // one EVP_DigestVerify call rather than to update steps.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace zorvane::platform
