#include "platform/DesktopGamesServices.h"

#include <map>
#include <utility>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Platform.h"
#include "platform/ClipText.h"
#include "platform/PlatformSettings.h"
#include "shell/ScriptThread.h"

namespace Custom {

DesktopGamesServices* DesktopGamesServices::Current() {
    return dynamic_cast<DesktopGamesServices*>(&GamesServices::Current());
}

void DesktopGamesServices::Record(std::string_view op, std::string_view args) {
    std::string call = engine::Format("{0}({1})", op, ClipText(args));
    if (m_Verbose) engine::Debug::Log("DesktopGamesServices: " + call);
    m_Calls.push_back(std::move(call));
    if (m_Calls.size() > kMaxRecords) m_Calls.pop_front();
}

void DesktopGamesServices::ClearRecords() {
    m_Calls.clear();
    m_Posted.clear();
}

double DesktopGamesServices::Delay() const {
    return PlatformSettings::Seconds(DelaySetting, kDefaultDelay);
}

bool DesktopGamesServices::SignInFails() const {
    if (m_FailOverride) return *m_FailOverride;
    const auto words = PlatformSettings::Words(SignInSetting);
    return !words.empty() && words.front() == "fail";
}

bool DesktopGamesServices::SignInAlways() const {
    const auto words = PlatformSettings::Words(SignInSetting);
    return !words.empty() && words.front() == "always";
}

void DesktopGamesServices::SetDebugLog(bool verbose) {
    m_Verbose = verbose;
    Record("SetDebugLog", verbose ? "true" : "false");
}

void DesktopGamesServices::Activate() {
    m_Active = true;
    Record("Activate", "");
}

void DesktopGamesServices::AuthenticateLocalUser(std::function<void(bool)> done) {
    Record("AuthenticateLocalUser", "");
    m_Pending.push_back(std::move(done));
    if (m_Pending.size() > 1) return;  // the sign-in under way answers them all
    m_Cancelled = false;
    std::weak_ptr<DesktopGamesServices> weak = weak_from_this();
    ScriptThread::DoAction(
        [weak] {
            if (auto self = weak.lock()) self->Answer();
        },
        static_cast<float>(Delay()));
}

void DesktopGamesServices::Answer() {
    std::string reason;
    if (m_Cancelled)
        reason = "signed out while signing in";
    else if (SignInFails())
        reason = engine::Format("{0} is \"fail\"", SignInSetting);
    else if (engine::Platform::Instance().internetReachability ==
                 engine::NetworkReachability::NotReachable &&
             !SignInAlways())
        reason = "the network is not reachable";
    m_SignedIn = reason.empty();
    if (m_SignedIn)
        engine::Debug::Log("DesktopGamesServices: the desktop player is signed in");
    else
        engine::Debug::LogWarning("DesktopGamesServices: sign-in failed: " + reason);
    const bool result = m_SignedIn;
    for (auto& done : std::exchange(m_Pending, {}))
        if (done) done(result);
}

void DesktopGamesServices::SignOut() {
    Record("SignOut", "");
    m_SignedIn = false;
    if (!m_Pending.empty()) m_Cancelled = true;
}

void DesktopGamesServices::ShowLeaderboardUI() {
    Record("ShowLeaderboardUI", "");
    std::map<std::string, int64_t> best;
    for (const auto& p : m_Posted) {
        auto [it, added] = best.emplace(p.leaderboardId, p.score);
        if (!added && p.score > it->second) it->second = p.score;
    }
    std::string text;
    for (const auto& [board, score] : best)
        text += engine::Format("{0}{1} {2}", text.empty() ? "" : "; ", ClipText(board), score);
    engine::Debug::Log("DesktopGamesServices: leaderboards: " +
                       (text.empty() ? std::string("no scores yet") : text));
}

void DesktopGamesServices::ShowAchievementsUI() {
    Record("ShowAchievementsUI", "");
    engine::Debug::Log("DesktopGamesServices: achievements: none on desktop");
}

void DesktopGamesServices::ReportScore(int64_t score, const std::string& leaderboardId,
                                       std::function<void(bool)> done) {
    Record("ReportScore", engine::Format("{0}, {1}", score, leaderboardId));
    const bool accepted = m_SignedIn && !leaderboardId.empty();
    if (accepted) m_Posted.push_back({leaderboardId, score});
    if (!done) return;
    std::weak_ptr<DesktopGamesServices> weak = weak_from_this();
    ScriptThread::DoAction(
        [weak, done = std::move(done), accepted] {
            if (weak.lock()) done(accepted);
        },
        static_cast<float>(Delay()));
}

}  // namespace Custom
