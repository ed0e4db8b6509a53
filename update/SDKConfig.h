#pragma once
// The variant the current build is ("Config/SDKConfig.xml", record 0), with the
// identifiers of the social and voice services it uses. Desktop tools write it
// back into the package-assets directory. Credentials are never logged.
#include <cstdint>
#include <memory>
#include <string>

#include "data/GameData.h"

namespace Custom {

class SDKConfig : public GameData<SDKConfig> {
public:
    static inline std::string fileName = "Config/SDKConfig.xml";

    std::string VersionName;
    std::string VersionResPath;
    std::string ShareSDKAppKey;
    std::string ShareSDKAppSecret;
    std::string WechatAppID;
    std::string WechatAppSecret;
    uint32_t VoiceSDKAppID = 0;

    // Record 0; null (logged) when the table has none.
    static std::shared_ptr<SDKConfig> Instance();
    static std::shared_ptr<SDKConfig> OriginalInstance() { return Instance(); }
    // Those of record 0; empty without it.
    static std::string GetCurrentVersionName();
    static std::string GetCurrentVersionResPath();
    // The XML text of `config` as the single record (id 0) of the table.
    static std::string ToXml(const SDKConfig& config);
    // Writes the table into the package-assets directory: sealed ("+.bytes") when
    // IsEncryptConfigFile is on, and then a plain copy too.
    static void SaveConfig();
    static void SaveConfig(const SDKConfig& sdkConfig);

    static void Reflect(engine::TypeBuilder<SDKConfig>& t);
};

}  // namespace Custom
