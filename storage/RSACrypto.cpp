#include "storage/RSACrypto.h"

#include "storage/DESCrypto.h"

namespace Custom {

std::string RSACrypto::AsciiBytes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool inSequence = false;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
            inSequence = false;
        } else if (b >= 0xC0 || !inSequence) {
            // A lead byte, or a stray continuation byte: one character either way.
            out += '?';
            inSequence = b >= 0xC0;
        }
    }
    return out;
}

std::string RSACrypto::Encrypt(const std::string& toEncrypt, const std::string& key) {
    return DESCrypto::Encrypt(toEncrypt, AsciiBytes(key));
}

std::string RSACrypto::Decrypt(const std::string& toDecrypt, const std::string& key) {
    return DESCrypto::Decrypt(toDecrypt, AsciiBytes(key));
}

}  // namespace Custom
