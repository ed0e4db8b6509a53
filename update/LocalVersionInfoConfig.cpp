/*
 * Finds build variants by name and describes the record type for reflection. Both lookups walk the
 * table from dataMap(), which is keyed by id and not by VersionName, and they skip null records.
 */
#include "update/LocalVersionInfoConfig.h"

namespace Custom {

std::shared_ptr<LocalVersionInfoConfig> LocalVersionInfoConfig::GetLocalVersionInfoConfig(
    const std::string& versionName) {
    // Without a table the result is the same as for an unknown name: null. The comparison is
    // case-sensitive.
    if (auto map = dataMap())
        for (const auto& [id, record] : *map)
            if (record && record->VersionName == versionName) return record;
    return nullptr;
}

std::vector<std::string> LocalVersionInfoConfig::GetVersionNameList() {
    std::vector<std::string> names;
    // A missing table gives an empty list. Names are not deduplicated, so two records with the
    // same VersionName appear twice, although the lookup above finds only the first.
    if (auto map = dataMap())
        for (const auto& [id, record] : *map)
            if (record && record->VersionName != Current) names.push_back(record->VersionName);
    return names;
}

// The strings are the names reflection exposes, so they have to keep the members' exact spelling,
// as in "VersionDirrerenceResourcesDir"; correcting one alone would change the exposed name.
void LocalVersionInfoConfig::Reflect(engine::TypeBuilder<LocalVersionInfoConfig>& t) {
    using C = LocalVersionInfoConfig;
    DescribeRecord(t, "LocalVersionInfoConfig")
        .MemberProperty("VersionName", &C::VersionName)
        .MemberProperty("CurrentVersionName", &C::CurrentVersionName)
        .MemberProperty("ResPath", &C::ResPath)
        .MemberProperty("CompanyName", &C::CompanyName)
        .MemberProperty("ProductName", &C::ProductName)
        .MemberProperty("VersionDifferenceFileDir", &C::VersionDifferenceFileDir)
        .MemberProperty("VersionDirrerenceResourcesDir", &C::VersionDirrerenceResourcesDir)
        .MemberProperty("AppID", &C::AppID)
        .MemberProperty("Macro", &C::Macro)
        .MemberProperty("ShareSDKAppKey", &C::ShareSDKAppKey)
        .MemberProperty("ShareSDKAppSecret", &C::ShareSDKAppSecret)
        .MemberProperty("ShareSDKJarPath", &C::ShareSDKJarPath)
        .MemberProperty("WechatAppID", &C::WechatAppID)
        .MemberProperty("WechatAppSecret", &C::WechatAppSecret)
        .MemberProperty("VoiceSDKAppID", &C::VoiceSDKAppID)
        .StaticField("Current", &C::Current)
        .Method("GetLocalVersionInfoConfig", &C::GetLocalVersionInfoConfig)
        .Method("GetVersionNameList", &C::GetVersionNameList);
}

}  // namespace Custom
