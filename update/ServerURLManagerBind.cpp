// Lua exposure of the server URL directory and its record tables.
#include "script/BindSupport.h"
#include "update/ServerConfig.h"
#include "update/ServerURLManager.h"

namespace brio::lua {

using Custom::ServerURLManager;

void BindServerURLManager() {
    engine::TypeRegistry::EnsureRegistered<Custom::ServerConfig>();
    engine::TypeRegistry::EnsureRegistered<Custom::CfgURLConfig>();
    engine::TypeRegistry::EnsureRegistered<Custom::ServerURLConfig>();
    engine::TypeRegistry::EnsureRegistered<Custom::LoginServerConfig>();

    using M = ServerURLManager;
    using S = const std::string&;
    using Cb = M::TextCallback;
    Binder<M> b;
    b.Name("ServerURLManager", "Custom")
        .StaticField("NoticeURL", &M::NoticeURL)
        .StaticField("PaoMaDengURL", &M::PaoMaDengURL)
        .StaticField("ContactURL", &M::ContactURL)
        .StaticField("HelpURL", &M::HelpURL)
        .StaticField("ServerListURL", &M::ServerListURL)
        .StaticField("AndroidVersionURL", &M::AndroidVersionURL)
        .StaticField("IOSVersionURL", &M::IOSVersionURL)
        .StaticField("WindowsVersionURL", &M::WindowsVersionURL)
        .StaticField("GameConfigURL", &M::GameConfigURL)
        .StaticField("AgreementURL", &M::AgreementURL)
        .StaticProperty("IsInit", [] { return M::IsInit; })
        .StaticProperty("UrlMap", [] { return M::UrlMap; })
        .Method("Init", [](std::function<void(bool)> cb) { M::Init(std::move(cb)); })
        .Method("GetNoticeData", [](Cb cb) { M::GetNoticeData(std::move(cb)); })
        .Method("GetPaoMaDengData", [](Cb cb) { M::GetPaoMaDengData(std::move(cb)); })
        .Method("GetContactData", [](Cb cb) { M::GetContactData(std::move(cb)); })
        .Method("GetHelpData", [](Cb cb) { M::GetHelpData(std::move(cb)); })
        .Method("GetSeverListData", [](Cb cb) { M::GetSeverListData(std::move(cb)); })
        .Method("GetVersionData", [](Cb cb) { M::GetVersionData(std::move(cb)); })
        .Method("GetGameConfigData", [](Cb cb) { M::GetGameConfigData(std::move(cb)); })
        .Method("GetAgreementData", [](Cb cb) { M::GetAgreementData(std::move(cb)); })
        .Method("GetCurrentVersionURL", [] { return M::GetCurrentVersionURL(); })
        .Method("GetURL", [](S name, Cb cb) { M::GetURL(name, std::move(cb)); })
        .Method("GetURLPageContent",
                [](S name, Cb cb) { M::GetURLPageContent(name, std::move(cb)); })
        .Method("GetDataByUrl", [](S name, Cb cb) { M::GetDataByUrl(name, std::move(cb)); });
}

}  // namespace brio::lua
