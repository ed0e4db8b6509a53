// Installs the boot stages that the linked layers provide into the boot
// component. Each layer's stage joins here as it lands.
#include <filesystem>

#include "data/LocalData.h"
#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/tween/Tween.h"
#include "net/NetManager.h"
#include "net/ThreadCommunicationEventServer.h"
#include "platform/PlatformManager.h"
#include "resources/ResourcesManager.h"
#include "script/LuaManager.h"
#include "script/LuaScriptArchive.h"
#include "script/MyLuaResLoader.h"
#include "shell/GlobalManager.h"
#include "storage/FileUtil.h"
#include "ui/LocalizationManager.h"
#include "ui/UIAtlasTool.h"
#include "ui/UIWindowFirstLoading.h"
#include "ui/UIWindowPing.h"
#include "update/UIUpdatePanels.h"
#include "update/UpdatePanels.h"
#include "update/VersionManager2.h"

namespace brio {

void InstallBootStages() {
    // The system flags come first: they decide how every later configuration file is read.
    Custom::SystemConfig::Instance();
    auto& stages = Custom::GlobalManager::Stages();
    // The connection manager's ping shows on the ping panel.
    net::NetManager::ShowPing = [](int64_t ping) {
        Custom::UIWindowPing::Instance()->ShowPing(ping);
    };
    // Work posted by other threads runs from the first frame on, across scene changes.
    stages.addBootServices = [](engine::Node& boot) {
        if (!net::ThreadCommunicationEventServer::HasInstance())
            boot.AddComponent<net::ThreadCommunicationEventServer>();
    };
    // Byte code runs from the package as it shipped, and from the cache's code archive only
    // while the update flow can vouch for the cache (a signed record when one is required).
    Custom::MyLuaResLoader::IsVerifiedContent = [](const std::string&) {
        const bool archiveFromCache =
            Custom::SystemConfig::Instance()->IsLuaUseZip &&
            std::filesystem::is_regular_file(Custom::FileUtil::CacheDir() +
                                             Custom::ResourcesManager::LuaZipFileName);
        return !archiveFromCache || Custom::VersionManager2::IsCacheContentVerified();
    };
    stages.readStoredLanguage = [] { return LocalData::Instance().GetValue("Localization"); };
    // The language: the boot node carries the localization manager; a stored id
    // that the language table no longer has gives way to the device language.
    stages.addLocalizationManager = [](engine::Node& boot) {
        boot.AddComponent<Custom::LocalizationManager>();
    };
    stages.languageIdForDevice = [](engine::SystemLanguage language) {
        return Custom::LocalizationManager::Instance()->GetLanguageIDByEnum(language);
    };
    stages.setLanguage = [](int languageId) {
        auto* manager = Custom::LocalizationManager::Instance();
        const int count = manager->GetCount();
        if (count > 0 && (languageId < 0 || languageId >= count)) {
            const auto device = engine::Platform::Instance().systemLanguage;
            const int fallback = manager->GetLanguageIDByEnum(device);
            engine::Debug::LogWarningFormat(
                "GlobalManager: language {0} is not in the language table; using the device "
                "language ({1}, language {2})",
                languageId, engine::SystemLanguageName(device), fallback);
            languageId = fallback;
        }
        manager->SetLanguage(languageId);
    };
    stages.isAutoUpdate = [] {
        auto config = Custom::SystemConfig::Instance();
        return config && config->IsAutoUpdate;
    };
    // The first loading panel shows the stages; the update flow shows the real panels.
    stages.updateFirstLoading = [](float progress) {
        Custom::UIWindowFirstLoading::Instance()->UpdateProgress(progress);
    };
    Custom::UpdatePanels::Set(std::make_shared<Custom::UIUpdatePanels>());
    stages.initTweens = [] { engine::tween::Tween::Init(); };
    // The update stage and its panel.
    stages.prepareCache = [] {
        Custom::FileUtil::RemoveLeftovers();
        Custom::VersionManager2::Instance().FinishPendingInstall();
    };
    stages.openUpdateWindow = [] { Custom::UpdatePanels::Instance().OpenUpdateWindow(); };
    stages.closeUpdateWindow = [] { Custom::UpdatePanels::Instance().CloseUpdateWindow(); };
    stages.updateGame = [](std::function<void(bool)> updateFinish) {
        Custom::VersionManager2::Instance().UpdateGame(std::move(updateFinish));
    };
    // Resources: the file list, the bundle manifest and the code archive, as the flags say;
    // with IsLuaUseZip the script loader reads scripts from the manager's archive; templates
    // name assets of bundles through the manager.
    Custom::InstallTemplateAssetResolver();
    stages.initResources = [](std::function<void(bool)> initFinish) {
        Custom::ResourcesManager::Instance()->Init(std::move(initFinish));
    };
    Custom::LuaScriptArchive::Instance().lookup = [](const std::string& path) {
        return Custom::ResourcesManager::Instance()->GetLuaScriptDataFromZip(path);
    };
    // The sprite atlases: the sprite table is loaded and grouped before the scripts start.
    stages.initAtlases = [] { Custom::UIAtlasTool::Instance()->Init(); };
    stages.addScriptHost = [](engine::Node& boot,
                              std::function<void()> initFinish) -> engine::Component* {
        return Custom::LuaManager::AddTo(boot, std::move(initFinish));
    };
    // Each frame the connections deliver their packets; quitting closes them.
    stages.dispatchNet = [] { net::NetManager::Dispatch(); };
    stages.closeAllNet = [] { net::NetManager::CloseAll(); };
    // Games-services sign-in at start-up, without a callback.
    stages.authenticate = [] { Custom::PlatformManager::Instance()->Authenticate(nullptr); };
}

}  // namespace brio
