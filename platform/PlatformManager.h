#pragma once
// Games services for the scripts: sign-in of the player, the service's
// leaderboard and achievement screens, and score posts (only scores above the
// best posted in this run, only while signed in). A component singleton; the
// boot chain starts one sign-in at start-up without a callback.
//
// The leaderboard ids are settings with their defaults (the *Setting names).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/TypeRegistry.h"
#include "shell/Singleton.h"

namespace Custom {

class PlatformManager : public SingletonComponent<PlatformManager> {
public:
    static constexpr std::string_view ClassicModeSetting =
        "PlatformManager.IOS_leaderboard_classic_mode_top_score";
    static constexpr std::string_view SpeedModeSetting =
        "PlatformManager.IOS_leaderboard_speed_mode_top_score";
    static constexpr std::string_view Mode2LeaderboardSetting = "PlatformManager.LeaderboardMode2";
    static constexpr std::string_view OtherLeaderboardSetting = "PlatformManager.LeaderboardOther";
    static constexpr std::string_view kClassicModeDefault = "classic_mode_top_score";
    static constexpr std::string_view kSpeedModeDefault = "speed_mode_top_score";
    static constexpr std::string_view kMode2LeaderboardDefault = "CgkIbrio00EAIQAg";
    static constexpr std::string_view kOtherLeaderboardDefault = "CgkIbrio00EAIQAQ";

    // A sign-in is under way.
    bool mAuthenticating = false;
    // The highest score posted in this run; only grows.
    int32_t mHighestPostedScore = 0;

    // Leaderboard ids of the classic and the speed mode on iOS (for the scripts).
    static std::string IOS_leaderboard_classic_mode_top_score();
    static std::string IOS_leaderboard_speed_mode_top_score();
    // The leaderboard PostToLeaderboard posts a mode's scores to.
    static std::string LeaderboardID(int32_t mode);

    bool Authenticating() const { return mAuthenticating; }
    // The social-platform layer reports its local user as signed in.
    bool Authenticated() const;

    void Init() override {}
    // Signs in; `callback` (may be empty) gets the result. Ignored, with a
    // warning and without calling `callback`, while signed in or signing in.
    void Authenticate(std::function<void(bool)> callback);
    void SignOut();
    // The service's screens, while signed in; nothing otherwise.
    void ShowLeaderboardUI();
    void ShowAchievementsUI();
    // Posts `score` to the leaderboard of `mode` when signed in and above the best posted.
    void PostToLeaderboard(int32_t score, int32_t mode);

    static void Reflect(engine::TypeBuilder<PlatformManager>& t);
};

}  // namespace Custom
