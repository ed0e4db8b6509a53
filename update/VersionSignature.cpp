/*
 * Signs text with Ed25519 through libsodium and checks such signatures, which travel in a trailing
 * XML comment. SignatureStart decides where the signed bytes end; Sign, Unsigned and Verify all
 * rely on it, so signer and checker cut the text at the same byte. Keys are passed as hex, and
 * both Generate and Sign obtain their pair through FromKeyText. Sign throws on a bad key, whereas
 * Verify returns nothing and fills in a reason.
 */
#include "update/VersionSignature.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace Custom {

namespace {

constexpr std::string_view kOpen = "<!-- ed25519:";
constexpr std::string_view kClose = "-->";

// The static keeps the first result, so after a failed start each later call throws too.
void InitSodium() {
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw std::runtime_error("libsodium could not be initialised");
}

std::string Trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

bool FromHex(std::string_view hex, unsigned char* out, size_t size) {
    if (hex.size() != size * 2) return false;
    size_t written = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(out, size, hex.data(), hex.size(), nullptr, &written, &end) != 0)
        return false;
    // Given an end pointer, sodium_hex2bin reports success even when it stops early at a non-hex
    // character, so the count and the stop position must both be checked.
    return written == size && end == hex.data() + hex.size();
}

std::string ToHex(const unsigned char* data, size_t size) {
    // sodium_bin2hex also writes a terminating NUL: 32 bytes need 65 characters, and pop_back
    // leaves 64.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}

// Start of the signature line, or npos.
size_t SignatureStart(std::string_view text) {
    // The last marker counts; an earlier one in the body is ordinary signed content.
    size_t at = text.rfind(kOpen);
    if (at == std::string_view::npos) return at;
    if (at != 0 && text[at - 1] != '\n') return std::string_view::npos;
    std::string_view rest = text.substr(at);
    size_t close = rest.find(kClose);
    if (close == std::string_view::npos) return std::string_view::npos;
    // Only blanks may follow the closing marker. Otherwise text after the signature, which it does
    // not cover, would pass as part of a signed record.
    for (char c : rest.substr(close + kClose.size()))
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return std::string_view::npos;
    return at;
}

}  // namespace

VersionSignature::KeyPair VersionSignature::Generate() {
    InitSodium();
    unsigned char seed[crypto_sign_SEEDBYTES];
    randombytes_buf(seed, sizeof seed);
    auto pair = FromKeyText(ToHex(seed, sizeof seed));
    sodium_memzero(seed, sizeof seed);
    return *pair;
}

std::optional<VersionSignature::KeyPair> VersionSignature::FromKeyText(std::string_view keyText) {
    InitSodium();
    std::string hex = Trimmed(keyText);
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    bool ok = false;
    // The length picks the form: 64 digits are a seed, 128 a secret key from which the seed is
    // extracted. The public key is then derived from the seed in both cases.
    if (FromHex(hex, seed, sizeof seed)) {
        ok = true;
    } else if (FromHex(hex, sk, sizeof sk)) {
        crypto_sign_ed25519_sk_to_seed(seed, sk);
        ok = true;
    }
    std::optional<KeyPair> pair;
    if (ok && crypto_sign_seed_keypair(pk, sk, seed) == 0)
        pair = KeyPair{ToHex(pk, sizeof pk), ToHex(seed, sizeof seed)};
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(sk, sizeof sk);
    sodium_memzero(hex.data(), hex.size());
    return pair;
}

std::string_view VersionSignature::Unsigned(std::string_view text) {
    size_t at = SignatureStart(text);
    // The result is a view into the caller's text and keeps the line break before the marker.
    return at == std::string_view::npos ? text : text.substr(0, at);
}

std::string VersionSignature::Sign(std::string_view text, std::string_view keyText) {
    InitSodium();
    auto pair = FromKeyText(keyText);
    if (!pair) throw std::invalid_argument("not an Ed25519 key (64 or 128 hexadecimal digits)");
    std::string message(Unsigned(text));
    // SignatureStart accepts a marker only at the start of a line, so "abc" is signed as "abc\n";
    // the added break is part of the signed bytes.
    if (message.empty() || message.back() != '\n') message += '\n';
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    FromHex(pair->seedHex, seed, sizeof seed);
    crypto_sign_seed_keypair(pk, sk, seed);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), sk);
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(sk, sizeof sk);
    sodium_memzero(pair->seedHex.data(), pair->seedHex.size());
    return message + std::string(kOpen) + ToHex(sig, sizeof sig) + " " + std::string(kClose) + "\n";
}

std::optional<std::string> VersionSignature::Verify(std::string_view text,
                                                    std::string_view publicKeyHex,
                                                    std::string& reason) {
    InitSodium();
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    if (!FromHex(Trimmed(publicKeyHex), pk, sizeof pk)) {
        reason = "the setting \"update.PublicKey\" is not a public key (64 hexadecimal digits)";
        return std::nullopt;
    }
    size_t at = SignatureStart(text);
    if (at == std::string_view::npos) {
        reason = "the record carries no signature line";
        return std::nullopt;
    }
    std::string_view line = text.substr(at + kOpen.size());
    // SignatureStart has already found a closing marker, so this find succeeds.
    std::string hex = Trimmed(line.substr(0, line.find(kClose)));
    unsigned char sig[crypto_sign_BYTES];
    if (!FromHex(hex, sig, sizeof sig)) {
        reason = "the signature is not 128 hexadecimal digits";
        return std::nullopt;
    }
    // The line break before the marker stays in the message, as it did in Sign; changing even line
    // endings makes the check fail.
    std::string_view message = text.substr(0, at);
    if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), pk) != 0) {
        reason = "the signature does not match the record and the public key";
        return std::nullopt;
    }
    return std::string(message);
}

}  // namespace Custom
