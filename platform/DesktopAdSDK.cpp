#include "platform/DesktopAdSDK.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Image.h"
#include "engine/Platform.h"
#include "engine/Text.h"
#include "platform/ClipText.h"
#include "platform/PlatformSettings.h"
#include "shell/ScriptThread.h"
#include "storage/AtomicFile.h"

namespace Custom {

namespace {

constexpr std::string_view kSteps[] = {"init", "preload", "show", "reward"};

const char* Bool(bool b) {
    return b ? "true" : "false";
}

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : ",") + w;
    return out;
}

// A file name made only of letters, digits, '-' and '_' from a scene id, so an
// id cannot reach outside the picture folder.
std::string PictureName(const std::string& sceneid) {
    std::string name;
    for (char c : sceneid.substr(0, 64)) {
        unsigned char u = static_cast<unsigned char>(c);
        name += std::isalnum(u) || c == '-' || c == '_' ? c : '_';
    }
    return name + ".png";
}

// A small picture coloured after the scene id: stands for the ad's image.
engine::Image Picture(const std::string& sceneid) {
    const size_t h = std::hash<std::string>{}(sceneid);
    engine::Image image;
    image.width = 64;
    image.height = 64;
    image.rgba.resize(size_t{64} * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            char* p = &image.rgba[static_cast<size_t>(y * 64 + x) * 4];
            bool border = x < 4 || y < 4 || x >= 60 || y >= 60;
            p[0] = static_cast<char>(border ? 255 : (h & 0xff));
            p[1] = static_cast<char>(border ? 255 : ((h >> 8) & 0xff));
            p[2] = static_cast<char>(border ? 255 : ((h >> 16) & 0xff));
            p[3] = static_cast<char>(255);
        }
    return image;
}

}  // namespace

DesktopAdSDK* DesktopAdSDK::Current() {
    return dynamic_cast<DesktopAdSDK*>(&AdSDK::Current());
}

// ---- Records ----------------------------------------------------------------

void DesktopAdSDK::Record(std::string_view op, std::string_view args) {
    std::string call = engine::Format("{0}({1})", op, ClipText(args));
    if (m_Debug) engine::Debug::Log("DesktopAdSDK: " + call);
    m_Calls.push_back(std::move(call));
    if (m_Calls.size() > kMaxRecords) m_Calls.pop_front();
}

void DesktopAdSDK::ClearRecords() {
    m_Calls.clear();
    m_Events.clear();
}

void DesktopAdSDK::Fire(AdEvent event, const std::string& report) {
    std::string entry = engine::Format("{0}({1})", AdEventName(event), ClipText(report));
    if (m_Debug) engine::Debug::Log("DesktopAdSDK: callback " + entry);
    m_Events.push_back(std::move(entry));
    if (m_Events.size() > kMaxRecords) m_Events.pop_front();
    // The callback set now, not the one set when the request was made. A copy: the
    // callback may set its own kind again.
    AdCallback callback = m_Callbacks[static_cast<size_t>(event)];
    if (!callback) return;
    try {
        callback(report);
    } catch (const std::exception& e) {
        engine::Debug::LogErrorFormat("DesktopAdSDK: the {0} callback failed: {1}",
                                      AdEventName(event), e.what());
    }
}

template <typename F>
void DesktopAdSDK::Later(F step) {
    std::weak_ptr<DesktopAdSDK> weak = weak_from_this();
    ScriptThread::DoAction(
        [weak, step = std::move(step)]() mutable {
            if (auto self = weak.lock()) step(*self);
        },
        static_cast<float>(Delay()));
}

// ---- Settings ----------------------------------------------------------------

double DesktopAdSDK::Delay() const {
    return PlatformSettings::Seconds(DelaySetting, kDefaultDelay);
}

std::vector<std::string> DesktopAdSDK::Networks() const {
    auto words = PlatformSettings::Words(NetworksSetting);
    if (words.empty()) words.push_back("desktop");
    return words;
}

bool DesktopAdSDK::SetFail(std::string_view step, bool fail) {
    for (auto known : kSteps)
        if (step == known) {
            m_FailOverrides[std::string(step)] = fail;
            return true;
        }
    return false;
}

bool DesktopAdSDK::Fails(std::string_view step) const {
    if (auto it = m_FailOverrides.find(step); it != m_FailOverrides.end()) return it->second;
    for (const auto& w : PlatformSettings::Words(FailSetting))
        if (w == step || w == "all") return true;
    return false;
}

// ---- Requests ------------------------------------------------------------------

void DesktopAdSDK::SetDebugMode(bool debug) {
    m_Debug = debug;
    Record("SetDebugMode", Bool(debug));
}

void DesktopAdSDK::SetCallback(AdEvent event, AdCallback callback) {
    Record(engine::Format("Set{0}Callback", AdEventName(event)), callback ? "function" : "nil");
    m_Callbacks[static_cast<size_t>(event)] = std::move(callback);
}

void DesktopAdSDK::Initialize(const std::string& appid) {
    Record("Initialize", appid);
    if (m_State != State::None) {
        engine::Debug::LogWarningFormat(
            "DesktopAdSDK.Initialize: the SDK is already {0}; the "
            "call is ignored",
            m_State == State::Ready ? "initialised" : "initialising");
        return;
    }
    if (appid.empty()) {
        engine::Debug::LogWarning(
            "DesktopAdSDK.Initialize: the app id is empty; the SDK stays uninitialised");
        return;
    }
    if (Fails("init")) {
        engine::Debug::LogWarningFormat(
            "DesktopAdSDK.Initialize: initialisation failed ({0} asks for it); the SDK stays "
            "uninitialised",
            FailSetting);
        return;
    }
    m_State = State::Initialising;
    Later([appid](DesktopAdSDK& sdk) {
        sdk.m_State = State::Ready;
        sdk.m_AppID = appid;
        sdk.Fire(AdEvent::InitFinished, appid);
    });
}

void DesktopAdSDK::Refuse(std::string_view op, AdEvent event, const std::string& report,
                          const std::string& reason) {
    engine::Debug::LogWarningFormat("DesktopAdSDK.{0}: {1}", op, ClipText(reason, 1024));
    Later([event, report](DesktopAdSDK& sdk) { sdk.Fire(event, report); });
}

void DesktopAdSDK::PreloadAd() {
    Record("PreloadAd", "");
    if (m_State != State::Ready) {
        const std::string reason =
            "the SDK is not initialised; call YoMobManager.Initialize(appid) and wait for the "
            "SDK init finished callback";
        Refuse("PreloadAd", AdEvent::PreloadFailed, reason, reason);
        return;
    }
    if (m_Preloading) return;  // the running preload answers
    if (Fails("preload")) {
        const std::string reason =
            engine::Format("preloading failed ({0} asks for it)", FailSetting);
        Refuse("PreloadAd", AdEvent::PreloadFailed, reason, reason);
        return;
    }
    m_Preloading = true;
    Later([](DesktopAdSDK& sdk) {
        sdk.m_Preloading = false;
        sdk.m_Preloaded = true;
        sdk.m_Shown.clear();
        const auto networks = sdk.Networks();
        sdk.Fire(AdEvent::PreloadSuccess, Join(networks));
        sdk.Fire(AdEvent::VideoAdLoaded, networks.front());
        sdk.Fire(AdEvent::CPAdLoaded, networks.front());
    });
}

std::optional<std::string> DesktopAdSDK::Refusal(const std::string& sceneid) const {
    if (m_State != State::Ready)
        return std::string("the SDK is not initialised; call YoMobManager.Initialize(appid) first");
    if (!m_Preloaded) return std::string("no ad is loaded; call YoMobManager.PreloadAd() first");
    if (sceneid.empty()) return std::string("the scene id is empty");
    return std::nullopt;
}

std::optional<std::string> DesktopAdSDK::ShowRefusal(const std::string& sceneid) const {
    if (auto reason = Refusal(sceneid)) return reason;
    if (Fails("show")) return engine::Format("showing failed ({0} asks for it)", FailSetting);
    return std::nullopt;
}

bool DesktopAdSDK::CouldShowAd(const std::string& sceneid) {
    Record("CouldShowAd", sceneid);
    return !Refusal(sceneid) && !m_Shown.count(sceneid);
}

bool DesktopAdSDK::CouldShowAd(const std::string& sceneid, const std::string& sdk) {
    Record("CouldShowAd", sceneid + ", " + sdk);
    if (Refusal(sceneid) || m_Shown.count(sceneid)) return false;
    const std::string name = engine::ToLowerAscii(sdk);
    const auto networks = Networks();
    return std::find(networks.begin(), networks.end(), name) != networks.end();
}

std::optional<std::string> DesktopAdSDK::GetCPImagePath(const std::string& sceneid) {
    Record("GetCPImagePath", sceneid);
    if (Refusal(sceneid)) return std::nullopt;
    namespace fs = std::filesystem;
    const auto& tmp = engine::Platform::Instance().temporaryCachePath;
    std::error_code ec;
    fs::path dir = tmp.empty() ? fs::temp_directory_path(ec) / "brio" : fs::path(tmp);
    dir /= "DesktopAdSDK";
    const fs::path file = dir / PictureName(sceneid);
    if (fs::exists(file, ec)) return file.string();
    try {
        fs::create_directories(dir);
        Custom::ReplaceFileAtomically(file, engine::EncodePng(Picture(sceneid)));
    } catch (const std::exception& e) {
        engine::Debug::LogWarningFormat("DesktopAdSDK.GetCPImagePath: {0}", e.what());
        return std::nullopt;
    }
    return file.string();
}

void DesktopAdSDK::ShowCPView(const std::string& sceneid) {
    Record("ShowCPView", sceneid);
    if (auto reason = ShowRefusal(sceneid)) {
        Refuse("ShowCPView", AdEvent::AdShowFailed, sceneid, *reason);
        return;
    }
    m_CPView = sceneid;
    Later([sceneid](DesktopAdSDK& sdk) { sdk.Fire(AdEvent::AdShowSuccess, sceneid); });
}

void DesktopAdSDK::ReportCPClose(const std::string& sceneid) {
    Record("ReportCPClose", sceneid);
    if (m_CPView == sceneid) m_CPView.reset();
}

void DesktopAdSDK::ShowVideo(std::string_view op, const std::string& sceneid) {
    Record(op, sceneid);
    std::optional<std::string> reason = ShowRefusal(sceneid);
    if (!reason && m_Shown.count(sceneid))
        reason = engine::Format("the ad of scene \"{0}\" was shown and the next one is loading",
                                sceneid);
    if (!reason && m_Playing)
        reason = engine::Format("the ad of scene \"{0}\" is still playing", *m_Playing);
    if (reason) {
        Refuse(op, AdEvent::AdShowFailed, sceneid, *reason);
        return;
    }
    const bool rewarded = !Fails("reward");
    m_Shown.insert(sceneid);
    m_Playing = sceneid;
    Later([sceneid, rewarded](DesktopAdSDK& sdk) {
        sdk.Fire(AdEvent::AdShowSuccess, sceneid);
        sdk.Later([sceneid, rewarded](DesktopAdSDK& sdk) {
            sdk.Fire(AdEvent::AdComplete, sceneid);
            sdk.Fire(rewarded ? AdEvent::AdRewardSuccess : AdEvent::AdRewardFailed, sceneid);
            sdk.m_Playing.reset();
            sdk.Fire(AdEvent::AdClose, sceneid);
            sdk.Later([sceneid](DesktopAdSDK& sdk) {
                if (!sdk.m_Shown.erase(sceneid)) return;  // a new preload made it ready already
                sdk.Fire(AdEvent::VideoAdLoaded, sdk.Networks().front());
            });
        });
    });
}

void DesktopAdSDK::ShowAd(const std::string& sceneid) {
    ShowVideo("ShowAd", sceneid);
}

void DesktopAdSDK::ShowAdScene(const std::string& sceneid) {
    ShowVideo("ShowAdScene", sceneid);
}

void DesktopAdSDK::ShowTestView(const std::string& sceneid) {
    Record("ShowTestView", sceneid);
    std::string failing;
    for (auto step : kSteps)
        if (Fails(step)) failing += (failing.empty() ? "" : ",") + std::string(step);
    engine::Debug::LogFormat(
        "DesktopAdSDK test view of scene \"{0}\": app id \"{1}\", initialised {2}, preloaded {3}, "
        "ready {4}, networks {5}, failing steps \"{6}\", delay {7} s",
        ClipText(sceneid), ClipText(m_AppID), Bool(IsInitialized()), Bool(m_Preloaded),
        Bool(!Refusal(sceneid) && !m_Shown.count(sceneid)), Join(Networks()), failing, Delay());
}

void DesktopAdSDK::ReportAdRejected(const std::string& sceneid) {
    Record("ReportAdRejected", sceneid);
}

bool DesktopAdSDK::Click() {
    const std::optional<std::string> scene = m_Playing ? m_Playing : m_CPView;
    if (!scene) return false;
    Fire(AdEvent::AdClick, *scene);
    return true;
}

}  // namespace Custom
