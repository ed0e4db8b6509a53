/*
 * Drives the boot as a chain of callbacks taken from one shared table of stages. Start does the
 * synchronous setup and hands Init to CheckNetworkState; Init leads to InitResManager, and that to
 * InitLuaManager, directly or through a completion callback. Without a network the chain enters at
 * InitResManager, so the update is skipped. The callbacks hold the component through a weak
 * reference and stop the chain if it has been destroyed meanwhile. Loading progress marks the way:
 * 0, 0.2, 0.5, then 1.
 */
#include "shell/GlobalManager.h"

#include <charconv>

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/World.h"

namespace Custom {

// The table is built on the first call, so code that installs a stage during static initialisation
// can use it whatever the order of the source files.
BootStages& GlobalManager::Stages() {
    static BootStages stages;
    return stages;
}

namespace {
void Progress(float value) {
    if (auto& f = GlobalManager::Stages().updateFirstLoading) f(value);
}
void CloseUpdate() {
    if (auto& f = GlobalManager::Stages().closeUpdateWindow) f();
}
}  // namespace

void GlobalManager::Start() {
    // A game that goes back to its first scene loads this node again: the boot
    // has run and its node lives on, so the copy goes without booting twice.
    if (Instance && Instance.Get() != this) {
        engine::Debug::Log(
            "GlobalManager: the boot has run already; the first scene's copy of "
            "the boot node is removed");
        SetEnabled(false);  // no frame of its own before it goes
        engine::Destroy(GetNode());
        return;
    }
    auto& s = Stages();
    // Must precede CheckNetworkState, which is static and reaches InitResManager through Instance
    // when there is no network.
    Instance = this;
    engine::Platform::Instance().runInBackground = true;
    engine::DontDestroyOnLoad(GetNode());
    if (s.addBootServices) s.addBootServices(node());
    if (s.prepareCache) s.prepareCache();

    std::optional<std::string> stored;
    if (s.readStoredLanguage) stored = s.readStoredLanguage();
    if (s.addLocalizationManager) s.addLocalizationManager(node());
    int languageId = 0;
    bool parsed = false;
    if (stored && !stored->empty()) {
        const char* b = stored->data();
        const char* e = b + stored->size();
        auto [p, ec] = std::from_chars(b, e, languageId);
        // The whole text must be a number: "12" gives 12, while "12a" stops at the "a" and falls
        // back to the device language, as does a number too large for int.
        parsed = ec == std::errc() && p == e;
        if (!parsed)
            engine::Debug::LogWarningFormat(
                "GlobalManager: stored language \"{0}\" is not a number; using the device language",
                *stored);
    }
    if (!parsed) {
        auto device = engine::Platform::Instance().systemLanguage;
        languageId = s.languageIdForDevice ? s.languageIdForDevice(device) : 0;
    }
    if (s.setLanguage) s.setLanguage(languageId);
    Progress(0);
    engine::Ref<GlobalManager> self(this);
    // The callback runs inside this call, so authenticate and initTweens below come after Init has
    // returned, even if an update is still running.
    CheckNetworkState([self] {
        if (self) self->Init();
    });
    if (s.authenticate) s.authenticate();
    if (s.initTweens) s.initTweens();
}

void GlobalManager::Update() {
    if (auto& f = Stages().dispatchNet) f();
}

void GlobalManager::OnApplicationQuit() {
    if (auto& f = Stages().closeAllNet) f();
    engine::Debug::Log("GlobalManager.OnApplicationQuit");
}

void GlobalManager::CheckNetworkState(const std::function<void()>& checkFinish) {
    if (engine::Platform::Instance().internetReachability ==
        engine::NetworkReachability::NotReachable) {
        // `checkFinish` is not called on this path; the boot goes straight on to the resources.
        CloseUpdate();
        if (Instance) Instance->InitResManager();
        return;
    }
    if (checkFinish) checkFinish();
}

void GlobalManager::Init() {
    auto& s = Stages();
    bool autoUpdate = s.isAutoUpdate && s.isAutoUpdate();
    engine::Ref<GlobalManager> self(this);
    if (autoUpdate) {
        if (s.openUpdateWindow) s.openUpdateWindow();
        // The result flag is ignored: a failed update continues the boot just as a successful one
        // does.
        auto finish = [self](bool) {
            CloseUpdate();
            if (self) self->InitResManager();
        };
        if (s.updateGame)
            s.updateGame(finish);
        else
            finish(true);
        return;
    }
    CloseUpdate();
    InitResManager();
}

void GlobalManager::InitResManager() {
    auto& s = Stages();
    Progress(0.2f);
    engine::Ref<GlobalManager> self(this);
    auto finish = [self](bool) {
        Progress(0.5f);
        if (auto& atlases = Stages().initAtlases) atlases();
        if (self) self->InitLuaManager();
    };
    if (s.initResources)
        s.initResources(finish);
    else
        finish(true);
}

void GlobalManager::InitLuaManager() {
    if (!m_LuaInitFinish) m_LuaInitFinish = [] { Progress(1); };
    auto& s = Stages();
    // The host calls back before it returns, so progress reaches 1 before m_LuaManager is
    // assigned.
    if (s.addScriptHost)
        m_LuaManager = engine::Ref<engine::Component>(s.addScriptHost(node(), m_LuaInitFinish));
    else
        m_LuaInitFinish();
    engine::Debug::Log("GlobalManager.InitLuaManager");
}

void GlobalManager::Reflect(engine::TypeBuilder<GlobalManager>& t) {
    t.Name("GlobalManager", "Custom")
        .Base<engine::Component>()
        .StaticFieldOf("Instance", [] { return Instance.Get(); })
        .Method("CheckNetworkState", [](const std::function<void()>& cb) { CheckNetworkState(cb); })
        .Method("Init", &GlobalManager::Init)
        .Method("InitResManager", &GlobalManager::InitResManager)
        .Method("InitLuaManager", &GlobalManager::InitLuaManager);
}

}  // namespace Custom
