// The World's scenes: the package's scene list, single-mode loads at once and
// across frames, and the scenes that survive them.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/JsonLimits.h"
#include "engine/Platform.h"
#include "engine/Template.h"
#include "engine/World.h"

namespace engine {

namespace {
std::optional<std::string> ReadText(const std::string& path) {
    try {
        return ReadRegularFile(path);
    } catch (const FileReadError& e) {
        Debug::LogError(e.what());
        return std::nullopt;
    }
}
}  // namespace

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

}  // namespace engine
