// Reads arbitrary bytes as each table of the server URL directory (the
// configuration-URL map, the URL configuration, the server list) and resolves
// every URL found against a base, as the directory does. Bad input must end in
// a logged error, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Debug.h"
#include "update/HTTPTool.h"
#include "update/ServerConfig.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string base = "http://127.0.0.1:8642/cfg/map.xml?x=1";

    Custom::CfgURLConfig::LoadFromText(text, Custom::CfgURLConfig::kTableName);
    if (auto url = Custom::CfgURLConfig::GetCfgURL("1.0")) {
        std::string resolved = Custom::HTTPTool::ResolveURL(base, *url);
        if (url->empty() != resolved.empty()) std::abort();
    }
    Custom::ServerURLConfig::LoadFromText(text, Custom::ServerURLConfig::kTableName);
    if (auto map = Custom::ServerURLConfig::dataMap())
        for (const auto& [id, record] : *map) {
            if (!record) std::abort();
            std::string resolved = Custom::HTTPTool::ResolveURL(base, record->url);
            if (!record->url.empty() && resolved.empty()) std::abort();
        }
    Custom::LoginServerConfig::LoadFromText(text, Custom::LoginServerConfig::kTableName);
    return 0;
}
