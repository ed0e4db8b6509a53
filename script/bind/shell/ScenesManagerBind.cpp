// Lua exposure of the scene switcher.
#include "script/BindSupport.h"
#include "shell/ScenesManager.h"

namespace brio::lua {

void BindScenesManager() {
    using Custom::ScenesManager;
    Binder<ScenesManager> b;
    b.Name("ScenesManager", "Custom").Base<engine::Component>();
    BindSingletonComponent(b);
    b.Field("m_loadRoutine", &ScenesManager::m_loadRoutine)
        .Method("LoadScene", &ScenesManager::LoadScene)
        .MethodOf("LoadSceneAsync",
                  [](ScenesManager& m, const std::string& name) { m.LoadSceneAsync(name); })
        // A script function is called once without arguments when the scene has loaded, then
        // disposed.
        .Method("LoadSceneAsync",
                Overload<const std::string&, engine::FunctionPtr>(&ScenesManager::LoadSceneAsync));
}

}  // namespace brio::lua
