#include "storage/DESCrypto.h"

#include <nettle/cbc.h>
#include <nettle/des.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>

#include "engine/FileRead.h"
#include "storage/AtomicFile.h"
#include "storage/StorageErrors.h"

namespace Custom {
namespace {

const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}
uint8_t* Bytes(std::string& s) {
    return reinterpret_cast<uint8_t*>(s.data());
}

void EncryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src) {
    des_encrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}
void DecryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src) {
    des_decrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

// Expands `key` for DES; refuses wrong sizes and weak keys.
des_ctx MakeContext(const std::string& key) {
    if (key.size() != DESCrypto::KeySize)
        throw CipherError("DES key must be 8 bytes, got " + std::to_string(key.size()));
    des_ctx ctx;
    if (des_set_key(&ctx, Bytes(key)) != 1) throw CipherError("weak or semi-weak DES key refused");
    return ctx;
}

// A regular file only: a FIFO would hold the call, a device would never end.
std::string ReadWholeFile(const std::filesystem::path& path) {
    std::optional<std::string> data;
    try {
        data = engine::ReadRegularFile(path.string());
    } catch (const engine::FileReadError& e) {
        throw IOError(e.what());
    }
    if (!data) throw IOError(std::strerror(ENOENT), path);
    return std::move(*data);
}

}  // namespace

bool DESCrypto::IsWeakKey(const std::string& key) {
    if (key.size() != KeySize) return false;
    des_ctx ctx;
    return des_set_key(&ctx, Bytes(key)) != 1;
}

std::string DESCrypto::Encrypt(const std::string& toEncrypt, const std::string& key) {
    const des_ctx ctx = MakeContext(key);
    const size_t pad = BlockSize - toEncrypt.size() % BlockSize;
    std::string out = toEncrypt;
    out.append(pad, static_cast<char>(pad));
    std::array<uint8_t, BlockSize> iv;
    std::memcpy(iv.data(), key.data(), BlockSize);
    cbc_encrypt(&ctx, EncryptBlocks, BlockSize, iv.data(), out.size(), Bytes(out), Bytes(out));
    return out;
}

std::string DESCrypto::Decrypt(const std::string& toDecrypt, const std::string& key) {
    const des_ctx ctx = MakeContext(key);
    if (toDecrypt.empty() || toDecrypt.size() % BlockSize != 0)
        throw CipherError("DES cipher text length " + std::to_string(toDecrypt.size()) +
                          " is not a positive multiple of 8");
    std::string out(toDecrypt.size(), '\0');
    std::array<uint8_t, BlockSize> iv;
    std::memcpy(iv.data(), key.data(), BlockSize);
    cbc_decrypt(&ctx, DecryptBlocks, BlockSize, iv.data(), out.size(), Bytes(out),
                Bytes(toDecrypt));

    // Check the padding without branching on its bytes.
    const uint8_t* tail = Bytes(out) + out.size() - BlockSize;
    const unsigned pad = tail[BlockSize - 1];
    unsigned bad = static_cast<unsigned>(pad == 0) | static_cast<unsigned>(pad > BlockSize);
    for (unsigned i = 0; i < BlockSize; ++i) {
        const unsigned inPad = static_cast<unsigned>(BlockSize - i <= pad);
        bad |= inPad & static_cast<unsigned>(tail[i] != pad);
    }
    if (bad) throw CipherError("bad DES padding (wrong key or damaged data)");
    out.resize(out.size() - pad);
    return out;
}

void DESCrypto::EncryptFile(const std::filesystem::path& filePath, const std::string& key) {
    MakeContext(key);  // refuse a bad key before touching the file
    ReplaceFileAtomically(filePath, Encrypt(ReadWholeFile(filePath), key));
}

void DESCrypto::DecryptFile(const std::filesystem::path& filePath, const std::string& key) {
    MakeContext(key);
    ReplaceFileAtomically(filePath, Decrypt(ReadWholeFile(filePath), key));
}

std::string DESCrypto::GenerateKey() {
    std::random_device rd;
    std::string key(KeySize, '\0');
    do {
        for (size_t i = 0; i < KeySize; i += 4) {
            const uint32_t r = rd();
            std::memcpy(key.data() + i, &r, 4);
        }
        des_fix_parity(KeySize, Bytes(key), Bytes(key));
    } while (IsWeakKey(key));
    return key;
}

std::string DESCrypto::GenerateKeyString() {
    std::string key = GenerateKey();
    for (char& c : key)
        if (static_cast<unsigned char>(c) > 127) c = '?';
    return key;
}

}  // namespace Custom
