/*
 * Checks a minisign signature over feed data against a built-in public key. Text becomes bytes
 * through a strict base64 decoder, the key line and the four-line signature file are split into
 * fixed-size fields, and check then compares the key id, verifies an Ed25519 signature over the
 * data's BLAKE2b-512 hash, and verifies the global signature over the signature bytes followed by
 * the trusted comment. Each stage reports failure as a readable reason, and verify_feed_signature
 * wraps it in a sentence naming that stage.
 */
#include "selfupdate/minisign.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <span>
#include <vector>

#include "platform/signature.hpp"

namespace zorvane {

namespace {

using Bytes = std::vector<std::uint8_t>;

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict standard base64 of exactly `size` bytes: the one text of that length, padding included,
// with unused bits zero.
std::optional<Bytes> decode_base64(std::string_view text, std::size_t size) {
    const std::size_t expected_length = (size + 2) / 3 * 4;
    if (text.size() != expected_length) return std::nullopt;
    // The number of '=' the last group must end with: 0 for 42 bytes, 1 for 74, 2 for 64.
    const std::size_t padding = (3 - size % 3) % 3;
    Bytes out;
    // Every group yields three bytes, so up to two bytes beyond `size` are written before the
    // resize.
    out.reserve(size + 2);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            // Only the last group's final `padding` places must be '='; an '=' anywhere else fails
            // in base64_value.
            const bool pad_place = at + 4 == text.size() && i >= 4 - padding;
            int value = 0;
            if (pad_place) {
                if (c != '=') return std::nullopt;
            } else {
                value = base64_value(c);
                if (value < 0) return std::nullopt;
            }
            // A pad place adds six zero bits, so the group keeps its 24-bit layout.
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }
    // The bytes that padding stands for must be zero, or two texts would give one value.
    for (std::size_t i = size; i < out.size(); ++i) {
        if (out[i] != 0) return std::nullopt;
    }
    // Drops the padding bytes, already checked to be zero.
    out.resize(size);
    return out;
}

std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The 8-byte key id and the 32-byte Ed25519 key that follow the two-byte algorithm tag.
struct PublicKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global{};
};

// Each decoded blob is a two-byte algorithm tag, an 8-byte key id and the key or signature itself.
constexpr std::size_t key_bytes = 2 + 8 + 32;
constexpr std::size_t signature_bytes = 2 + 8 + 64;

// Surrounding whitespace is trimmed first; any tag other than "Ed" is refused.
std::expected<PublicKey, std::string> decode_key(std::string_view text) {
    auto bytes = decode_base64(trim(text), key_bytes);
    if (!bytes)
        return std::unexpected("it isn't the " + std::to_string((key_bytes + 2) / 3 * 4) +
                               " base64 characters of a key");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected("it isn't an Ed25519 key");
    PublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

// Splits on '\n' and drops one '\r' before it; "a\n" gives one line, "a\n\nb" gives three, an
// empty text none.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::expected<Signature, std::string> decode_signature(std::string_view text) {
    constexpr std::string_view untrusted_prefix = "untrusted comment: ";
    constexpr std::string_view trusted_prefix = "trusted comment: ";
    auto lines = lines_of(text);
    // Nothing but empty lines may follow the four.
    while (lines.size() > 4 && trim(lines.back()).empty()) lines.pop_back();
    // Only trailing empty lines were dropped, so a blank line before or between the four still
    // fails here.
    if (lines.size() != 4) return std::unexpected(std::string("it isn't four lines"));
    if (!lines[0].starts_with(untrusted_prefix))
        return std::unexpected(std::string("its first line isn't an untrusted comment"));
    if (!lines[2].starts_with(trusted_prefix))
        return std::unexpected(std::string("its third line isn't a trusted comment"));
    auto main = decode_base64(lines[1], signature_bytes);
    if (!main)
        return std::unexpected("its signature line isn't " + std::to_string((signature_bytes + 2) / 3 * 4) +
                               " base64 characters");
    // Unlike the key, these two lines are not trimmed: any stray character makes the length wrong.
    auto global = decode_base64(lines[3], 64);
    if (!global) return std::unexpected(std::string("its global signature line isn't 88 base64 characters"));

    Signature sig;
    const std::uint8_t a = (*main)[0];
    const std::uint8_t b = (*main)[1];
    // "ED" marks the prehashed kind and "Ed" the legacy kind; both are read here so check can name
    // the legacy kind as its reason.
    if (a == 'E' && b == 'D') {
        sig.prehashed = true;
    } else if (!(a == 'E' && b == 'd')) {
        return std::unexpected(std::string("it isn't an Ed25519 signature"));
    }
    std::copy_n(main->begin() + 2, 8, sig.key_id.begin());
    std::copy_n(main->begin() + 10, 64, sig.signature.begin());
    // The comment is kept byte for byte after its prefix, since the global signature is checked
    // over exactly these bytes.
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::copy(global->begin(), global->end(), sig.global.begin());
    return sig;
}

// Checks run in order (kind, key id, data, trusted comment) and the first failure is the reason
// returned.
std::optional<std::string> check(const PublicKey& key, std::string_view data, const Signature& sig) {
    if (!sig.prehashed) return "it is of the legacy kind, made over the data itself, which the app doesn't take";
    if (sig.key_id != key.id) return "it was made with another key";
    const auto hash = platform::blake2b512(data);
    if (!platform::ed25519_verify(key.key, hash, sig.signature)) return "the data doesn't match it";
    // The global message is the 64 signature bytes followed by the trusted comment, which binds
    // the comment to this signature.
    std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
    global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (!platform::ed25519_verify(key.key, global_message, sig.global)) return "its trusted comment doesn't match it";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> verify_feed_signature(std::string_view key_text, std::string_view data,
                                                 std::string_view signature_text) {
    auto key = decode_key(key_text);
    // A key that fails to decode is reported before the signature is read at all.
    if (!key) return "the built-in key can't be read (" + key.error() + ")";
    auto sig = decode_signature(signature_text);
    if (!sig) return "the signature can't be read (" + sig.error() + ")";
    if (auto failed = check(*key, data, *sig)) return "the signature doesn't check (" + *failed + ")";
    return std::nullopt;
}

}  // namespace zorvane
