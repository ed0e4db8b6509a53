// Lua exposure of the server URL directory and its record tables.
#include "script/BindSupport.h"
#include "update/ScriptCallback.h"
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
    using Cb = engine::FunctionPtr;
    auto text = [](const Cb& cb) { return Custom::ScriptCallback<std::optional<std::string>>(cb); };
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
        .Method("Init", [](Cb cb) { M::Init(Custom::ScriptCallback<bool>(cb)); })
        .Method("GetNoticeData", [text](Cb cb) { M::GetNoticeData(text(cb)); })
        .Method("GetPaoMaDengData", [text](Cb cb) { M::GetPaoMaDengData(text(cb)); })
        .Method("GetContactData", [text](Cb cb) { M::GetContactData(text(cb)); })
        .Method("GetHelpData", [text](Cb cb) { M::GetHelpData(text(cb)); })
        .Method("GetSeverListData", [text](Cb cb) { M::GetSeverListData(text(cb)); })
        .Method("GetVersionData", [text](Cb cb) { M::GetVersionData(text(cb)); })
        .Method("GetGameConfigData", [text](Cb cb) { M::GetGameConfigData(text(cb)); })
        .Method("GetAgreementData", [text](Cb cb) { M::GetAgreementData(text(cb)); })
        .Method("GetCurrentVersionURL", [] { return M::GetCurrentVersionURL(); })
        .Method("GetURL", [text](S name, Cb cb) { M::GetURL(name, text(cb)); })
        .Method("GetURLPageContent",
                [text](S name, Cb cb) { M::GetURLPageContent(name, text(cb)); })
        .Method("GetDataByUrl", [text](S name, Cb cb) { M::GetDataByUrl(name, text(cb)); });
    Binder<Custom::LoginServerConfig> login;
    login.Method("GetLoginServerConfig", [](Cb cb) {
        Custom::LoginServerConfig::GetLoginServerConfig(
            Custom::ScriptCallback<std::string, int32_t>(cb));
    });
}

}  // namespace brio::lua
