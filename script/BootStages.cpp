// Installs the boot stages that the linked layers provide into the boot
// component. Each layer's stage joins here as it lands.
#include "data/LocalData.h"
#include "data/SystemConfig.h"
#include "resources/ResourcesManager.h"
#include "script/LuaManager.h"
#include "script/LuaScriptArchive.h"
#include "shell/GlobalManager.h"

namespace brio {

void InstallBootStages() {
    // The system flags come first: they decide how every later configuration file is read.
    Custom::SystemConfig::Instance();
    auto& stages = Custom::GlobalManager::Stages();
    stages.readStoredLanguage = [] { return LocalData::Instance().GetValue("Localization"); };
    stages.isAutoUpdate = [] {
        auto config = Custom::SystemConfig::Instance();
        return config && config->IsAutoUpdate;
    };
    // Resources: the file list, the bundle manifest and the code archive, as the flags say;
    // with IsLuaUseZip the script loader reads scripts from the manager's archive.
    Custom::RegisterResourcesTypes();
    stages.initResources = [](std::function<void(bool)> initFinish) {
        Custom::ResourcesManager::Instance()->Init(std::move(initFinish));
    };
    Custom::LuaScriptArchive::Instance().lookup = [](const std::string& path) {
        return Custom::ResourcesManager::Instance()->GetLuaScriptDataFromZip(path);
    };
    stages.addScriptHost = [](engine::Node& boot,
                              std::function<void()> initFinish) -> engine::Component* {
        return Custom::LuaManager::AddTo(boot, std::move(initFinish));
    };
}

}  // namespace brio
