// Reads arbitrary bytes as a server version record, with and without a signature
// check. Bad input must give a record (never a crash); what was read must come
// back from the short form with the same names and digests, in order.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Debug.h"
#include "update/VersionInfo2.h"
#include "update/VersionSignature.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto record = Custom::VersionInfo2::ParseData(text);
    if (!record) std::abort();
    for (const auto& [name, info] : record->dictRes)
        if (!info || info->resName != name) std::abort();

    auto back = Custom::VersionInfo2::ParseData(Custom::VersionInfo2::Serialize(*record));
    if (back->dictRes.size() != record->dictRes.size()) std::abort();
    auto it = back->dictRes.begin();
    for (const auto& [name, info] : record->dictRes) {
        if (it->first != name || it->second->resMD5.value_or("") != info->resMD5.value_or(""))
            std::abort();
        ++it;
    }

    static const auto keys = Custom::VersionSignature::Generate();
    std::string reason;
    auto verified = Custom::VersionSignature::Verify(text, keys.publicKeyHex, reason);
    if (verified) std::abort();  // nobody but us holds the key
    if (reason.empty()) std::abort();
    std::string_view body = Custom::VersionSignature::Unsigned(text);
    if (body.size() > text.size()) std::abort();
    return 0;
}
