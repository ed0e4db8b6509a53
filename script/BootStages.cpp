// Installs the boot stages that the linked layers provide into the boot
// component. Each layer's stage joins here as it lands.
#include "data/LocalData.h"
#include "data/SystemConfig.h"
#include "net/NetManager.h"
#include "platform/PlatformManager.h"
#include "script/LuaManager.h"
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
