// Lua exposure of the advertising facade, its configuration table and the
// desktop SDK's controls. Callbacks take a Lua function or nil (which clears
// the kind); each gets the SDK's report text.
#include <stdexcept>

#include "platform/DesktopAdSDK.h"
#include "platform/YoMobConfig.h"
#include "platform/YoMobManager.h"
#include "platform/YoMobPlatform.h"
#include "script/BindSupport.h"

namespace brio::lua {

namespace {

using Custom::AdCallback;
using Custom::YoMobManager;
using S = const std::string&;

// A script function called with the report; nil clears the kind.
AdCallback Wrap(engine::FunctionPtr f) {
    if (!f) return {};
    return [f = std::move(f)](const std::string& report) {
        const engine::Variant args[] = {engine::Variant(report)};
        f->Run(args);
    };
}

Custom::DesktopAdSDK& Desktop() {
    if (auto* sdk = Custom::DesktopAdSDK::Current()) return *sdk;
    throw std::runtime_error(
        "DesktopAdSDK: the current advertising SDK is not the desktop backend");
}

}  // namespace

void BindYoMobManager() {
    using Custom::YoMobPlatform;
    Binder<YoMobPlatform> p;
    p.Name("YoMobPlatform", "Custom")
        .Value("IOS", YoMobPlatform::IOS)
        .Value("Google", YoMobPlatform::Google)
        .Value("InLand", YoMobPlatform::InLand);

    using Custom::YoMobConfig;
    Binder<YoMobConfig> c;
    c.Name("YoMobConfig", "Custom")
        .Method("GetAppID", &YoMobConfig::GetAppID)
        .Method("GetReviveSceneID", &YoMobConfig::GetReviveSceneID)
        .Method("GetGiftSceneID", &YoMobConfig::GetGiftSceneID);

    Binder<YoMobManager> m;
    m.Name("YoMobManager", "Custom")
        .Method("SetDebugMode", &YoMobManager::SetDebugMode)
        .Method("Initialize", &YoMobManager::Initialize)
        .Method("PreloadAd", &YoMobManager::PreloadAd)
        .Method("CouldShowAd", Overload<S>(&YoMobManager::CouldShowAd))
        .Method("CouldShowAd", Overload<S, S>(&YoMobManager::CouldShowAd))
        .Method("GetCPImagePath", &YoMobManager::GetCPImagePath)
        .Method("ShowCPView", &YoMobManager::ShowCPView)
        .Method("ReportCPClose", &YoMobManager::ReportCPClose)
        .Method("ShowAd", &YoMobManager::ShowAd)
        .Method("ShowTestView", &YoMobManager::ShowTestView)
        .Method("ReportAdRejected", &YoMobManager::ReportAdRejected)
        .Method("ShowAdScene", &YoMobManager::ShowAdScene);
    using Setter = void (*)(AdCallback);
    const std::pair<const char*, Setter> setters[] = {
        {"SetSDKInitFinishedCallback", &YoMobManager::SetSDKInitFinishedCallback},
        {"SetPreloadAdSuccessCallback", &YoMobManager::SetPreloadAdSuccessCallback},
        {"SetPreloadAdFailedCallback", &YoMobManager::SetPreloadAdFailedCallback},
        {"SetCPAdLoadedCallback", &YoMobManager::SetCPAdLoadedCallback},
        {"SetVideoAdLoadedCallback", &YoMobManager::SetVideoAdLoadedCallback},
        {"SetAdShowSuccessCallback", &YoMobManager::SetAdShowSuccessCallback},
        {"SetAdShowFailedCallback", &YoMobManager::SetAdShowFailedCallback},
        {"SetAdCompleteCallback", &YoMobManager::SetAdCompleteCallback},
        {"SetAdCloseCallback", &YoMobManager::SetAdCloseCallback},
        {"SetAdClickCallback", &YoMobManager::SetAdClickCallback},
        {"SetAdRewardSuccessCallback", &YoMobManager::SetAdRewardSuccessCallback},
        {"SetAdRewardFailedCallback", &YoMobManager::SetAdRewardFailedCallback},
    };
    for (const auto& setter : setters) {
        Setter set = setter.second;
        m.Method(setter.first,
                 [set](engine::FunctionPtr callback) { set(Wrap(std::move(callback))); });
    }

    // The desktop backend's controls, for a game's own tests.
    using Custom::DesktopAdSDK;
    Binder<DesktopAdSDK> d;
    d.Name("DesktopAdSDK", "Custom")
        .Method("SetFail",
                [](S step, bool fail) {
                    if (!Desktop().SetFail(step, fail))
                        throw std::runtime_error("DesktopAdSDK.SetFail: unknown step \"" + step +
                                                 "\" (init, preload, show or reward)");
                })
        .Method("Fails", [](S step) { return Desktop().Fails(step); })
        .Method("Click", [] { return Desktop().Click(); })
        .Method("Calls", [] { return Desktop().Calls(); })
        .Method("Events", [] { return Desktop().Events(); })
        .Method("ClearRecords", [] { Desktop().ClearRecords(); })
        .Method("IsInitialized", [] { return Desktop().IsInitialized(); })
        .Method("IsPreloaded", [] { return Desktop().IsPreloaded(); });
}

}  // namespace brio::lua
