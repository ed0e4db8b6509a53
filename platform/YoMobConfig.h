#pragma once
// Per store platform (record id = YoMobPlatform): the advertising SDK's app id
// and the ad-scene ids of the revive and the gift ads.
#include <string>
#include <string_view>

#include "data/GameData.h"
#include "platform/YoMobPlatform.h"

namespace Custom {

class YoMobConfig : public GameData<YoMobConfig> {
public:
    static inline std::string fileName = "Config/YoMobConfig.xml";
    // The app id for a platform the table lacks.
    static constexpr std::string_view DefaultAppIDSetting = "YoMobConfig.DefaultAppID";
    static constexpr std::string_view kDefaultAppID = "BrioDesktopAdApp0001";

    std::string appid;
    std::string ReviveSceneID;
    std::string GiftSceneID;

    // The platform's app id; the default app id, without a message, when the
    // table has no record for it.
    static std::string GetAppID(YoMobPlatform platform);
    // The platform's scene ids; "*", with an error logged, without a record.
    static std::string GetReviveSceneID(YoMobPlatform platform);
    static std::string GetGiftSceneID(YoMobPlatform platform);

    static std::string DefaultAppID();

    static void Reflect(engine::TypeBuilder<YoMobConfig>& t);
};

}  // namespace Custom
