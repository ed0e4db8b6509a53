// Installs the boot stages that the linked layers provide into the boot
// component. Each layer's stage joins here as it lands.
#include "data/LocalData.h"
#include "data/SystemConfig.h"
#include "platform/PlatformManager.h"
#include "script/LuaManager.h"
#include "shell/GlobalManager.h"
#include "update/UpdatePanels.h"
#include "update/VersionManager2.h"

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
    // The update stage and its panel.
    stages.prepareCache = [] { Custom::VersionManager2::Instance().FinishPendingInstall(); };
    stages.openUpdateWindow = [] { Custom::UpdatePanels::Instance().OpenUpdateWindow(); };
    stages.closeUpdateWindow = [] { Custom::UpdatePanels::Instance().CloseUpdateWindow(); };
    stages.updateGame = [](std::function<void(bool)> updateFinish) {
        Custom::VersionManager2::Instance().UpdateGame(std::move(updateFinish));
    };
    stages.addScriptHost = [](engine::Node& boot,
                              std::function<void()> initFinish) -> engine::Component* {
        return Custom::LuaManager::AddTo(boot, std::move(initFinish));
    };
    // Games-services sign-in at start-up, without a callback.
    stages.authenticate = [] { Custom::PlatformManager::Instance()->Authenticate(nullptr); };
}

}  // namespace brio
