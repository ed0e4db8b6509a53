#pragma once
// The boot component, placed on a node of the first scene. When it starts it
// picks the language, opens the first loading panel, checks reachability, runs
// the update flow when the system flag asks, initialises the resource manager,
// the sprite atlases and the script host; each stage starts the next from its
// completion callback. Each frame it lets the connection manager dispatch
// received packets; on quit it closes every connection.
//
// The stages live in higher layers; each installs its step into Stages() when
// it is linked in (see script/BootStages.cpp). A stage left empty is skipped,
// and an asynchronous one left empty completes at once.
#include <functional>
#include <optional>
#include <string>

#include "engine/Component.h"
#include "engine/Platform.h"
#include "engine/TypeRegistry.h"

namespace Custom {

struct BootStages {
    // Completes what an interrupted update left half done in the cache; runs
    // first, before anything reads the cache.
    // Services the boot node carries from the first frame on (the thread bridge).
    std::function<void(engine::Node& boot)> addBootServices;
    std::function<void()> prepareCache;
    // Local store value of "Localization", or none.
    std::function<std::optional<std::string>()> readStoredLanguage;
    // Adds the localization manager to the boot node.
    std::function<void(engine::Node& boot)> addLocalizationManager;
    std::function<int(engine::SystemLanguage)> languageIdForDevice;
    std::function<void(int languageId)> setLanguage;
    std::function<void(float progress)> updateFirstLoading;
    std::function<void()> openUpdateWindow;
    std::function<void()> closeUpdateWindow;
    std::function<bool()> isAutoUpdate;
    std::function<void(std::function<void(bool)> updateFinish)> updateGame;
    std::function<void(std::function<void(bool)> initFinish)> initResources;
    std::function<void()> initAtlases;
    // Adds the script host to the boot node; it runs the entry script and then
    // calls `initFinish` before returning. Returns the component.
    std::function<engine::Component*(engine::Node& boot, std::function<void()> initFinish)>
        addScriptHost;
    std::function<void()> authenticate;
    std::function<void()> initTweens;
    std::function<void()> dispatchNet;
    std::function<void()> closeAllNet;
};

class GlobalManager : public engine::Component {
public:
    static BootStages& Stages();

    static inline engine::Ref<GlobalManager> Instance;
    engine::Ref<engine::Component> m_LuaManager;

    void Start() override;
    void Update() override;
    void OnApplicationQuit() override;

    static void CheckNetworkState(const std::function<void()>& checkFinish);
    void Init();
    void InitResManager();
    void InitLuaManager();

    static void Reflect(engine::TypeBuilder<GlobalManager>& t);

private:
    std::function<void()> m_LuaInitFinish;
};

}  // namespace Custom
