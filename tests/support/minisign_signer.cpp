/*
 * Makes an Ed25519 key from random bytes and writes minisign public key and signature text with
 * OpenSSL. sign() signs the raw data (legacy) or its BLAKE2b-512 digest, then signs that signature
 * joined with the trusted_comment text, and base64-encodes each line with the key id inside.
 */
#include "support/minisign_signer.hpp"

#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace zorvane::test {

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
    // EVP_EncodeBlock writes 4 padded bytes per 3 input bytes plus a closing NUL, hence the +1: 42
    // bytes get a 57-byte buffer, n is 56, and the resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::array<std::uint8_t, 64> ed25519_sign(const std::array<std::uint8_t, 32>& secret,
                                          const std::vector<std::uint8_t>& message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<std::uint8_t, 64> sig{};
    std::size_t size = sig.size();
    // Ed25519 signs in one pass with no separate digest, so init gets a null digest and the whole
    // message goes to EVP_DigestSign.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &size, message.data(), message.size()) != 1) {
        throw std::runtime_error("Ed25519 signing failed");
    }
    return sig;
}

}  // namespace

TestSigningKey::TestSigningKey() {
    if (RAND_bytes(id_.data(), static_cast<int>(id_.size())) != 1 ||
        RAND_bytes(secret_.data(), static_cast<int>(secret_.size())) != 1) {
        throw std::runtime_error("no random bytes");
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret_.data(), secret_.size()), EVP_PKEY_free);
    std::size_t size = public_.size();
    // The public key is derived from the 32-byte random seed, not drawn on its own.
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_.data(), &size) != 1) throw std::runtime_error("no key");
}

std::string TestSigningKey::public_key_text() const {
    // Two algorithm bytes, the 8-byte id and the 32-byte key: 42 bytes, 56 base64 characters.
    std::vector<std::uint8_t> bytes = {'E', 'd'};
    bytes.insert(bytes.end(), id_.begin(), id_.end());
    bytes.insert(bytes.end(), public_.begin(), public_.end());
    return base64(bytes);
}

std::string TestSigningKey::sign(std::string_view data, std::string_view trusted_comment, bool legacy) const {
    std::vector<std::uint8_t> message(data.begin(), data.end());
    if (!legacy) {
        std::array<std::uint8_t, 64> hash{};
        unsigned int size = 0;
        EVP_Digest(data.data(), data.size(), hash.data(), &size, EVP_blake2b512(), nullptr);
        message.assign(hash.begin(), hash.end());
    }
    const auto signature = ed25519_sign(secret_, message);
    // The algorithm bytes differ only in case: "ED" marks a signature over the digest, "Ed" one
    // over the raw data.
    std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
    line.insert(line.end(), id_.begin(), id_.end());
    line.insert(line.end(), signature.begin(), signature.end());
    // The second signature covers the first signature's 64 bytes followed by the trusted_comment
    // text, so altering that line breaks it.
    std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    const auto global = ed25519_sign(secret_, global_message);
    return "untrusted comment: signature from a test key\n" + base64(line) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
           base64(std::vector<std::uint8_t>(global.begin(), global.end())) + "\n";
}

}  // namespace zorvane::test
