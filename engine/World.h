#pragma once
// The running engine: scenes, the frame loop, game time, destruction, routines,
// delayed calls and the raising of events. One per process; main thread only.
//
// Frame order: module hooks and input events, physics steps, frame events,
// routines and delayed calls, after-frame events, camera events, deferred
// destruction, then pending scene loads.
//
// World.cpp: the frame, lifecycle, destruction and lookup; WorldScenes.cpp:
// scene loading; WorldRoutines.cpp: routines and delayed calls;
// WorldEvents.cpp: raising engine events.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Node.h"
#include "engine/Routine.h"
#include "engine/Scene.h"

namespace engine {

struct GameTime {
    double time = 0;       // game seconds since start (scaled, stops while paused)
    double deltaTime = 0;  // this frame's game seconds
    double unscaledTime = 0;
    double unscaledDeltaTime = 0;
    double timeScale = 1;
    double fixedDeltaTime = 0.02;  // physics step
    double fixedTime = 0;
    double maximumDeltaTime = 1.0 / 3.0;
    double realtimeSinceStartup = 0;
    int64_t frameCount = 0;
};

// A scene the package can load, by build index.
struct SceneInfo {
    std::string name;
    std::string path;  // file of the scene's node data
};

// An asynchronous scene load in progress.
class AsyncOperation {
public:
    bool isDone = false;
    float progress = 0;
    bool allowSceneActivation = true;
    std::string sceneName;
    bool failed = false;
};
using AsyncOperationPtr = std::shared_ptr<AsyncOperation>;

class World {
public:
    static World& Instance() { return s_Current ? *s_Current : Create(); }
    // Drops every scene and object and starts over (tests).
    static void Reset();
    ~World();

    GameTime time;

    // Runs one frame of `realDelta` seconds of the host's clock.
    void RunFrame(double realDelta);
    // Runs `frames` frames of `dt` seconds each (tests and headless runs).
    void RunFrames(int frames, double dt = 1.0 / 60.0);
    bool InFrame() const { return m_InFrame; }

    // App state.
    void SetPaused(bool paused);
    bool IsPaused() const { return m_Paused; }
    void SetFocus(bool hasFocus);
    // Raises the quit event on every component (once).
    void Quit();
    bool HasQuit() const { return m_Quit; }

    // Scenes.
    void SetBuildScenes(std::vector<SceneInfo> scenes) { m_BuildScenes = std::move(scenes); }
    const std::vector<SceneInfo>& BuildScenes() const { return m_BuildScenes; }
    // Reads the package's scene list ("Scenes/BuildSettings.json"); false with a
    // logged error when it is missing or malformed.
    bool LoadBuildSettings(const std::string& packageDir);
    std::optional<int> FindBuildIndex(std::string_view nameOrPath) const;
    Scene* GetActiveScene();
    bool SetActiveScene(Scene* scene);
    Scene* CreateScene(std::string name);
    std::vector<Scene*> LoadedScenes();
    Scene* DontDestroyScene() { return m_DontDestroy.get(); }
    void DontDestroyOnLoad(Node* node);
    // Single-mode load by name, path or build index. Inside a frame the load
    // happens at the end of the frame; outside one, at once. False when the
    // scene is unknown (logged).
    bool LoadScene(std::string_view nameOrPath);
    bool LoadScene(int buildIndex);
    // Single-mode load across frames: the data is read in one frame, the scene
    // replaced in the next.
    AsyncOperationPtr LoadSceneAsync(std::string_view nameOrPath);
    SceneHandle Handle(const Scene* scene) const;

    Event<SceneHandle, LoadSceneMode> sceneLoaded;
    Event<SceneHandle> sceneUnloaded;
    Event<SceneHandle, SceneHandle> activeSceneChanged;

    // Destruction: Destroy at the end of the frame (or after `delay` game
    // seconds), DestroyImmediate at once. Both run the disable and destroy events.
    void Destroy(Object* object, double delay = 0);
    void DestroyImmediate(Object* object);

    // Lookup.
    // First active and enabled component of type T in the loaded scenes.
    template <typename T>
    T* FindObjectOfType() {
        T* found = nullptr;
        ForEachRoot([&](Node* root) {
            if (!found) found = root->GetComponentInChildren<T>(false);
            if (found && !found->GetEnabled()) found = FindEnabled<T>(root);
            return found != nullptr;
        });
        return found;
    }
    // An active node by name, or by path ("Canvas/Panel", whose first part
    // may be any node); a leading "/" anchors the path at the roots.
    Node* FindNode(std::string_view nameOrPath);
    // Calls fn on every root of every loaded scene until it returns true.
    void ForEachRoot(const std::function<bool(Node*)>& fn);

    // Routines.
    RoutinePtr StartRoutine(Component* owner, Routine routine);
    void StopRoutine(const RoutinePtr& routine);
    void StopRoutinesOf(Component* owner);
    size_t RoutineCount() const;

    // Delayed calls by name.
    void ScheduleInvoke(Component* owner, std::string name, double delay);
    void CancelInvokes(Component* owner);

    // Work queued by the input layer; runs at the start of the next frame.
    void PostInput(std::function<void()> fn) { m_Input.push_back(std::move(fn)); }
    // Hooks run at the start of each frame, after the module hooks.
    int AddFrameHook(std::function<void()> fn) { return m_FrameHooks.Add(std::move(fn)); }
    void RemoveFrameHook(int id) { m_FrameHooks.Remove(id); }
    // Hooks of engine modules (the web-request pump), run first in every frame
    // of every World from now on; they outlive Reset. Main thread only.
    static void AddModuleFrameHook(std::function<void()> fn);

    // While a hold is open, an object destroyed at once is torn down as usual
    // (events run, handles read empty) but its memory is freed only when the
    // last hold closes. A caller keeping a raw pointer across a call that may
    // destroy the object (a component whose creation destroys its own node)
    // can still turn it into a handle, which then reads empty.
    // Opening and closing one costs a few instructions (binding calls open one each).
    class FreeHold {
    public:
        explicit FreeHold(World& w) : m_World(&w), m_Generation(w.m_Generation) { ++w.m_HoldDepth; }
        ~FreeHold() {
            // A World reset meanwhile took the held objects with it.
            if (s_LiveGeneration != m_Generation) return;
            if (--m_World->m_HoldDepth == 0 &&
                (!m_World->m_HeldNodes.empty() || !m_World->m_HeldComponents.empty()))
                m_World->FreeHeld();
        }
        FreeHold(const FreeHold&) = delete;
        FreeHold& operator=(const FreeHold&) = delete;

    private:
        World* m_World;
        uint64_t m_Generation;
    };
    FreeHold HoldFrees() { return FreeHold(*this); }
    // Runs every frame after the camera events (immediate-mode drawing).
    Event<> onGUI;

    // Raising events on a node's components.
    void RaiseCollision(Node* node, const Collision& c, int phase);      // 0 enter, 1 stay, 2 exit
    void RaiseCollision2D(Node* node, const Collision2D& c, int phase);  // 0 enter, 1 stay, 2 exit
    void RaiseTrigger(Node* node, Collider* other, int phase);
    void RaiseTrigger2D(Node* node, Collider2D* other, int phase);
    void RaiseParticleCollision(Node* node, Node* other);
    void RaiseParticleTrigger(Node* node);
    void RaiseVisibility(Node* node, bool visible);
    void RaiseWillRenderObject(Node* node);
    // A camera's node: pre-cull, pre-render, post-render, render-image; then
    // OnRenderObject on every active component.
    void RaiseCameraDraw(Node* cameraNode, Texture* source = nullptr,
                         Texture* destination = nullptr);

    // Lifecycle plumbing used by Node and Component.
    void OnComponentAttached(Component* c);
    void ActivateComponent(Component* c);  // Awake if needed, then enable when enabled
    void EnableComponent(Component* c);
    void DisableComponent(Component* c);
    // Puts a live component back in the frame lists it receives and is not in.
    void RejoinFrameHooks(Component* c);
    void OnNodeActivated(Node* node);
    void OnNodeDeactivated(Node* node);
    // Calls fn, logging (not propagating) an exception it throws.
    template <typename F>
    static void Guard(F&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            LogError(e);
        } catch (...) {
            LogUnknown();
        }
    }

private:
    friend class Component;
    World();
    // Drops a live component freed without Destroy from the frame lists.
    static void Forget(Component* c);
    template <typename T>
    T* FindEnabled(Node* root) {
        std::vector<T*> all;
        root->GetComponentsInChildren<T>(all, false);
        for (auto* c : all)
            if (c->GetEnabled()) return c;
        return nullptr;
    }
    static void LogError(const std::exception& e);
    static void LogUnknown();

    // A list of components receiving one frame hook; removal leaves a hole
    // that is compacted when no pass is running.
    struct HookList {
        std::vector<Component*> items;
        size_t holes = 0;
        int passes = 0;
        void Add(Component* c, int& slot);
        void Remove(int& slot);
        void Compact(int Component::*slotMember);
        // Compacts once holes outnumber receivers (no pass running).
        void MaybeCompact(int Component::*slotMember) {
            if (holes > 32 && holes * 2 > items.size()) Compact(slotMember);
        }
    };

    void RunStarts();
    void RunFixed();
    void RunHook(HookList& list, int Component::*slot, bool Component::*noHook,
                 void (Component::*hook)());
    void RunRoutines();
    void RunInvokes();
    void RunDeferredDestroys();
    void RunPendingLoads();
    void ResumeRoutine(RoutineHandle* r);
    void EndRoutine(RoutineHandle* r);
    void DestroyNodeNow(Node* node);
    void DestroyComponentNow(Component* c);
    void CollectTeardown(Node* node, std::vector<Ref<Component>>& out);
    // Ends the routines and delayed calls of torn-down or freed components.
    void DropTornDownWork();
    bool ReplaceScenes(const SceneInfo& info, int buildIndex, const std::string* data);
    const SceneInfo* ResolveScene(std::string_view nameOrPath, int& buildIndex) const;
    void ForEachComponent(Node* node, const std::function<void(Component*)>& fn);

    std::vector<std::unique_ptr<Scene>> m_Scenes;
    std::unique_ptr<Scene> m_DontDestroy;
    Scene* m_ActiveScene = nullptr;
    int m_NextSceneHandle = 1;
    std::vector<SceneInfo> m_BuildScenes;

    HookList m_Fixed, m_Update, m_Late, m_GUI;
    std::vector<Ref<Component>> m_StartPending;

    std::vector<RoutinePtr> m_Routines;
    struct Invoke {
        Ref<Component> owner;
        std::string name;
        double due;
        int64_t afterFrame;
    };
    std::vector<Invoke> m_Invokes;
    struct Deferred {
        Ref<Object> object;
        double due;
    };
    std::vector<Deferred> m_Deferred;
    struct PendingLoad {
        SceneInfo info;
        int buildIndex;
        AsyncOperationPtr op;  // null for an immediate load
        int64_t readyFrame;
        std::optional<std::string> data;  // scene file text, read a frame ahead
    };
    std::vector<PendingLoad> m_PendingLoads;

    static std::vector<std::function<void()>>& ModuleHooks();

    std::vector<std::function<void()>> m_Input;
    Event<> m_FrameHooks;
    // Frees what the holds kept, once the last has closed.
    void FreeHeld();
    static World& Create();
    // The World that Instance gives, and its generation (0 when there is none).
    static inline World* s_Current = nullptr;
    static inline uint64_t s_LiveGeneration = 0;
    uint64_t m_Generation = 0;
    int m_HoldDepth = 0;
    std::vector<std::unique_ptr<Node>> m_HeldNodes;
    std::vector<std::unique_ptr<Component>> m_HeldComponents;
    double m_FixedAccumulator = 0;
    bool m_InFrame = false;
    bool m_Replacing = false;  // unloading the old scenes
    bool m_Paused = false;
    bool m_Quit = false;
};

// Shorthands for the running world.
inline World& TheWorld() {
    return World::Instance();
}
inline void Destroy(Object* o, double delay = 0) {
    World::Instance().Destroy(o, delay);
}
inline void DestroyImmediate(Object* o) {
    World::Instance().DestroyImmediate(o);
}
inline void DontDestroyOnLoad(Node* n) {
    World::Instance().DontDestroyOnLoad(n);
}

}  // namespace engine
