#pragma once
// Build variants ("Config/LocalVersionInfoConfig.xml"): each with its company and
// product name, app identifier, compile-time symbols, resource directories and
// service credentials. The running app does not read it; build tools and scripts
// do. Credentials are never logged.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/GameData.h"

namespace Custom {

class LocalVersionInfoConfig : public GameData<LocalVersionInfoConfig> {
public:
    static inline std::string fileName = "Config/LocalVersionInfoConfig.xml";
    // The record of this name stands for the variant in use.
    static inline const std::string Current = "Current";

    std::string VersionName;
    std::string CurrentVersionName;
    std::string ResPath;
    std::string CompanyName;
    std::string ProductName;
    std::string VersionDifferenceFileDir;
    std::string VersionDirrerenceResourcesDir;
    std::string AppID;
    std::string Macro;
    std::string ShareSDKAppKey;
    std::string ShareSDKAppSecret;
    std::string ShareSDKJarPath;
    std::string WechatAppID;
    std::string WechatAppSecret;
    uint32_t VoiceSDKAppID = 0;

    // The first record, in table order, whose VersionName is exactly `versionName`.
    static std::shared_ptr<LocalVersionInfoConfig> GetLocalVersionInfoConfig(
        const std::string& versionName);
    // Every VersionName but "Current", in table order.
    static std::vector<std::string> GetVersionNameList();

    static void Reflect(engine::TypeBuilder<LocalVersionInfoConfig>& t);
};

}  // namespace Custom
