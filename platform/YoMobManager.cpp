#include "platform/YoMobManager.h"

#include <utility>

namespace Custom {

namespace {
IAdSDK& SDK() {
    return AdSDK::Current();
}
}  // namespace

void YoMobManager::SetDebugMode(bool debug) {
    SDK().SetDebugMode(debug);
}
void YoMobManager::SetSDKInitFinishedCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::InitFinished, std::move(callback));
}
void YoMobManager::Initialize(const std::string& appid) {
    SDK().Initialize(appid);
}
void YoMobManager::SetPreloadAdSuccessCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::PreloadSuccess, std::move(callback));
}
void YoMobManager::SetPreloadAdFailedCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::PreloadFailed, std::move(callback));
}
void YoMobManager::SetCPAdLoadedCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::CPAdLoaded, std::move(callback));
}
void YoMobManager::SetVideoAdLoadedCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::VideoAdLoaded, std::move(callback));
}
void YoMobManager::SetAdShowSuccessCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::AdShowSuccess, std::move(callback));
}
void YoMobManager::SetAdShowFailedCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::AdShowFailed, std::move(callback));
}
void YoMobManager::SetAdCompleteCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::AdComplete, std::move(callback));
}
void YoMobManager::SetAdCloseCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::AdClose, std::move(callback));
}
void YoMobManager::SetAdClickCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::AdClick, std::move(callback));
}
void YoMobManager::SetAdRewardSuccessCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::AdRewardSuccess, std::move(callback));
}
void YoMobManager::SetAdRewardFailedCallback(AdCallback callback) {
    SDK().SetCallback(AdEvent::AdRewardFailed, std::move(callback));
}
void YoMobManager::PreloadAd() {
    SDK().PreloadAd();
}
bool YoMobManager::CouldShowAd(const std::string& sceneid) {
    return SDK().CouldShowAd(sceneid);
}
bool YoMobManager::CouldShowAd(const std::string& sceneid, const std::string& sdk) {
    return SDK().CouldShowAd(sceneid, sdk);
}
std::optional<std::string> YoMobManager::GetCPImagePath(const std::string& sceneid) {
    return SDK().GetCPImagePath(sceneid);
}
void YoMobManager::ShowCPView(const std::string& sceneid) {
    SDK().ShowCPView(sceneid);
}
void YoMobManager::ReportCPClose(const std::string& sceneid) {
    SDK().ReportCPClose(sceneid);
}
void YoMobManager::ShowAd(const std::string& sceneid) {
    SDK().ShowAd(sceneid);
}
void YoMobManager::ShowTestView(const std::string& sceneid) {
    SDK().ShowTestView(sceneid);
}
void YoMobManager::ReportAdRejected(const std::string& sceneid) {
    SDK().ReportAdRejected(sceneid);
}
void YoMobManager::ShowAdScene(const std::string& sceneid) {
    SDK().ShowAdScene(sceneid);
}

}  // namespace Custom
