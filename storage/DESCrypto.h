#pragma once
// The encrypted-file envelope: single DES in CBC mode, PKCS#7 padding, the key
// doubling as the initialisation vector, no header. Stateless.
#include <filesystem>
#include <string>

namespace Custom {

class DESCrypto {
public:
    static constexpr size_t KeySize = 8;
    static constexpr size_t BlockSize = 8;

    // Seals `toEncrypt`: (n / 8 + 1) * 8 bytes of cipher text. Throws CipherError
    // when `key` is not 8 bytes or is a weak or semi-weak DES key.
    static std::string Encrypt(const std::string& toEncrypt, const std::string& key);
    // Opens sealed bytes. Throws CipherError on a bad key, a length that is not a
    // positive multiple of 8, or bad padding (which is what a wrong key gives).
    static std::string Decrypt(const std::string& toDecrypt, const std::string& key);

    // Seal / open a whole file in place. The result replaces the file through a
    // temporary file and a rename; on any failure the file stays as it was.
    // Throws IOError when the file cannot be read or replaced, CipherError as above.
    static void EncryptFile(const std::filesystem::path& filePath, const std::string& key);
    static void DecryptFile(const std::filesystem::path& filePath, const std::string& key);

    // A fresh random DES key (odd parity, never weak or semi-weak).
    static std::string GenerateKey();
    // A fresh key's bytes read as ASCII text: bytes above 127 become '?'.
    static std::string GenerateKeyString();

    // True for the 4 weak and 12 semi-weak DES keys (parity bits ignored).
    static bool IsWeakKey(const std::string& key);
};

}  // namespace Custom
