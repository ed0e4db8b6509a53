/*
 * Holds the process-wide advertising SDK in one shared slot and supplies the text names of its
 * events. Current fills an empty slot with the desktop backend, and Install replaces what the slot
 * holds. The slot has no lock.
 */
#include "platform/AdSDK.h"

#include "platform/DesktopAdSDK.h"

namespace Custom {

namespace {
std::shared_ptr<IAdSDK>& Slot() {
    static std::shared_ptr<IAdSDK> sdk;
    return sdk;
}
}  // namespace

// DesktopAdSDK builds its event records and its "Set...Callback" request names from these strings,
// so changing one changes those records too.
std::string_view AdEventName(AdEvent event) {
    switch (event) {
        case AdEvent::InitFinished:
            return "SDKInitFinished";
        case AdEvent::PreloadSuccess:
            return "PreloadAdSuccess";
        case AdEvent::PreloadFailed:
            return "PreloadAdFailed";
        case AdEvent::CPAdLoaded:
            return "CPAdLoaded";
        case AdEvent::VideoAdLoaded:
            return "VideoAdLoaded";
        case AdEvent::AdShowSuccess:
            return "AdShowSuccess";
        case AdEvent::AdShowFailed:
            return "AdShowFailed";
        case AdEvent::AdComplete:
            return "AdComplete";
        case AdEvent::AdClose:
            return "AdClose";
        case AdEvent::AdClick:
            return "AdClick";
        case AdEvent::AdRewardSuccess:
            return "AdRewardSuccess";
        case AdEvent::AdRewardFailed:
            return "AdRewardFailed";
    }
    return "Unknown";
}

IAdSDK& AdSDK::Current() {
    auto& sdk = Slot();
    // Made with make_shared because DesktopAdSDK takes weak pointers to itself for its delayed
    // steps.
    if (!sdk) sdk = std::make_shared<DesktopAdSDK>();
    return *sdk;
}

void AdSDK::Install(std::shared_ptr<IAdSDK> sdk) {
    // Drops the slot's share of the former SDK, so a reference obtained earlier from Current may
    // dangle afterwards.
    Slot() = std::move(sdk);
}

}  // namespace Custom
