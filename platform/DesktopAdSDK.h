#pragma once
// The advertising SDK of desktop builds: it behaves like a store SDK, without
// a network. Every answer comes through the callbacks after a short delay of
// game time (DelaySetting, 0.5 s), in the frame task scheduler's routines:
//
//   Initialize(appid)  -> SDKInitFinished(appid)
//   PreloadAd()        -> PreloadAdSuccess(networks), VideoAdLoaded(network), CPAdLoaded(network)
//   ShowAd(scene)      -> AdShowSuccess, then AdComplete, AdRewardSuccess (or AdRewardFailed),
//                         AdClose, each with the scene id; the scene's next ad is ready one
//                         delay later (VideoAdLoaded)
//   ShowCPView(scene)  -> AdShowSuccess(scene); the view stays until ReportCPClose(scene)
//
// A scene is ready once an ad is preloaded, until its ad is shown. A request
// the SDK cannot serve (before initialisation or preloading, a scene already
// shown, an empty scene id) logs a warning with the reason and reports through
// PreloadAdFailed or AdShowFailed (with the scene id). CouldShowAd(scene, sdk)
// also asks that `sdk` is one of NetworksSetting ("desktop").
//
// Steps fail on request: FailSetting lists "init", "preload", "show",
// "reward" or "all" (for example --set DesktopAdSDK.Fail=show), and SetFail
// overrides it per step. A failed "init" logs a warning and never reports
// SDKInitFinished (the SDK has no failure callback for it).
//
// Every request is recorded (Calls) and every callback raised (Events), the
// last kMaxRecords of each. Main thread only; made with std::make_shared.
#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AdSDK.h"

namespace Custom {

class DesktopAdSDK : public IAdSDK, public std::enable_shared_from_this<DesktopAdSDK> {
public:
    static constexpr std::string_view FailSetting = "DesktopAdSDK.Fail";
    static constexpr std::string_view DelaySetting = "DesktopAdSDK.Delay";
    static constexpr std::string_view NetworksSetting = "DesktopAdSDK.Networks";
    static constexpr double kDefaultDelay = 0.5;
    static constexpr size_t kMaxRecords = 10000;

    // The current SDK when it is this backend (making it if none is installed), else null.
    static DesktopAdSDK* Current();

    void SetDebugMode(bool debug) override;
    void SetCallback(AdEvent event, AdCallback callback) override;
    void Initialize(const std::string& appid) override;
    void PreloadAd() override;
    bool CouldShowAd(const std::string& sceneid) override;
    bool CouldShowAd(const std::string& sceneid, const std::string& sdk) override;
    std::optional<std::string> GetCPImagePath(const std::string& sceneid) override;
    void ShowCPView(const std::string& sceneid) override;
    void ReportCPClose(const std::string& sceneid) override;
    void ShowAd(const std::string& sceneid) override;
    void ShowTestView(const std::string& sceneid) override;
    void ReportAdRejected(const std::string& sceneid) override;
    void ShowAdScene(const std::string& sceneid) override;

    // ---- For tests and developers ----

    // Makes `step` ("init", "preload", "show", "reward") fail, or succeed, whatever
    // the setting says. False for an unknown step.
    bool SetFail(std::string_view step, bool fail);
    bool Fails(std::string_view step) const;
    // The player clicks the ad on screen: AdClick(scene) at once. False when none is shown.
    bool Click();

    // "Initialize(ABC)", "ShowAd(revive)", "SetAdCloseCallback(function)"...
    std::vector<std::string> Calls() const { return {m_Calls.begin(), m_Calls.end()}; }
    // "SDKInitFinished(ABC)", "AdShowFailed(revive)"...
    std::vector<std::string> Events() const { return {m_Events.begin(), m_Events.end()}; }
    void ClearRecords();

    bool IsInitialized() const { return m_State == State::Ready; }
    bool IsPreloaded() const { return m_Preloaded; }
    std::vector<std::string> Networks() const;
    double Delay() const;

private:
    enum class State { None, Initialising, Ready };

    void Record(std::string_view op, std::string_view args);
    void Fire(AdEvent event, const std::string& report);
    // Runs `step` on this SDK after the delay, unless the SDK was replaced meanwhile.
    template <typename F>
    void Later(F step);
    // Why an ad of `sceneid` cannot be shown now; none when it can.
    std::optional<std::string> Refusal(const std::string& sceneid) const;
    std::optional<std::string> ShowRefusal(const std::string& sceneid) const;
    void ShowVideo(std::string_view op, const std::string& sceneid);
    void Refuse(std::string_view op, AdEvent event, const std::string& report,
                const std::string& reason);

    State m_State = State::None;
    std::string m_AppID;
    bool m_Debug = false;
    bool m_Preloading = false;
    bool m_Preloaded = false;
    std::set<std::string> m_Shown;  // scenes whose ad was shown and is loading again
    std::optional<std::string> m_Playing;
    std::optional<std::string> m_CPView;
    std::array<AdCallback, kAdEventCount> m_Callbacks;
    std::map<std::string, bool, std::less<>> m_FailOverrides;
    std::deque<std::string> m_Calls;
    std::deque<std::string> m_Events;
};

}  // namespace Custom
