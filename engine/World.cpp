#include "engine/World.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Debug.h"
#include "engine/Platform.h"

namespace engine {

namespace {

void CollectComponents(Node* node, std::vector<Ref<Component>>& out, bool activeOnly) {
    if (activeOnly && !node->GetActiveInHierarchy()) return;
    for (auto& c : node->Components()) out.emplace_back(c.get());
    for (auto& ch : node->Children()) CollectComponents(ch.get(), out, activeOnly);
}
}  // namespace

std::vector<std::function<void()>>& World::ModuleHooks() {
    static auto* hooks = new std::vector<std::function<void()>>();  // outlives every World
    return *hooks;
}

void World::AddModuleFrameHook(std::function<void()> fn) {
    ModuleHooks().push_back(std::move(fn));
}

void World::FreeHeld() {
    // Freeing may destroy more (component destructors): take them one batch at a time.
    while (!m_HeldNodes.empty() || !m_HeldComponents.empty()) {
        auto nodes = std::move(m_HeldNodes);
        auto comps = std::move(m_HeldComponents);
        m_HeldNodes.clear();
        m_HeldComponents.clear();
    }
}

World& World::Create() {
    s_Current = new World();
    s_LiveGeneration = s_Current->m_Generation;
    return *s_Current;
}

void World::Reset() {
    delete s_Current;
    s_Current = nullptr;
    s_LiveGeneration = 0;
}

World::World() {
    static uint64_t generations = 0;
    m_Generation = ++generations;
    m_DontDestroy = std::make_unique<Scene>();
    m_DontDestroy->handle = -1;
    m_DontDestroy->name = "DontDestroyOnLoad";
    m_DontDestroy->isLoaded = true;
}

World::~World() {
    // Tear down without events: handles read empty, then memory goes.
    m_Routines.clear();
    m_Scenes.clear();
    m_DontDestroy.reset();
}

void World::Forget(Component* c) {
    if (!s_Current) return;
    World& w = *s_Current;
    c->m_Live = false;
    w.m_Fixed.Remove(c->m_FixedSlot);
    w.m_Update.Remove(c->m_UpdateSlot);
    w.m_Late.Remove(c->m_LateSlot);
    w.m_GUI.Remove(c->m_GUISlot);
}

void World::LogError(const std::exception& e) {
    Debug::LogException(e);
}
void World::LogUnknown() {
    Debug::LogException("unknown", "non-standard exception");
}

// ---- hook lists ----

void World::HookList::Add(Component* c, int& slot) {
    if (slot >= 0) return;
    slot = static_cast<int>(items.size());
    items.push_back(c);
}

void World::HookList::Remove(int& slot) {
    if (slot < 0) return;
    items[static_cast<size_t>(slot)] = nullptr;
    ++holes;
    slot = -1;
}

void World::HookList::Compact(int Component::*slotMember) {
    if (passes > 0 || holes == 0) return;
    size_t j = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        items[j] = items[i];
        items[j]->*slotMember = static_cast<int>(j);
        ++j;
    }
    items.resize(j);
    holes = 0;
}

void World::RunHook(HookList& list, int Component::*slot, bool Component::*noHook,
                    void (Component::*hook)()) {
    ++list.passes;
    const size_t n = list.items.size();
    // Receivers lie wherever they were allocated: fetching a few ahead keeps a
    // long list from waiting on memory at every step.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            if (const Component* next = list.items[i + kAhead]) {
                const char* at = reinterpret_cast<const char*>(next);
                __builtin_prefetch(at);
                __builtin_prefetch(at + 64);
                __builtin_prefetch(at + 128);
            }
        }
        Component* c = list.items[i];
        // Enabled during this frame: its first frame event follows its Start.
        if (!c || !c->m_Started) continue;
        Guard([&] { (c->*hook)(); });
        if (list.items[i] == c && c->*noHook) list.Remove(c->*slot);
    }
    --list.passes;
    list.Compact(slot);
}

// ---- frame ----

void World::RunFrames(int frames, double dt) {
    for (int i = 0; i < frames; ++i) RunFrame(dt);
}

void World::RunFrame(double realDelta) {
    // A frame run from inside a frame (a callback or routine that asks for
    // frames) would walk the lists the outer frame is walking.
    if (m_InFrame) throw std::logic_error("World.RunFrame: a frame cannot run inside a frame");
    struct Leave {
        bool& inFrame;
        ~Leave() { inFrame = false; }
    } leave{m_InFrame};
    m_InFrame = true;
    double unscaled = std::min(std::max(realDelta, 0.0), time.maximumDeltaTime);
    time.realtimeSinceStartup += realDelta;
    ++time.frameCount;
    time.unscaledDeltaTime = unscaled;
    time.unscaledTime += unscaled;
    time.deltaTime = m_Paused ? 0.0 : unscaled * time.timeScale;
    time.time += time.deltaTime;

    // A flood that stopped gets its summary within a frame of its window's end.
    Debug::SummariseEndedRepeats();
    for (auto& hook : ModuleHooks()) Guard(hook);
    m_FrameHooks.Raise();
    if (!m_Input.empty()) {
        auto input = std::move(m_Input);
        m_Input.clear();
        for (auto& fn : input) Guard(fn);
    }

    RunStarts();
    RunFixed();
    RunStarts();
    RunHook(m_Update, &Component::m_UpdateSlot, &Component::m_NoUpdate, &Component::Update);
    RunInvokes();
    RunRoutines();
    RunHook(m_Late, &Component::m_LateSlot, &Component::m_NoLateUpdate, &Component::LateUpdate);
    RunHook(m_GUI, &Component::m_GUISlot, &Component::m_NoGUI, &Component::OnGUI);
    onGUI.Raise();
    RunDeferredDestroys();
    m_InFrame = false;
    RunPendingLoads();
}

void World::RunStarts() {
    while (!m_StartPending.empty()) {
        auto batch = std::move(m_StartPending);
        m_StartPending.clear();
        for (auto& r : batch) {
            Component* c = r.Get();
            if (!c || !c->m_StartPending) continue;
            c->m_StartPending = false;
            if (!c->m_Live || c->m_Started) continue;
            c->m_Started = true;
            Guard([&] { c->Start(); });
        }
    }
}

void World::RunFixed() {
    if (time.deltaTime <= 0) return;
    m_FixedAccumulator += time.deltaTime;
    int steps = 0;
    while (m_FixedAccumulator + 1e-9 >= time.fixedDeltaTime && steps < 16) {
        m_FixedAccumulator -= time.fixedDeltaTime;
        time.fixedTime += time.fixedDeltaTime;
        RunHook(m_Fixed, &Component::m_FixedSlot, &Component::m_NoFixedUpdate,
                &Component::FixedUpdate);
        ++steps;
    }
    if (steps == 16) m_FixedAccumulator = 0;  // cannot keep up: drop the backlog
}

// ---- lifecycle ----

void World::OnComponentAttached(Component* c) {
    Node* n = c->GetNode();
    if (n->GetScene() && n->GetActiveInHierarchy() && !n->m_Tearing) ActivateComponent(c);
}

void World::ActivateComponent(Component* c) {
    Ref<Component> ref(c);
    if (!c->m_Awoken) {
        c->m_Awoken = true;
        Guard([&] { c->Awake(); });
        if (!ref) return;
    }
    if (c->m_Enabled && !c->m_Live && c->GetNode()->GetActiveInHierarchy() && !c->IsDestroying())
        EnableComponent(c);
}

void World::EnableComponent(Component* c) {
    if (c->m_Live) return;
    Ref<Component> ref(c);
    c->m_Live = true;
    if (!c->m_NoFixedUpdate) m_Fixed.Add(c, c->m_FixedSlot);
    if (!c->m_NoUpdate) m_Update.Add(c, c->m_UpdateSlot);
    if (!c->m_NoLateUpdate) m_Late.Add(c, c->m_LateSlot);
    if (!c->m_NoGUI) m_GUI.Add(c, c->m_GUISlot);
    if (!c->m_Started && !c->m_StartPending) {
        c->m_StartPending = true;
        m_StartPending.emplace_back(c);
    }
    Guard([&] { c->OnEnable(); });
}

void World::RejoinFrameHooks(Component* c) {
    if (!c->m_Live) return;
    if (!c->m_NoFixedUpdate) m_Fixed.Add(c, c->m_FixedSlot);
    if (!c->m_NoUpdate) m_Update.Add(c, c->m_UpdateSlot);
    if (!c->m_NoLateUpdate) m_Late.Add(c, c->m_LateSlot);
}

void World::DisableComponent(Component* c) {
    if (!c->m_Live) return;
    c->m_Live = false;
    m_Fixed.Remove(c->m_FixedSlot);
    m_Update.Remove(c->m_UpdateSlot);
    m_Late.Remove(c->m_LateSlot);
    m_GUI.Remove(c->m_GUISlot);
    // Holes are skipped by the passes and compacted after them; compacting on
    // every disable would make tearing down a scene quadratic.
    if (m_Fixed.passes == 0) m_Fixed.MaybeCompact(&Component::m_FixedSlot);
    if (m_Update.passes == 0) m_Update.MaybeCompact(&Component::m_UpdateSlot);
    if (m_Late.passes == 0) m_Late.MaybeCompact(&Component::m_LateSlot);
    if (m_GUI.passes == 0) m_GUI.MaybeCompact(&Component::m_GUISlot);
    Guard([&] { c->OnDisable(); });
}

void World::OnNodeActivated(Node* node) {
    if (!node->GetScene() || node->m_Tearing) return;
    std::vector<Ref<Component>> comps;
    CollectComponents(node, comps, true);
    for (auto& r : comps) {
        Component* c = r.Get();
        if (c && c->GetNode()->GetActiveInHierarchy()) ActivateComponent(c);
    }
}

void World::OnNodeDeactivated(Node* node) {
    std::vector<Ref<Component>> comps;
    CollectComponents(node, comps, false);
    for (auto& r : comps)
        if (Component* c = r.Get()) DisableComponent(c);
}

void World::ForEachComponent(Node* node, const std::function<void(Component*)>& fn) {
    std::vector<Ref<Component>> comps;
    CollectComponents(node, comps, true);
    for (auto& r : comps)
        if (Component* c = r.Get(); c && c->m_Live) Guard([&] { fn(c); });
}

// ---- app state ----

void World::SetPaused(bool paused) {
    if (m_Paused == paused) return;
    m_Paused = paused;
    ForEachRoot([&](Node* root) {
        ForEachComponent(root, [&](Component* c) { c->OnApplicationPause(paused); });
        return false;
    });
}

void World::SetFocus(bool hasFocus) {
    ForEachRoot([&](Node* root) {
        ForEachComponent(root, [&](Component* c) { c->OnApplicationFocus(hasFocus); });
        return false;
    });
}

void World::Quit() {
    if (m_Quit) return;
    m_Quit = true;
    ForEachRoot([&](Node* root) {
        ForEachComponent(root, [&](Component* c) { c->OnApplicationQuit(); });
        return false;
    });
    Platform::Instance().Quit();
}

// ---- destruction ----

void World::Destroy(Object* object, double delay) {
    if (!object || !object->Life()->object) return;
    // With a delay the object keeps working until it is due.
    if (delay <= 0) object->MarkDestroying();
    m_Deferred.push_back({Ref<Object>(object), time.time + std::max(delay, 0.0)});
}

void World::DestroyImmediate(Object* object) {
    if (!object || !object->Life()->object) return;
    if (auto* n = dynamic_cast<Node*>(object)) {
        DestroyNodeNow(n);
    } else if (auto* c = dynamic_cast<Component*>(object)) {
        DestroyComponentNow(c);
    } else {
        object->MarkDestroying();
        object->Kill();
    }
}

void World::RunDeferredDestroys() {
    for (int pass = 0; pass < 8 && !m_Deferred.empty(); ++pass) {
        std::vector<Deferred> due, later;
        for (auto& d : m_Deferred)
            (d.due <= time.time + 1e-9 ? due : later).push_back(std::move(d));
        m_Deferred = std::move(later);
        if (due.empty()) break;
        for (auto& d : due) {
            if (Object* o = d.object.Get()) {
                o->MarkDestroying();
                DestroyImmediate(o);
            }
        }
    }
}

void World::CollectTeardown(Node* node, std::vector<Ref<Component>>& out) {
    node->m_Tearing = true;
    node->MarkDestroying();
    for (auto& c : node->Components()) out.emplace_back(c.get());
    for (auto& ch : node->Children()) CollectTeardown(ch.get(), out);
}

void World::DropTornDownWork() {
    auto gone = [](const Ref<Component>& owner) {
        if (!owner.WasSet()) return false;
        Component* c = owner.Get();
        return !c || c->m_TornDown;
    };
    for (size_t i = 0; i < m_Routines.size(); ++i) {
        RoutinePtr r = m_Routines[i];
        if (!r->m_Finished && gone(r->m_Owner)) EndRoutine(r.get());
    }
    std::erase_if(m_Invokes, [&](const Invoke& i) { return gone(i.owner); });
}

// Callbacks may destroy anything, this subtree or its ancestors included: the
// teardown holds handles only, and every component gets one destroy event.
void World::DestroyNodeNow(Node* node) {
    if (node->m_Tearing) return;
    Ref<Node> self(node);
    std::vector<Ref<Component>> comps;
    CollectTeardown(node, comps);
    for (auto& r : comps) {
        if (Component* c = r.Get()) {
            c->MarkDestroying();
            DisableComponent(c);
        }
    }
    bool hadWork = false;
    for (auto& r : comps) {
        Component* c = r.Get();
        if (!c || c->m_TornDown) continue;
        c->m_TornDown = true;
        c->m_StartPending = false;
        hadWork |= c->m_HasRoutines;
        if (c->m_Awoken) Guard([&] { c->OnDestroy(); });
    }
    if (hadWork) DropTornDownWork();
    if (!self) return;  // freed from inside a callback
    std::unique_ptr<Node> owned = node->DetachFromOwner();
    if (!owned) {
        node->KillTree();  // detached tree: its owner frees it
    } else if (m_HoldDepth > 0) {
        owned->KillTree();
        m_HeldNodes.push_back(std::move(owned));
    }
    // Deleting `owned` frees the subtree; its handles read empty first.
}

void World::DestroyComponentNow(Component* c) {
    Node* n = c->GetNode();
    if (!n || n->m_Tearing) return;
    Ref<Component> ref(c);
    c->MarkDestroying();
    DisableComponent(c);
    if (!ref) return;
    if (!c->m_TornDown) {
        c->m_TornDown = true;
        c->m_StartPending = false;
        if (c->m_Awoken) Guard([&] { c->OnDestroy(); });
        if (!ref) return;
        if (c->m_HasRoutines) DropTornDownWork();
    }
    n = c->GetNode();
    if (n->m_Tearing) return;  // goes with its node
    auto& list = n->m_Components;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == c) {
            c->Kill();
            if (m_HoldDepth > 0) m_HeldComponents.push_back(std::move(*it));
            list.erase(it);
            return;
        }
    }
}

// ---- lookup ----

void World::ForEachRoot(const std::function<bool(Node*)>& fn) {
    // fn may create, destroy or load anything: the containers are read afresh
    // at every step, never through an iterator or a held scene pointer.
    for (size_t si = 0; si < m_Scenes.size(); ++si) {
        for (size_t i = 0; si < m_Scenes.size() && i < m_Scenes[si]->roots.size(); ++i)
            if (fn(m_Scenes[si]->roots[i].get())) return;
    }
    for (size_t i = 0; i < m_DontDestroy->roots.size(); ++i)
        if (fn(m_DontDestroy->roots[i].get())) return;
}

namespace {
Node* FindActiveByName(Node* n, std::string_view name) {
    if (!n->GetActiveInHierarchy()) return nullptr;
    if (n->GetName() == name) return n;
    for (auto& ch : n->Children())
        if (Node* f = FindActiveByName(ch.get(), name)) return f;
    return nullptr;
}

// The first active node, depth-first from `n`, named `first` with `rest` below it.
Node* FindActivePath(Node* n, std::string_view first, std::string_view rest, bool anywhere) {
    if (!n->GetActiveInHierarchy()) return nullptr;
    if (n->GetName() == first) {
        Node* f = n->Find(rest);
        if (f && f->GetActiveInHierarchy()) return f;
    }
    if (!anywhere) return nullptr;
    for (auto& ch : n->Children())
        if (Node* f = FindActivePath(ch.get(), first, rest, true)) return f;
    return nullptr;
}
}  // namespace

Node* World::FindNode(std::string_view nameOrPath) {
    Node* found = nullptr;
    if (nameOrPath.find('/') == std::string_view::npos) {
        ForEachRoot([&](Node* root) { return (found = FindActiveByName(root, nameOrPath)); });
        return found;
    }
    std::string_view path = nameOrPath;
    const bool anchored = path.starts_with('/');
    while (path.starts_with('/')) path.remove_prefix(1);
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash + 1);
    if (first.empty()) return nullptr;
    ForEachRoot([&](Node* root) {
        return (found = FindActivePath(root, first, rest, !anchored)) != nullptr;
    });
    return found;
}

}  // namespace engine
