// Lua exposure of the boot component: only Instance and CheckNetworkState.
#include "script/BindSupport.h"
#include "shell/GlobalManager.h"

namespace brio::lua {

void BindGlobalManager() {
    Binder<Custom::GlobalManager> b;
    b.Name("GlobalManager", "Custom")
        .Base<engine::Component>()
        .StaticFieldOf("Instance", [] { return Custom::GlobalManager::Instance.Get(); })
        .Method("CheckNetworkState", &Custom::GlobalManager::CheckNetworkState);
    // The boot stages stay for C++ and reflection; scripts do not start them.
    for (auto& m : b.Info().methods)
        if (m.name == "Init" || m.name == "InitResManager" || m.name == "InitLuaManager")
            m.isPublic = false;
}

}  // namespace brio::lua
