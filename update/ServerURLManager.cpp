#include "update/ServerURLManager.h"

#include <utility>

#include "data/TextUtil.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Text.h"
#include "update/HTTPTool.h"
#include "update/ServerConfig.h"

namespace Custom {

namespace {

// Where the URL configuration came from: its relative URLs are resolved against it.
std::string g_ConfigURL;

// The property of a well-known name, or null.
std::optional<std::string>* WellKnown(const std::string& lowerName) {
    using M = ServerURLManager;
    static const std::pair<const char*, std::optional<std::string>*> names[] = {
        {"noticedata", &M::NoticeURL},     {"paomadeng", &M::PaoMaDengURL},
        {"contact", &M::ContactURL},       {"help", &M::HelpURL},
        {"serverlist", &M::ServerListURL}, {"androidversion", &M::AndroidVersionURL},
        {"iosversion", &M::IOSVersionURL}, {"windowsversion", &M::WindowsVersionURL},
        {"game", &M::GameConfigURL},       {"agreement", &M::AgreementURL},
    };
    for (const auto& [name, property] : names)
        if (lowerName == name) return property;
    return nullptr;
}

void Fail(const std::function<void(bool)>& initFinish, std::string_view why) {
    engine::Debug::LogErrorFormat("ServerURLManager.Init:{0}", why);
    if (initFinish) initFinish(false);
}

void LoadURLConfig(const std::string& configURL, const std::optional<std::string>& text,
                   const std::function<void(bool)>& initFinish) {
    if (!text) return Fail(initFinish, "没有获取到服务器地址配置 " + configURL);
    ServerURLConfig::LoadFromText(text, ServerURLConfig::kTableName);
    auto map = ServerURLConfig::dataMap();
    if (!map) return Fail(initFinish, "服务器地址配置无法读取 " + configURL);
    g_ConfigURL = configURL;
    for (const auto& [id, record] : *map) {
        if (!record) continue;
        const std::string name = engine::ToLowerAscii(record->name);
        const std::string url = HTTPTool::ResolveURL(configURL, record->url);
        // A table from the web names pages on the web only (never local files).
        if (HTTPTool::IsWebURL(configURL) && !url.empty() && !HTTPTool::IsWebURL(url)) {
            engine::Debug::LogErrorFormat(
                "ServerURLManager.Init:服务器地址配置{0}的地址\"{1}\"不是http或https，已忽略", name,
                url);
            continue;
        }
        if (auto* property = WellKnown(name)) {
            *property = url;
        } else if (!ServerURLManager::UrlMap.contains(name)) {
            engine::Debug::Log(name + " : " + url);
            ServerURLManager::UrlMap.Add(name, url);
        }
    }
    ServerURLManager::IsInit = true;
    if (initFinish) initFinish(true);
}

ServerURLManager::Fetcher DefaultFetcher() {
    return [](const std::string& url, ServerURLManager::TextCallback onLoad) {
        HTTPTool::GetText(url, std::move(onLoad));
    };
}

// Runs `fetch` once the directory is there; answers nothing when it cannot be.
void WhenReady(std::function<void()> fetch, ServerURLManager::TextCallback onLoad,
               const ServerURLManager::Fetcher& fetcher = DefaultFetcher()) {
    if (ServerURLManager::IsInit) return fetch();
    ServerURLManager::Init(
        [fetch = std::move(fetch), onLoad = std::move(onLoad)](bool ok) {
            if (ok)
                fetch();
            else if (onLoad)
                onLoad(std::nullopt);
        },
        fetcher);
}

void GetWellKnown(const char* operation, const char* name, std::optional<std::string>* property,
                  ServerURLManager::TextCallback onLoad,
                  const ServerURLManager::Fetcher& fetcher = DefaultFetcher()) {
    auto fetch = [operation, name, property, onLoad, fetcher] {
        if (!*property) {
            engine::Debug::LogErrorFormat("ServerURLManager.{0}:服务器地址配置中没有{1}的地址",
                                          operation, name);
            if (onLoad) onLoad(std::nullopt);
            return;
        }
        fetcher(**property, onLoad);
    };
    WhenReady(std::move(fetch), std::move(onLoad), fetcher);
}

}  // namespace

void ServerURLManager::Init(std::function<void(bool)> initFinish) {
    Init(std::move(initFinish), DefaultFetcher());
}

void ServerURLManager::Init(std::function<void(bool)> initFinish, const Fetcher& fetch) {
    auto config = ServerConfig::Instance();
    if (!config || config->CfgMapURL.empty())
        return Fail(initFinish, std::string(ServerConfig::fileName) + "中没有配置地址CfgMapURL");
    const std::string mapURL = config->CfgMapURL;
    const std::string version = config->Version;
    fetch(mapURL, [mapURL, version, initFinish = std::move(initFinish),
                   fetch](const std::optional<std::string>& text) {
        if (!text) return Fail(initFinish, "没有获取到配置地址表 " + mapURL);
        CfgURLConfig::LoadFromText(text, CfgURLConfig::kTableName);
        std::optional<std::string> url = CfgURLConfig::GetCfgURL(version);
        if (!url || url->empty()) return Fail(initFinish, "配置地址表中没有地址 " + mapURL);
        const std::string configURL = HTTPTool::ResolveURL(mapURL, *url);
        if (HTTPTool::IsWebURL(mapURL) && !HTTPTool::IsWebURL(configURL))
            return Fail(initFinish, "配置地址表的地址不是http或https: " + configURL);
        fetch(configURL, [configURL, initFinish](const std::optional<std::string>& text) {
            LoadURLConfig(configURL, text, initFinish);
        });
    });
}

void ServerURLManager::GetNoticeData(TextCallback onLoad) {
    GetWellKnown("GetNoticeData", "noticedata", &NoticeURL, std::move(onLoad));
}
void ServerURLManager::GetPaoMaDengData(TextCallback onLoad) {
    GetWellKnown("GetPaoMaDengData", "paomadeng", &PaoMaDengURL, std::move(onLoad));
}
void ServerURLManager::GetContactData(TextCallback onLoad) {
    GetWellKnown("GetContactData", "contact", &ContactURL, std::move(onLoad));
}
void ServerURLManager::GetHelpData(TextCallback onLoad) {
    GetWellKnown("GetHelpData", "help", &HelpURL, std::move(onLoad));
}
void ServerURLManager::GetSeverListData(TextCallback onLoad) {
    GetWellKnown("GetSeverListData", "serverlist", &ServerListURL, std::move(onLoad));
}
void ServerURLManager::GetGameConfigData(TextCallback onLoad) {
    GetWellKnown("GetGameConfigData", "game", &GameConfigURL, std::move(onLoad));
}
void ServerURLManager::GetAgreementData(TextCallback onLoad) {
    GetWellKnown("GetAgreementData", "agreement", &AgreementURL, std::move(onLoad));
}

void ServerURLManager::GetVersionData(TextCallback onLoad) {
    GetVersionData(std::move(onLoad), DefaultFetcher());
}

void ServerURLManager::GetVersionData(TextCallback onLoad, const Fetcher& fetch) {
    using P = engine::RuntimePlatform;
    auto platform = engine::Platform::Instance().platform;
    if (platform == P::Android)
        GetWellKnown("GetVersionData", "androidversion", &AndroidVersionURL, std::move(onLoad),
                     fetch);
    else if (platform == P::IPhonePlayer)
        GetWellKnown("GetVersionData", "iosversion", &IOSVersionURL, std::move(onLoad), fetch);
    else
        GetWellKnown("GetVersionData", "windowsversion", &WindowsVersionURL, std::move(onLoad),
                     fetch);
}

std::optional<std::string> ServerURLManager::GetCurrentVersionURL() {
    using P = engine::RuntimePlatform;
    auto platform = engine::Platform::Instance().platform;
    if (platform == P::Android) return AndroidVersionURL;
    if (platform == P::IPhonePlayer) return IOSVersionURL;
    return WindowsVersionURL;
}

void ServerURLManager::GetURL(const std::string& cfgItemName, TextCallback onLoad) {
    auto lookup = [cfgItemName, onLoad] {
        std::string url;
        if (auto map = ServerURLConfig::dataMap())
            for (const auto& [id, record] : *map)
                if (record && TextUtil::EqualsIgnoreCase(record->name, cfgItemName)) {
                    url = HTTPTool::ResolveURL(g_ConfigURL, record->url);
                    if (HTTPTool::IsWebURL(g_ConfigURL) && !HTTPTool::IsWebURL(url)) url.clear();
                    break;
                }
        if (onLoad) onLoad(url);
    };
    WhenReady(std::move(lookup), std::move(onLoad));
}

void ServerURLManager::GetURLPageContent(const std::string& cfgItemName, TextCallback onLoad) {
    GetURL(cfgItemName, [cfgItemName, onLoad = std::move(onLoad)](std::optional<std::string> url) {
        if (!url || url->empty()) {
            engine::Debug::LogErrorFormat(
                "ServerURLManager.GetURLPageContent:服务器地址配置中没有{0}的地址", cfgItemName);
            if (onLoad) onLoad(std::nullopt);
            return;
        }
        HTTPTool::GetText(*url, onLoad);
    });
}

void ServerURLManager::GetDataByUrl(const std::string& urlStr, TextCallback onLoad) {
    auto fetch = [urlStr, onLoad] {
        if (const std::string* url = UrlMap.Find(urlStr)) return HTTPTool::GetText(*url, onLoad);
        engine::Debug::LogError("暂时无法从服务器获取该数据");
        if (onLoad) onLoad(std::nullopt);
    };
    WhenReady(std::move(fetch), std::move(onLoad));
}

void ServerURLManager::Reset() {
    for (auto* p :
         {&NoticeURL, &PaoMaDengURL, &ContactURL, &HelpURL, &ServerListURL, &AndroidVersionURL,
          &IOSVersionURL, &WindowsVersionURL, &GameConfigURL, &AgreementURL})
        p->reset();
    IsInit = false;
    UrlMap.clear();
    g_ConfigURL.clear();
}

}  // namespace Custom
