#pragma once
// The games-services client of desktop builds. Sign-in answers after a short
// delay of game time (DelaySetting, 0.5 s): true unless SignInSetting is
// "fail" or the platform facts say the network is unreachable ("always" signs
// in offline too, as a client that remembers its player does). Signing out
// while a sign-in is under way makes that sign-in answer false. Scores
// reported while signed in are kept (PostedScores) and answered true; the
// leaderboard screen logs the best score of each leaderboard.
//
// Every request is recorded (Calls), the last kMaxRecords. Main thread only;
// made with std::make_shared.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/GamesServices.h"

namespace Custom {

class DesktopGamesServices : public IGamesServices,
                             public std::enable_shared_from_this<DesktopGamesServices> {
public:
    static constexpr std::string_view SignInSetting = "DesktopGamesServices.SignIn";
    static constexpr std::string_view DelaySetting = "DesktopGamesServices.Delay";
    static constexpr double kDefaultDelay = 0.5;
    static constexpr size_t kMaxRecords = 10000;

    struct PostedScore {
        std::string leaderboardId;
        int64_t score = 0;
    };

    // The current client when it is this backend (making it if none is installed), else null.
    static DesktopGamesServices* Current();

    void SetDebugLog(bool verbose) override;
    void Activate() override;
    void AuthenticateLocalUser(std::function<void(bool)> done) override;
    bool IsLocalUserAuthenticated() const override { return m_SignedIn; }
    void SignOut() override;
    void ShowLeaderboardUI() override;
    void ShowAchievementsUI() override;
    void ReportScore(int64_t score, const std::string& leaderboardId,
                     std::function<void(bool)> done) override;

    // ---- For tests and developers ----

    // Makes the next sign-ins fail (or succeed) whatever the setting says.
    void SetSignInFails(bool fail) { m_FailOverride = fail; }
    bool SignInFails() const;
    // SignInSetting is "always": an unreachable network does not fail the sign-in.
    bool SignInAlways() const;
    bool IsActive() const { return m_Active; }
    bool IsVerbose() const { return m_Verbose; }
    const std::vector<PostedScore>& PostedScores() const { return m_Posted; }
    // "AuthenticateLocalUser()", "ReportScore(12, CgkI...)"...
    std::vector<std::string> Calls() const { return {m_Calls.begin(), m_Calls.end()}; }
    void ClearRecords();
    double Delay() const;

private:
    void Record(std::string_view op, std::string_view args);
    void Answer();

    bool m_Verbose = false;
    bool m_Active = false;
    bool m_SignedIn = false;
    bool m_Cancelled = false;
    std::optional<bool> m_FailOverride;
    std::vector<std::function<void(bool)>> m_Pending;  // sign-ins waiting for the answer
    std::vector<PostedScore> m_Posted;
    std::deque<std::string> m_Calls;
};

}  // namespace Custom
