#include "platform/PlatformManager.h"

#include <utility>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "platform/GamesServices.h"
#include "platform/PlatformSettings.h"

namespace Custom {

std::string PlatformManager::IOS_leaderboard_classic_mode_top_score() {
    return PlatformSettings::Text(ClassicModeSetting, kClassicModeDefault);
}

std::string PlatformManager::IOS_leaderboard_speed_mode_top_score() {
    return PlatformSettings::Text(SpeedModeSetting, kSpeedModeDefault);
}

std::string PlatformManager::LeaderboardID(int32_t mode) {
    return mode == 2 ? PlatformSettings::Text(Mode2LeaderboardSetting, kMode2LeaderboardDefault)
                     : PlatformSettings::Text(OtherLeaderboardSetting, kOtherLeaderboardDefault);
}

bool PlatformManager::Authenticated() const {
    return GamesServices::Current().IsLocalUserAuthenticated();
}

void PlatformManager::Authenticate(std::function<void(bool)> callback) {
    if (Authenticated() || mAuthenticating) {
        engine::Debug::LogWarning("Ignoring repeated call to Authenticate().");
        return;
    }
    auto& client = GamesServices::Current();
    client.SetDebugLog(SystemConfig::Instance()->IsShowLog);
    client.Activate();
    mAuthenticating = true;
    engine::Debug::Log("===PlatFormManager--->Start Authenticate===");
    engine::Ref<PlatformManager> self(this);
    client.AuthenticateLocalUser([self, callback = std::move(callback)](bool success) {
        if (self) self->mAuthenticating = false;
        if (success)
            engine::Debug::Log("Platform Login successful!");
        else
            engine::Debug::LogWarning("Failed to sign in with Google Play Games.");
        if (callback) callback(success);
    });
}

void PlatformManager::SignOut() {
    GamesServices::Current().SignOut();
}

void PlatformManager::ShowLeaderboardUI() {
    if (Authenticated()) GamesServices::Current().ShowLeaderboardUI();
}

void PlatformManager::ShowAchievementsUI() {
    if (Authenticated()) GamesServices::Current().ShowAchievementsUI();
}

void PlatformManager::PostToLeaderboard(int32_t score, int32_t mode) {
    const bool signedIn = Authenticated();
    if (signedIn && score > mHighestPostedScore) {
        GamesServices::Current().ReportScore(static_cast<int64_t>(score), LeaderboardID(mode),
                                             [](bool) {});
        mHighestPostedScore = score;
        return;
    }
    engine::Debug::LogWarning(engine::Format("Not reporting score, auth = {0} {1} <= {2}",
                                             signedIn ? "True" : "False", score,
                                             mHighestPostedScore));
}

void PlatformManager::Reflect(engine::TypeBuilder<PlatformManager>& t) {
    t.Name("PlatformManager", "Custom").Base<engine::Component>();
}

}  // namespace Custom
