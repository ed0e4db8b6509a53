#include "engine/World.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/JsonLimits.h"
#include "engine/Platform.h"
#include "engine/Template.h"
#include "engine/WebRequest.h"

namespace engine {

namespace {
World* g_World = nullptr;

std::optional<std::string> ReadText(const std::string& path) {
    try {
        return ReadRegularFile(path);
    } catch (const FileReadError& e) {
        Debug::LogError(e.what());
        return std::nullopt;
    }
}

void CollectComponents(Node* node, std::vector<Ref<Component>>& out, bool activeOnly) {
    if (activeOnly && !node->GetActiveInHierarchy()) return;
    for (auto& c : node->Components()) out.emplace_back(c.get());
    for (auto& ch : node->Children()) CollectComponents(ch.get(), out, activeOnly);
}
}  // namespace

World& World::Instance() {
    if (!g_World) g_World = new World();
    return *g_World;
}

void World::Reset() {
    delete g_World;
    g_World = nullptr;
}

World::World() {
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
    if (!g_World) return;
    World& w = *g_World;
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
    for (size_t i = 0; i < n; ++i) {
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
    m_InFrame = true;
    double unscaled = std::min(std::max(realDelta, 0.0), time.maximumDeltaTime);
    time.realtimeSinceStartup += realDelta;
    ++time.frameCount;
    time.unscaledDeltaTime = unscaled;
    time.unscaledTime += unscaled;
    time.deltaTime = m_Paused ? 0.0 : unscaled * time.timeScale;
    time.time += time.deltaTime;

    WebRequest::PumpAll();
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
    if (!owned) node->KillTree();  // detached tree: its owner frees it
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
            list.erase(it);
            return;
        }
    }
}

// ---- scenes ----

Scene* World::GetActiveScene() {
    if (!m_ActiveScene) {
        Scene* s = CreateScene("Untitled");
        m_ActiveScene = s;
    }
    return m_ActiveScene;
}

Scene* World::CreateScene(std::string name) {
    auto scene = std::make_unique<Scene>();
    scene->handle = m_NextSceneHandle++;
    scene->name = std::move(name);
    scene->isLoaded = true;
    Scene* raw = scene.get();
    m_Scenes.push_back(std::move(scene));
    if (!m_ActiveScene) m_ActiveScene = raw;
    return raw;
}

bool World::SetActiveScene(Scene* scene) {
    if (!scene || !scene->isLoaded || scene == m_DontDestroy.get()) return false;
    if (scene == m_ActiveScene) return true;
    SceneHandle old = Handle(m_ActiveScene);
    m_ActiveScene = scene;
    activeSceneChanged.Raise(old, Handle(scene));
    return true;
}

std::vector<Scene*> World::LoadedScenes() {
    std::vector<Scene*> out;
    for (auto& s : m_Scenes) out.push_back(s.get());
    return out;
}

SceneHandle World::Handle(const Scene* scene) const {
    if (!scene) return {};
    return {scene->handle, scene->name, scene->path, scene->buildIndex};
}

void World::DontDestroyOnLoad(Node* node) {
    if (!node) return;
    Node* root = node->GetRoot();
    if (root->GetScene() == m_DontDestroy.get()) return;
    std::unique_ptr<Node> owned = root->DetachFromOwner();
    if (!owned) return;
    m_DontDestroy->AddRoot(std::move(owned));
}

bool World::LoadBuildSettings(const std::string& packageDir) {
    namespace fs = std::filesystem;
    std::string file = (fs::path(packageDir) / "Scenes" / "BuildSettings.json").string();
    auto text = ReadText(file);
    if (!text) {
        Debug::LogErrorFormat("{0}: missing scene list", file);
        return false;
    }
    std::string jsonError;
    auto j = ParseJsonLimited(*text, jsonError);
    if (j.is_discarded()) {
        Debug::LogErrorFormat("{0}: {1}", file, jsonError);
        return false;
    }
    if (!j.is_object() || !j.contains("scenes") || !j["scenes"].is_array()) {
        Debug::LogErrorFormat("{0}: expected {{\"scenes\": [paths...]}}", file);
        return false;
    }
    std::vector<SceneInfo> scenes;
    for (auto& e : j["scenes"]) {
        if (!e.is_string()) {
            Debug::LogErrorFormat("{0}: scene entries must be paths", file);
            return false;
        }
        std::string rel = e.get<std::string>();
        // Scene files live inside the package.
        fs::path relPath(rel);
        bool inside = !rel.empty() && !relPath.has_root_path();
        for (auto& part : relPath) inside = inside && part != "..";
        if (!inside) {
            Debug::LogErrorFormat("{0}: scene path \"{1}\" is outside the package", file, rel);
            return false;
        }
        std::string name = fs::path(rel).filename().string();
        for (const char* suffix : {".scene.json", ".json"}) {
            std::string_view sv(suffix);
            if (name.size() > sv.size() && name.ends_with(sv)) {
                name.resize(name.size() - sv.size());
                break;
            }
        }
        scenes.push_back({name, (fs::path(packageDir) / rel).string()});
    }
    m_BuildScenes = std::move(scenes);
    return true;
}

namespace {
// `path` ends with `tail` as whole parts ("Scenes/A.scene.json", not "A.scene.json" of "BA").
bool EndsWithParts(std::string_view path, std::string_view tail) {
    if (tail.empty() || !path.ends_with(tail)) return false;
    return path.size() == tail.size() || tail.front() == '/' ||
           path[path.size() - tail.size() - 1] == '/';
}
std::string_view WithoutSceneExtension(std::string_view path) {
    for (std::string_view ext : {".scene.json", ".json"})
        if (path.ends_with(ext)) return path.substr(0, path.size() - ext.size());
    return path;
}
}  // namespace

std::optional<int> World::FindBuildIndex(std::string_view nameOrPath) const {
    if (nameOrPath.empty()) return std::nullopt;
    for (size_t i = 0; i < m_BuildScenes.size(); ++i) {
        const auto& s = m_BuildScenes[i];
        if (s.name == nameOrPath || EndsWithParts(s.path, nameOrPath) ||
            EndsWithParts(WithoutSceneExtension(s.path), nameOrPath))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

const SceneInfo* World::ResolveScene(std::string_view nameOrPath, int& buildIndex) const {
    auto idx = FindBuildIndex(nameOrPath);
    if (!idx) {
        Debug::LogErrorFormat(
            "Scene '{0}' couldn't be loaded because it is not in the package's scene list",
            nameOrPath);
        return nullptr;
    }
    buildIndex = *idx;
    return &m_BuildScenes[static_cast<size_t>(*idx)];
}

bool World::LoadScene(std::string_view nameOrPath) {
    int idx = -1;
    const SceneInfo* info = ResolveScene(nameOrPath, idx);
    if (!info) return false;
    if (m_InFrame || m_Replacing) {
        m_PendingLoads.push_back({*info, idx, nullptr, time.frameCount, std::nullopt});
        return true;
    }
    return ReplaceScenes(*info, idx, nullptr);
}

bool World::LoadScene(int buildIndex) {
    if (buildIndex < 0 || static_cast<size_t>(buildIndex) >= m_BuildScenes.size()) {
        Debug::LogErrorFormat("Scene with build index {0} couldn't be loaded: the list has {1}",
                              buildIndex, m_BuildScenes.size());
        return false;
    }
    return LoadScene(m_BuildScenes[static_cast<size_t>(buildIndex)].path);
}

AsyncOperationPtr World::LoadSceneAsync(std::string_view nameOrPath) {
    int idx = -1;
    const SceneInfo* info = ResolveScene(nameOrPath, idx);
    if (!info) return nullptr;
    auto op = std::make_shared<AsyncOperation>();
    op->sceneName = info->name;
    m_PendingLoads.push_back({*info, idx, op, time.frameCount, std::nullopt});
    return op;
}

void World::RunPendingLoads() {
    if (m_PendingLoads.empty()) return;
    auto loads = std::move(m_PendingLoads);
    m_PendingLoads.clear();
    std::vector<PendingLoad> later;
    for (auto& load : loads) {
        if (!load.op) {
            ReplaceScenes(load.info, load.buildIndex, nullptr);
            continue;
        }
        if (!load.data) {
            // First frame: read the scene's data.
            load.data = ReadText(load.info.path);
            if (!load.data) {
                Debug::LogErrorFormat("Scene '{0}': cannot read {1}", load.info.name,
                                      load.info.path);
                load.op->failed = true;
                load.op->isDone = true;
                load.op->progress = 1;
                continue;
            }
            load.op->progress = 0.9f;
            later.push_back(std::move(load));
            continue;
        }
        if (!load.op->allowSceneActivation) {
            later.push_back(std::move(load));
            continue;
        }
        bool ok = ReplaceScenes(load.info, load.buildIndex, &*load.data);
        load.op->failed = !ok;
        load.op->progress = 1;
        load.op->isDone = true;
    }
    for (auto& l : later) m_PendingLoads.push_back(std::move(l));
}

bool World::ReplaceScenes(const SceneInfo& info, int buildIndex, const std::string* data) {
    std::optional<std::string> text;
    if (!data) {
        text = ReadText(info.path);
        if (!text) {
            Debug::LogErrorFormat("Scene '{0}': cannot read {1}", info.name, info.path);
            return false;
        }
        data = &*text;
    }
    std::vector<std::unique_ptr<Node>> roots;
    try {
        roots = BuildSceneNodes(*data, info.path);
    } catch (const std::exception& e) {
        Debug::LogErrorFormat("Scene '{0}': {1}", info.name, e.what());
        return false;
    }
    // Unload every loaded scene; survivors live in the don't-destroy scene.
    // Nodes made by destroy events meanwhile join the dying active scene, and
    // loads asked for meanwhile wait for the end of a frame.
    auto old = std::move(m_Scenes);
    m_Scenes.clear();
    SceneHandle previousActive = Handle(m_ActiveScene);
    m_Replacing = true;
    for (auto& s : old) {
        while (!s->roots.empty()) {
            Node* r = s->roots.back().get();
            DestroyNodeNow(r);
            if (!s->roots.empty() && s->roots.back().get() == r) s->roots.pop_back();
        }
        s->isLoaded = false;
    }
    m_Replacing = false;
    m_ActiveScene = nullptr;
    for (auto& s : old) sceneUnloaded.Raise(Handle(s.get()));
    old.clear();

    auto scene = std::make_unique<Scene>();
    scene->handle = m_NextSceneHandle++;
    scene->name = info.name;
    scene->path = info.path;
    scene->buildIndex = buildIndex;
    Scene* raw = scene.get();
    m_Scenes.push_back(std::move(scene));
    m_ActiveScene = raw;
    activeSceneChanged.Raise(previousActive, Handle(raw));
    std::vector<Node*> added;
    for (auto& r : roots) {
        added.push_back(r.get());
        raw->AddRoot(std::move(r));
    }
    for (Node* n : added) OnNodeActivated(n);
    raw->isLoaded = true;
    sceneLoaded.Raise(Handle(raw), LoadSceneMode::Single);
    return true;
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

// ---- routines ----

RoutinePtr World::StartRoutine(Component* owner, Routine routine) {
    if (!routine) return nullptr;
    auto r = std::make_shared<RoutineHandle>();
    r->m_Coro = routine.Release();
    r->m_Owner = Ref<Component>(owner);
    if (owner && (!owner->GetNode() || !owner->GetNode()->GetActiveInHierarchy())) {
        Debug::LogErrorFormat("Coroutine couldn't be started because the node '{0}' is inactive",
                              owner->GetNode() ? owner->GetNode()->GetName() : "");
        EndRoutine(r.get());
        return r;
    }
    if (owner) owner->m_HasRoutines = true;
    m_Routines.push_back(r);
    ResumeRoutine(r.get());
    return r;
}

void World::ResumeRoutine(RoutineHandle* r) {
    r->m_Running = true;
    r->m_Coro.resume();
    r->m_Running = false;
    auto& promise = r->m_Coro.promise();
    if (promise.error) {
        try {
            std::rethrow_exception(std::exchange(promise.error, nullptr));
        } catch (const std::exception& e) {
            Debug::LogException(e);
        } catch (...) {
            LogUnknown();
        }
        EndRoutine(r);
        return;
    }
    if (r->m_StopRequested || r->m_Coro.done()) EndRoutine(r);
}

void World::EndRoutine(RoutineHandle* r) {
    if (!r || r->m_Finished) return;
    if (r->m_Running) {
        r->m_StopRequested = true;
        return;
    }
    r->m_Finished = true;
    if (r->m_Coro) {
        r->m_Coro.destroy();
        r->m_Coro = {};
    }
}

void World::StopRoutine(const RoutinePtr& routine) {
    EndRoutine(routine.get());
}

void World::StopRoutinesOf(Component* owner) {
    for (size_t i = 0; i < m_Routines.size(); ++i) {
        RoutineHandle* r = m_Routines[i].get();  // the list only grows while this runs
        if (r->m_Owner.GetUnchecked() == owner) EndRoutine(r);
    }
}

size_t World::RoutineCount() const {
    size_t n = 0;
    for (auto& r : m_Routines) n += !r->m_Finished;
    return n;
}

void World::RunRoutines() {
    if (m_Routines.empty()) return;
    const size_t n = m_Routines.size();
    const int64_t frame = time.frameCount;
    // Entries are only appended during the pass (and erased after it), so the
    // handles stay alive without copying the shared pointers.
    for (size_t i = 0; i < n; ++i) {
        RoutineHandle* r = m_Routines[i].get();
        if (r->m_Finished) continue;
        if (r->m_Owner.WasSet()) {
            Component* owner = r->m_Owner.Get();
            if (!owner || !owner->GetNode()->GetActiveInHierarchy()) {
                EndRoutine(r);
                continue;
            }
        }
        RoutineWait& w = r->m_Coro.promise().wait;
        bool ready = false;
        switch (w.kind) {
            case RoutineWait::Kind::None:
                ready = true;
                break;
            case RoutineWait::Kind::Frame:
                ready = frame > w.afterFrame;
                break;
            case RoutineWait::Kind::GameSeconds:
                ready = frame > w.afterFrame && time.time + 1e-9 >= w.until;
                break;
            case RoutineWait::Kind::RealSeconds:
                ready = frame > w.afterFrame && time.realtimeSinceStartup + 1e-9 >= w.until;
                break;
            case RoutineWait::Kind::Predicate:
                if (frame > w.afterFrame) {
                    try {
                        ready = w.ready();
                    } catch (const std::exception& e) {
                        Debug::LogException(e);
                        EndRoutine(r);
                        continue;
                    } catch (...) {
                        LogUnknown();
                        EndRoutine(r);
                        continue;
                    }
                    // The predicate may have stopped it (or destroyed its host).
                    if (r->m_Finished) continue;
                }
                break;
        }
        if (ready) {
            w.kind = RoutineWait::Kind::None;
            if (w.ready) w.ready = nullptr;
            ResumeRoutine(r);
        }
    }
    std::erase_if(m_Routines, [](const RoutinePtr& r) { return r->m_Finished; });
}

// ---- delayed calls ----

void World::ScheduleInvoke(Component* owner, std::string name, double delay) {
    if (!owner) return;
    owner->m_HasRoutines = true;
    m_Invokes.push_back({Ref<Component>(owner), std::move(name), time.time + std::max(delay, 0.0),
                         time.frameCount});
}

void World::CancelInvokes(Component* owner) {
    std::erase_if(m_Invokes, [&](const Invoke& i) { return i.owner.GetUnchecked() == owner; });
}

void World::RunInvokes() {
    if (m_Invokes.empty()) return;
    std::vector<Invoke> due;
    std::vector<Invoke> later;
    for (auto& i : m_Invokes)
        (time.frameCount > i.afterFrame && time.time + 1e-9 >= i.due ? due : later)
            .push_back(std::move(i));
    m_Invokes = std::move(later);
    for (auto& i : due) {
        Component* c = i.owner.Get();
        if (!c || !c->GetNode()->GetActiveInHierarchy()) continue;
        bool found = false;
        Guard([&] { found = c->InvokeMethod(i.name); });
        if (!found)
            Debug::LogWarningFormat("Trying to Invoke method: {0}.{1} couldn't be called.",
                                    c->TypeName(), i.name);
    }
}

// ---- raised events ----

void World::RaiseCollision(Node* node, const Collision& c, int phase) {
    ForEachComponent(node, [&](Component* comp) {
        if (phase == 0)
            comp->OnCollisionEnter(c);
        else if (phase == 1)
            comp->OnCollisionStay(c);
        else
            comp->OnCollisionExit(c);
    });
}

void World::RaiseCollision2D(Node* node, const Collision2D& c, int phase) {
    ForEachComponent(node, [&](Component* comp) {
        if (phase == 0)
            comp->OnCollisionEnter2D(c);
        else if (phase == 1)
            comp->OnCollisionStay2D(c);
        else
            comp->OnCollisionExit2D(c);
    });
}

void World::RaiseTrigger(Node* node, Collider* other, int phase) {
    ForEachComponent(node, [&](Component* comp) {
        if (phase == 0)
            comp->OnTriggerEnter(other);
        else if (phase == 1)
            comp->OnTriggerStay(other);
        else
            comp->OnTriggerExit(other);
    });
}

void World::RaiseTrigger2D(Node* node, Collider2D* other, int phase) {
    ForEachComponent(node, [&](Component* comp) {
        if (phase == 0)
            comp->OnTriggerEnter2D(other);
        else if (phase == 1)
            comp->OnTriggerStay2D(other);
        else
            comp->OnTriggerExit2D(other);
    });
}

void World::RaiseParticleCollision(Node* node, Node* other) {
    ForEachComponent(node, [&](Component* comp) { comp->OnParticleCollision(other); });
}

void World::RaiseParticleTrigger(Node* node) {
    ForEachComponent(node, [&](Component* comp) { comp->OnParticleTrigger(); });
}

void World::RaiseVisibility(Node* node, bool visible) {
    ForEachComponent(node, [&](Component* comp) {
        if (visible)
            comp->OnBecameVisible();
        else
            comp->OnBecameInvisible();
    });
}

void World::RaiseWillRenderObject(Node* node) {
    ForEachComponent(node, [&](Component* comp) { comp->OnWillRenderObject(); });
}

void World::RaiseCameraDraw(Node* cameraNode, Texture* source, Texture* destination) {
    ForEachComponent(cameraNode, [&](Component* c) { c->OnPreCull(); });
    ForEachComponent(cameraNode, [&](Component* c) { c->OnPreRender(); });
    ForEachComponent(cameraNode, [&](Component* c) { c->OnPostRender(); });
    ForEachComponent(cameraNode, [&](Component* c) { c->OnRenderImage(source, destination); });
    ForEachRoot([&](Node* root) {
        ForEachComponent(root, [&](Component* c) { c->OnRenderObject(); });
        return false;
    });
}

}  // namespace engine
