#pragma once
// The binding runtime's client: the component that owns a Lua state. Being
// created runs the start-up in the order of its virtual operations: the loader
// (InitLoader), a new state, the libraries (OpenLibs), an empty stack, the
// C-side classes (Bind), the script files (LoadLuaFiles: nothing is preloaded,
// so OnLoadFinished follows at once), then the looper and StartMain. Once
// created it calls the scene-loaded function with each loaded scene's build
// index. Destroying it, or quitting the app, unsubscribes, disposes the
// scene-loaded function, removes the looper and closes the state.
#include <memory>
#include <string>

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/World.h"
#include "script/LuaFunction.h"
#include "script/LuaLooper.h"
#include "script/LuaState.h"
#include "script/ScriptTypes.h"
#include "script/debug/LuaDebugger.h"
#include "shell/Singleton.h"

namespace brio::lua {

template <typename T>
class LuaClient : public Custom::SingletonComponent<T> {
public:
    // The Lua state (shared with the looper, which holds it weakly).
    std::shared_ptr<LuaState> m_LuaState;
    // Called with the build index of each loaded scene.
    engine::FunctionPtr m_LevelLoaded;

    LuaState* State() const { return m_LuaState.get(); }
    bool IsStarted() const { return m_Started; }
    // CallMain found no global "Main".
    bool MainMissing() const { return m_MainMissing; }

    // ---- the start-up steps, in slot order ----
    virtual std::unique_ptr<LuaFileLoader> InitLoader() {
        return std::make_unique<LuaFileLoader>();
    }
    virtual void LoadLuaFiles() { OnLoadFinished(); }
    virtual void OpenLibs() { m_LuaState->OpenStandardLibs(); }
    // Calls the global "Main" without arguments (a missing one is logged).
    virtual void CallMain() {
        m_MainMissing = !m_LuaState->PushFunction("Main");
        if (m_MainMissing)
            LuaState::LogMiss("Main");
        else
            m_LuaState->Call(0, 0);
    }
    virtual void StartMain() { CallMain(); }
    virtual void Bind() {
        RegisterScriptTypes();
        m_LuaState->OpenBinding();
        LuaLooper::InstallBeats(*m_LuaState);
    }
    virtual void OnLoadFinished() {
        m_Looper = engine::Ref<LuaLooper>(this->GetNode()->template AddComponent<LuaLooper>());
        m_Looper->SetState(m_LuaState);
        m_Started = true;
        StartMain();
    }
    virtual void Destroy() {
        if (m_SceneLoadedId) {
            engine::World::Instance().sceneLoaded.Remove(m_SceneLoadedId);
            m_SceneLoadedId = 0;
        }
        if (m_LevelLoaded) {
            m_LevelLoaded->Dispose();
            m_LevelLoaded.reset();
        }
        if (LuaLooper* looper = m_Looper.Get()) engine::World::Instance().DestroyImmediate(looper);
        m_Looper.Reset();
        if (m_LuaState && m_LuaState->ActiveCalls() > 0) {
            // Destroyed from inside a script: close once the script has returned.
            auto keep = std::move(m_LuaState);
            engine::World::Instance().PostInput([keep] {});
        }
        m_LuaState.reset();
        m_Loader.reset();
    }

    // ---- the component ----
    void Init() override {
        try {
            m_Loader = InitLoader();
            m_LuaState = std::make_shared<LuaState>(StateOptions());
            m_LuaState->SetLoader(m_Loader.get());
            OpenLibs();
            lua_settop(m_LuaState->L(), 0);
            Bind();
            // `--debug`: the debugger attaches (and may wait for its client) before any script
            // runs.
            LuaDebugger::AttachTo(*m_LuaState);
            LoadLuaFiles();
        } catch (const LuaError& e) {
            // A failing entry script stops the start-up here; the host goes on.
            LuaState::LogError(e);
        } catch (const std::exception& e) {
            engine::Debug::LogException(e);
        }
        engine::Ref<T> self(static_cast<T*>(this));
        m_SceneLoadedId = engine::World::Instance().sceneLoaded.Add(
            [self](engine::SceneHandle scene, engine::LoadSceneMode) {
                if (T* client = self.Get()) client->OnSceneLoaded(scene.buildIndex);
            });
    }
    void OnDestroy() override {
        Destroy();
        Custom::SingletonComponent<T>::OnDestroy();
    }
    void OnApplicationQuit() override { Destroy(); }

protected:
    virtual LuaStateOptions StateOptions() { return LuaStateOptions::FromSettings(); }
    void OnSceneLoaded(int buildIndex) {
        if (!m_LevelLoaded || m_LevelLoaded->IsDisposed()) return;
        engine::Variant arg(buildIndex);
        try {
            m_LevelLoaded->Invoke(std::span<const engine::Variant>(&arg, 1));
        } catch (const LuaError& e) {
            LuaState::LogError(e);
        }
    }

    std::unique_ptr<LuaFileLoader> m_Loader;
    engine::Ref<LuaLooper> m_Looper;
    int m_SceneLoadedId = 0;
    bool m_Started = false;
    bool m_MainMissing = false;
};

}  // namespace brio::lua
