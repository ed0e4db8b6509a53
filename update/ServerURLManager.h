#pragma once
// The directory of service URLs. The app knows one URL at build time (the
// configuration-URL map of ServerConfig); the first request fetches that map,
// picks this build's entry, fetches its URL configuration and keeps ten
// well-known URLs in properties and the other named URLs in UrlMap. Requests
// then fetch the named pages.
//
// A fetch that fails on the way ends the initialisation there: IsInit stays
// false (the next request starts again) and the waiting request is answered
// with nothing. URLs in the fetched tables may be relative to the table they
// are in. Main thread only; every answer comes through a callback.
#include <functional>
#include <optional>
#include <string>

#include "data/OrderedMap.h"

namespace Custom {

class ServerURLManager {
public:
    ServerURLManager() = delete;

    using TextCallback = std::function<void(std::optional<std::string>)>;
    // How a table or page is fetched: HTTPTool::GetText unless a caller gives its own
    // (the update flow fetches the version record within its limits).
    using Fetcher = std::function<void(const std::string& url, TextCallback onLoad)>;

    static inline std::optional<std::string> NoticeURL;
    static inline std::optional<std::string> PaoMaDengURL;
    static inline std::optional<std::string> ContactURL;
    static inline std::optional<std::string> HelpURL;
    static inline std::optional<std::string> ServerListURL;
    static inline std::optional<std::string> AndroidVersionURL;
    static inline std::optional<std::string> IOSVersionURL;
    static inline std::optional<std::string> WindowsVersionURL;
    static inline std::optional<std::string> GameConfigURL;
    static inline std::optional<std::string> AgreementURL;
    static inline bool IsInit = false;
    // Other service URLs by lower-case name, the first of each name kept.
    static inline OrderedMap<std::string, std::string> UrlMap;

    // Runs the initialisation chain; initFinish(true) at its end, initFinish(false)
    // when a step failed.
    static void Init(std::function<void(bool)> initFinish);
    static void Init(std::function<void(bool)> initFinish, const Fetcher& fetch);

    static void GetNoticeData(TextCallback onLoad);
    static void GetPaoMaDengData(TextCallback onLoad);
    static void GetContactData(TextCallback onLoad);
    static void GetHelpData(TextCallback onLoad);
    static void GetSeverListData(TextCallback onLoad);
    // The version record of this platform (GetCurrentVersionURL).
    static void GetVersionData(TextCallback onLoad);
    // The same, every fetch of the chain through `fetch`.
    static void GetVersionData(TextCallback onLoad, const Fetcher& fetch);
    static void GetGameConfigData(TextCallback onLoad);
    static void GetAgreementData(TextCallback onLoad);

    // AndroidVersionURL on Android, IOSVersionURL on iOS, WindowsVersionURL on the
    // desktop platforms.
    static std::optional<std::string> GetCurrentVersionURL();
    // The url of the first URL-configuration record of that name (letter case
    // ignored); an empty text when none has it.
    static void GetURL(const std::string& cfgItemName, TextCallback onLoad);
    static void GetURLPageContent(const std::string& cfgItemName, TextCallback onLoad);
    // The page of a UrlMap name, matched exactly (the keys are lower case).
    static void GetDataByUrl(const std::string& urlStr, TextCallback onLoad);

    // Back to the state before the first request (tests, a host switching games).
    static void Reset();
};

}  // namespace Custom
