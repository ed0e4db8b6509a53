#include "platform/YoMobConfig.h"

#include <memory>

#include "engine/Debug.h"
#include "platform/PlatformSettings.h"

namespace Custom {

namespace {
// The platform's record, without the message of GameData::GetValue.
std::shared_ptr<YoMobConfig> Find(YoMobPlatform platform) {
    if (const auto map = YoMobConfig::dataMap())
        if (const auto* record = map->Find(static_cast<int32_t>(platform))) return *record;
    return nullptr;
}
}  // namespace

std::string YoMobConfig::DefaultAppID() {
    return PlatformSettings::Text(DefaultAppIDSetting, kDefaultAppID);
}

std::string YoMobConfig::GetAppID(YoMobPlatform platform) {
    if (auto record = Find(platform)) return record->appid;
    return DefaultAppID();
}

std::string YoMobConfig::GetReviveSceneID(YoMobPlatform platform) {
    if (auto record = Find(platform)) return record->ReviveSceneID;
    engine::Debug::LogError("YoMobConfig.GetReviveSceneID:获取复活场景ID失败");
    return "*";
}

std::string YoMobConfig::GetGiftSceneID(YoMobPlatform platform) {
    if (auto record = Find(platform)) return record->GiftSceneID;
    engine::Debug::LogError("YoMobConfig.GetGiftSceneID:获取礼物广告ID失败");
    return "*";
}

void YoMobConfig::Reflect(engine::TypeBuilder<YoMobConfig>& t) {
    DescribeRecord(t, "YoMobConfig", "Custom")
        .MemberProperty("appid", &YoMobConfig::appid)
        .MemberProperty("ReviveSceneID", &YoMobConfig::ReviveSceneID)
        .MemberProperty("GiftSceneID", &YoMobConfig::GiftSceneID);
}

}  // namespace Custom
