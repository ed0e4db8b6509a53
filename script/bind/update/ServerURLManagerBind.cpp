// Lua exposure of the server URL directory and its record tables.
#include <utility>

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
        .StaticProperty(
            "NoticeURL", [] { return M::NoticeURL; },
            [](std::optional<std::string> v) { M::NoticeURL = std::move(v); })
        .StaticProperty(
            "PaoMaDengURL", [] { return M::PaoMaDengURL; },
            [](std::optional<std::string> v) { M::PaoMaDengURL = std::move(v); })
        .StaticProperty(
            "ContactURL", [] { return M::ContactURL; },
            [](std::optional<std::string> v) { M::ContactURL = std::move(v); })
        .StaticProperty(
            "HelpURL", [] { return M::HelpURL; },
            [](std::optional<std::string> v) { M::HelpURL = std::move(v); })
        .StaticProperty(
            "ServerListURL", [] { return M::ServerListURL; },
            [](std::optional<std::string> v) { M::ServerListURL = std::move(v); })
        .StaticProperty(
            "AndroidVersionURL", [] { return M::AndroidVersionURL; },
            [](std::optional<std::string> v) { M::AndroidVersionURL = std::move(v); })
        .StaticProperty(
            "IOSVersionURL", [] { return M::IOSVersionURL; },
            [](std::optional<std::string> v) { M::IOSVersionURL = std::move(v); })
        .StaticProperty(
            "WindowsVersionURL", [] { return M::WindowsVersionURL; },
            [](std::optional<std::string> v) { M::WindowsVersionURL = std::move(v); })
        .StaticProperty(
            "GameConfigURL", [] { return M::GameConfigURL; },
            [](std::optional<std::string> v) { M::GameConfigURL = std::move(v); })
        .StaticProperty(
            "AgreementURL", [] { return M::AgreementURL; },
            [](std::optional<std::string> v) { M::AgreementURL = std::move(v); })
        .StaticFieldOf("IsInit", [] { return M::IsInit; })
        .StaticFieldOf("UrlMap", [] { return M::UrlMap; })
        .Method("Init", [](Cb cb) { M::Init(Custom::ScriptCallback<bool>(std::move(cb))); })
        .Method("GetNoticeData", [text](const Cb& cb) { M::GetNoticeData(text(cb)); })
        .Method("GetPaoMaDengData", [text](const Cb& cb) { M::GetPaoMaDengData(text(cb)); })
        .Method("GetContactData", [text](const Cb& cb) { M::GetContactData(text(cb)); })
        .Method("GetHelpData", [text](const Cb& cb) { M::GetHelpData(text(cb)); })
        .Method("GetSeverListData", [text](const Cb& cb) { M::GetSeverListData(text(cb)); })
        .Method("GetVersionData", [text](const Cb& cb) { M::GetVersionData(text(cb)); })
        .Method("GetGameConfigData", [text](const Cb& cb) { M::GetGameConfigData(text(cb)); })
        .Method("GetAgreementData", [text](const Cb& cb) { M::GetAgreementData(text(cb)); })
        .Method("GetCurrentVersionURL", &M::GetCurrentVersionURL)
        .Method("GetURL", [text](S name, const Cb& cb) { M::GetURL(name, text(cb)); })
        .Method("GetURLPageContent",
                [text](S name, const Cb& cb) { M::GetURLPageContent(name, text(cb)); })
        .Method("GetDataByUrl", [text](S name, const Cb& cb) { M::GetDataByUrl(name, text(cb)); });
    Binder<Custom::LoginServerConfig> login;
    login.Method("GetLoginServerConfig", [](Cb cb) {
        Custom::LoginServerConfig::GetLoginServerConfig(
            Custom::ScriptCallback<std::string, int32_t>(std::move(cb)));
    });
}

}  // namespace brio::lua
