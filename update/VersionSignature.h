#pragma once
// The opt-in signature of the server's version record (Ed25519, libsodium).
//
// A signed record is the record text, ending in a line break, followed by one
// last line
//     <!-- ed25519:SIGNATURE -->
// where SIGNATURE is the 64-byte signature of every byte before that line, in
// 128 hexadecimal digits. XML readers see a comment, so signed records stay
// readable by clients that do not check. A client checks when the setting
// "update.PublicKey" holds the 32-byte public key in 64 hexadecimal digits.
//
// Key files (`brio pack keygen`, `brio pack version --sign`) hold the 32-byte
// seed of the key pair in 64 hexadecimal digits (or the 64-byte secret key in
// 128); blanks and line breaks around it are ignored.
#include <optional>
#include <string>
#include <string_view>

namespace Custom {

class VersionSignature {
public:
    static constexpr std::string_view kPublicKeySetting = "update.PublicKey";

    struct KeyPair {
        std::string publicKeyHex;  // 64 digits
        std::string seedHex;       // 64 digits; a secret
    };

    // A fresh key pair.
    static KeyPair Generate();
    // The key pair of a key file's text; nothing when it is not a key.
    static std::optional<KeyPair> FromKeyText(std::string_view keyText);

    // `text` (a line break added when it lacks one) with its signature line.
    // Any signature line it already ends in is replaced. Throws std::invalid_argument
    // for a bad key.
    static std::string Sign(std::string_view text, std::string_view keyText);

    // The record without its signature line when the signature is valid for the
    // public key; otherwise nothing, with `reason` telling why.
    static std::optional<std::string> Verify(std::string_view text, std::string_view publicKeyHex,
                                             std::string& reason);

    // The text without a trailing signature line (unchanged when it has none).
    static std::string_view Unsigned(std::string_view text);
};

}  // namespace Custom
