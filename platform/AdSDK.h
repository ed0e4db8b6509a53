#pragma once
// The advertising SDK of the store platform, as the shell sees it: one request
// per facade operation and one callback per event kind (setting a kind again
// replaces the earlier callback). Every callback gets the SDK's report text.
//
// The current SDK is process-wide. Nothing is installed by default: the first
// use makes the desktop backend (DesktopAdSDK); a store build installs its own.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Custom {

enum class AdEvent {
    InitFinished,
    PreloadSuccess,
    PreloadFailed,
    CPAdLoaded,
    VideoAdLoaded,
    AdShowSuccess,
    AdShowFailed,
    AdComplete,
    AdClose,
    AdClick,
    AdRewardSuccess,
    AdRewardFailed,
};
inline constexpr int kAdEventCount = static_cast<int>(AdEvent::AdRewardFailed) + 1;

// "AdShowSuccess"...
std::string_view AdEventName(AdEvent event);

using AdCallback = std::function<void(const std::string& report)>;

class IAdSDK {
public:
    virtual ~IAdSDK() = default;

    virtual void SetDebugMode(bool debug) = 0;
    // An empty callback clears the kind.
    virtual void SetCallback(AdEvent event, AdCallback callback) = 0;
    virtual void Initialize(const std::string& appid) = 0;
    virtual void PreloadAd() = 0;
    virtual bool CouldShowAd(const std::string& sceneid) = 0;
    virtual bool CouldShowAd(const std::string& sceneid, const std::string& sdk) = 0;
    // Local path of the scene's image (CP) ad picture; none while there is none.
    virtual std::optional<std::string> GetCPImagePath(const std::string& sceneid) = 0;
    virtual void ShowCPView(const std::string& sceneid) = 0;
    virtual void ReportCPClose(const std::string& sceneid) = 0;
    virtual void ShowAd(const std::string& sceneid) = 0;
    virtual void ShowTestView(const std::string& sceneid) = 0;
    virtual void ReportAdRejected(const std::string& sceneid) = 0;
    virtual void ShowAdScene(const std::string& sceneid) = 0;
};

class AdSDK {
public:
    AdSDK() = delete;
    // The current SDK (the desktop backend unless one was installed).
    static IAdSDK& Current();
    // Installs `sdk`; null goes back to a fresh desktop backend on next use.
    static void Install(std::shared_ptr<IAdSDK> sdk);
};

}  // namespace Custom
