// Lua exposure of the games services, the device queries and the desktop
// games-services client's controls.
#include <stdexcept>

#include "platform/BatteryLevel.h"
#include "platform/DesktopGamesServices.h"
#include "platform/DesktopHostActivity.h"
#include "platform/IOSTool.h"
#include "platform/PlatformManager.h"
#include "platform/QuorvikUtil.h"
#include "script/BindSupport.h"

namespace brio::lua {

namespace {
template <typename T>
T& Desktop(T* backend, const char* what) {
    if (backend) return *backend;
    throw std::runtime_error(std::string(what) + " is not the desktop backend");
}
Custom::DesktopGamesServices& DesktopClient() {
    return Desktop(Custom::DesktopGamesServices::Current(),
                   "DesktopGamesServices: the current games-services client");
}
}  // namespace

void BindPlatformManager() {
    using Custom::PlatformManager;
    Binder<PlatformManager> b;
    b.Name("PlatformManager", "Custom").Base<engine::Component>();
    BindSingletonComponent(b);
    b.Field("mAuthenticating", &PlatformManager::mAuthenticating)
        .Field("mHighestPostedScore", &PlatformManager::mHighestPostedScore)
        .StaticFieldOf("IOS_leaderboard_classic_mode_top_score",
                       &PlatformManager::IOS_leaderboard_classic_mode_top_score)
        .StaticFieldOf("IOS_leaderboard_speed_mode_top_score",
                       &PlatformManager::IOS_leaderboard_speed_mode_top_score)
        .Property("Authenticating", &PlatformManager::Authenticating)
        .Property("Authenticated", &PlatformManager::Authenticated)
        // The callback (a function or nil) gets true or false.
        .Method("Authenticate", &PlatformManager::Authenticate)
        .MethodOf("Authenticate", [](PlatformManager& m) { m.Authenticate(nullptr); })
        .Method("SignOut", &PlatformManager::SignOut)
        .Method("ShowLeaderboardUI", &PlatformManager::ShowLeaderboardUI)
        .Method("ShowAchievementsUI", &PlatformManager::ShowAchievementsUI)
        .Method("PostToLeaderboard", &PlatformManager::PostToLeaderboard);

    Binder<Custom::QuorvikUtil> q;
    q.Name("QuorvikUtil", "Custom").Method("Share", &Custom::QuorvikUtil::Share);
    Binder<Custom::BatteryLevel> battery;
    battery.Name("BatteryLevel", "Custom")
        .Method("GetBatteryLevel", &Custom::BatteryLevel::GetBatteryLevel);
    Binder<Custom::IOSTool> ios;
    ios.Name("IOSTool", "Custom").Method("Is64BitOS", &Custom::IOSTool::Is64BitOS);

    // The desktop backends' controls and records, for a game's own tests.
    using Custom::DesktopGamesServices;
    Binder<DesktopGamesServices> d;
    d.Name("DesktopGamesServices", "Custom")
        .Method("SetSignInFails", [](bool fail) { DesktopClient().SetSignInFails(fail); })
        .Method("Calls", [] { return DesktopClient().Calls(); })
        .Method("ClearRecords", [] { DesktopClient().ClearRecords(); })
        // Each post as {leaderboardId = ..., score = ...}, oldest first.
        .Method("PostedScores", [] {
            engine::VariantList posts;
            for (const auto& p : DesktopClient().PostedScores())
                posts.push_back(
                    engine::Variant::Map({{"leaderboardId", p.leaderboardId}, {"score", p.score}}));
            return engine::Variant::List(std::move(posts));
        });
    Binder<Custom::DesktopHostActivity> a;
    a.Name("DesktopHostActivity", "Custom").Method("Shared", [] {
        return Desktop(Custom::DesktopHostActivity::Current(),
                       "DesktopHostActivity: the current host activity")
            .Shared();
    });
}

}  // namespace brio::lua
