#include "shell/ScenesManager.h"

#include "engine/Debug.h"
#include "engine/World.h"
#include "shell/ScriptThread.h"

namespace Custom {

namespace {
// Runs on the routine host, which outlives scene changes; the manager itself
// may be destroyed by the load, so it is held weakly.
engine::Routine LoadSceneImp(engine::Ref<ScenesManager> self, std::string name,
                             std::function<void()> action, engine::FunctionPtr lua) {
    engine::Debug::Log("[ScenesManager]" + name +
                       (lua ? "-->LoadSceneImp-->LuaFunction" : "-->LoadSceneImp-->Action"));
    auto op = engine::World::Instance().LoadSceneAsync(name);
    // Polled frame by frame: GCC 12 destroys a capturing awaiter temporary twice.
    while (op && !op->isDone) co_await engine::NextFrame();
    engine::Debug::Log("[ScenesManager]" + name + "-->Loaded");
    if (action) action();
    if (lua) {
        lua->Invoke({});
        lua->Dispose();
    }
    if (self) self->m_loadRoutine.reset();
}
}  // namespace

void ScenesManager::LoadScene(const std::string& sceneName) {
    engine::World::Instance().LoadScene(sceneName);
}

void ScenesManager::Begin(const std::string& sceneName, engine::Routine routine) {
    engine::Debug::Log("[ScenesManager]-->loadasync-->" + sceneName);
    if (m_loadRoutine) ScriptThread::Stop(m_loadRoutine);
    m_loadRoutine = ScriptThread::Start(std::move(routine));
    if (m_loadRoutine && m_loadRoutine->IsFinished()) m_loadRoutine.reset();
}

void ScenesManager::LoadSceneAsync(const std::string& sceneName, std::function<void()> OnLoaded) {
    Begin(sceneName,
          LoadSceneImp(engine::Ref<ScenesManager>(this), sceneName, std::move(OnLoaded), nullptr));
}

void ScenesManager::LoadSceneAsync(const std::string& sceneName, engine::FunctionPtr OnLoaded) {
    Begin(sceneName,
          LoadSceneImp(engine::Ref<ScenesManager>(this), sceneName, nullptr, std::move(OnLoaded)));
}

void ScenesManager::Reflect(engine::TypeBuilder<ScenesManager>& t) {
    t.Name("ScenesManager", "Custom").Base<engine::Component>();
}

}  // namespace Custom
