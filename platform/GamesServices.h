#pragma once
// The games-services client behind the social-platform layer, as the shell
// sees it: sign-in of the local user, the service's own screens and score
// reports. Answers come later, on the main thread.
//
// The current client is process-wide. The first use makes the desktop backend
// (DesktopGamesServices) unless a store build installed its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Custom {

class IGamesServices {
public:
    virtual ~IGamesServices() = default;

    // The client's own diagnostic logging.
    virtual void SetDebugLog(bool verbose) = 0;
    // Makes the client the active social platform.
    virtual void Activate() = 0;
    // Signs the local user in; `done` (may be empty) gets the result later.
    virtual void AuthenticateLocalUser(std::function<void(bool)> done) = 0;
    virtual bool IsLocalUserAuthenticated() const = 0;
    virtual void SignOut() = 0;
    virtual void ShowLeaderboardUI() = 0;
    virtual void ShowAchievementsUI() = 0;
    virtual void ReportScore(int64_t score, const std::string& leaderboardId,
                             std::function<void(bool)> done) = 0;
};

class GamesServices {
public:
    GamesServices() = delete;
    static IGamesServices& Current();
    // Installs `client`; null goes back to a fresh desktop backend on next use.
    static void Install(std::shared_ptr<IGamesServices> client);
};

}  // namespace Custom
