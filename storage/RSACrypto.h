#pragma once
// The encrypted-file envelope (see DESCrypto) with its key given as text: the
// key's ASCII bytes serve as DES key and initialisation vector. Stateless.
#include <string>

namespace Custom {

class RSACrypto {
public:
    // `key` must be 8 characters; each non-ASCII character counts as one and
    // becomes '?'. Throws CipherError like DESCrypto.
    static std::string Encrypt(const std::string& toEncrypt, const std::string& key);
    static std::string Decrypt(const std::string& toDecrypt, const std::string& key);

    // The ASCII bytes of UTF-8 `text`, one per character, '?' for non-ASCII ones.
    static std::string AsciiBytes(const std::string& text);
};

}  // namespace Custom
