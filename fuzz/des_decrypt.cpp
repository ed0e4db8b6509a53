// Opens arbitrary bytes as a sealed envelope: the first 8 bytes are the key,
// the rest the cipher text. Whatever opens must seal back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "storage/DESCrypto.h"
#include "storage/StorageErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Custom::DESCrypto::KeySize) return 0;
    const std::string key(reinterpret_cast<const char*>(data), Custom::DESCrypto::KeySize);
    const std::string sealed(reinterpret_cast<const char*>(data) + Custom::DESCrypto::KeySize,
                             size - Custom::DESCrypto::KeySize);
    std::string plain;
    try {
        plain = Custom::DESCrypto::Decrypt(sealed, key);
    } catch (const Custom::CipherError&) {
        return 0;
    }
    if (plain.size() >= sealed.size() || sealed.size() - plain.size() > 8) std::abort();
    if (Custom::DESCrypto::Encrypt(plain, key) != sealed) std::abort();
    return 0;
}
