// Lua exposure of the digests and the DES envelope.
#include "script/BindSupport.h"
#include "storage/DESCrypto.h"
#include "storage/MD5Tool.h"

namespace brio::lua {

void BindMD5Tool() {
    using Custom::MD5Tool;
    using S = const std::string&;
    Binder<MD5Tool> b;
    b.Name("MD5Tool", "Custom")
        .Method("Get", [](S input) { return MD5Tool::Get(input); })
        .Method("GetByFilePath", [](S path) { return MD5Tool::GetByFilePath(path); })
        .Method("GetImp", [](S data) { return MD5Tool::GetImp(data); })
        .Method("Verify",
                [](S input, std::optional<std::string> hash) {
                    return MD5Tool::Verify(
                        input, hash ? std::optional<std::string_view>(*hash) : std::nullopt);
                })
        .Method("VerifyFile", [](S a, S c) { return MD5Tool::VerifyFile(a, c); })
        .Method("GetUpperMD5", [](S s) { return MD5Tool::GetUpperMD5(s); })
        .Method("GetUpperMD5WithFormatOne",
                [](S s) { return MD5Tool::GetUpperMD5WithFormatOne(s); });
}

void BindDESCrypto() {
    using Custom::DESCrypto;
    using S = const std::string&;
    Binder<DESCrypto> b;
    b.Name("DESCrypto", "Custom")
        .StaticProperty("KeySize", [] { return static_cast<int32_t>(DESCrypto::KeySize); })
        .StaticProperty("BlockSize", [] { return static_cast<int32_t>(DESCrypto::BlockSize); })
        .Method("Encrypt", &DESCrypto::Encrypt)
        .Method("Decrypt", &DESCrypto::Decrypt)
        .Method("EncryptFile", [](S path, S key) { DESCrypto::EncryptFile(path, key); })
        .Method("DecryptFile", [](S path, S key) { DESCrypto::DecryptFile(path, key); })
        .Method("GenerateKey", &DESCrypto::GenerateKey)
        .Method("GenerateKeyString", &DESCrypto::GenerateKeyString)
        .Method("IsWeakKey", &DESCrypto::IsWeakKey);
}

}  // namespace brio::lua
