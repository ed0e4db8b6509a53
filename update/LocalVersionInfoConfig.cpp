#include "update/LocalVersionInfoConfig.h"

namespace Custom {

std::shared_ptr<LocalVersionInfoConfig> LocalVersionInfoConfig::GetLocalVersionInfoConfig(
    const std::string& versionName) {
    if (auto map = dataMap())
        for (const auto& [id, record] : *map)
            if (record && record->VersionName == versionName) return record;
    return nullptr;
}

std::vector<std::string> LocalVersionInfoConfig::GetVersionNameList() {
    std::vector<std::string> names;
    if (auto map = dataMap())
        for (const auto& [id, record] : *map)
            if (record && record->VersionName != Current) names.push_back(record->VersionName);
    return names;
}

void LocalVersionInfoConfig::Reflect(engine::TypeBuilder<LocalVersionInfoConfig>& t) {
    using C = LocalVersionInfoConfig;
    DescribeRecord(t, "LocalVersionInfoConfig")
        .Field("VersionName", &C::VersionName)
        .Field("CurrentVersionName", &C::CurrentVersionName)
        .Field("ResPath", &C::ResPath)
        .Field("CompanyName", &C::CompanyName)
        .Field("ProductName", &C::ProductName)
        .Field("VersionDifferenceFileDir", &C::VersionDifferenceFileDir)
        .Field("VersionDirrerenceResourcesDir", &C::VersionDirrerenceResourcesDir)
        .Field("AppID", &C::AppID)
        .Field("Macro", &C::Macro)
        .Field("ShareSDKAppKey", &C::ShareSDKAppKey)
        .Field("ShareSDKAppSecret", &C::ShareSDKAppSecret)
        .Field("ShareSDKJarPath", &C::ShareSDKJarPath)
        .Field("WechatAppID", &C::WechatAppID)
        .Field("WechatAppSecret", &C::WechatAppSecret)
        .Field("VoiceSDKAppID", &C::VoiceSDKAppID)
        .StaticField("Current", &C::Current)
        .Method("GetLocalVersionInfoConfig", &C::GetLocalVersionInfoConfig)
        .Method("GetVersionNameList", &C::GetVersionNameList);
}

}  // namespace Custom
