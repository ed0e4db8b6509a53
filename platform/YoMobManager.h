#pragma once
// The scripts' facade over the advertising SDK (AdSDK::Current()): each
// operation forwards to the SDK's request of the same meaning and returns its
// result unchanged; each Set...Callback replaces the SDK's callback of that
// kind (an empty one clears it). No state of its own; the shell calls none of
// this, the scripts decide when to initialise, preload, test and show.
#include <optional>
#include <string>

#include "platform/AdSDK.h"

namespace Custom {

class YoMobManager {
public:
    YoMobManager() = delete;

    static void SetDebugMode(bool debug);
    static void SetSDKInitFinishedCallback(AdCallback callback);
    static void Initialize(const std::string& appid);
    static void SetPreloadAdSuccessCallback(AdCallback callback);
    static void SetPreloadAdFailedCallback(AdCallback callback);
    static void SetCPAdLoadedCallback(AdCallback callback);
    static void SetVideoAdLoadedCallback(AdCallback callback);
    static void SetAdShowSuccessCallback(AdCallback callback);
    static void SetAdShowFailedCallback(AdCallback callback);
    static void SetAdCompleteCallback(AdCallback callback);
    static void SetAdCloseCallback(AdCallback callback);
    static void SetAdClickCallback(AdCallback callback);
    static void SetAdRewardSuccessCallback(AdCallback callback);
    static void SetAdRewardFailedCallback(AdCallback callback);
    static void PreloadAd();
    static bool CouldShowAd(const std::string& sceneid);
    static bool CouldShowAd(const std::string& sceneid, const std::string& sdk);
    static std::optional<std::string> GetCPImagePath(const std::string& sceneid);
    static void ShowCPView(const std::string& sceneid);
    static void ReportCPClose(const std::string& sceneid);
    static void ShowAd(const std::string& sceneid);
    static void ShowTestView(const std::string& sceneid);
    static void ReportAdRejected(const std::string& sceneid);
    static void ShowAdScene(const std::string& sceneid);
};

}  // namespace Custom
