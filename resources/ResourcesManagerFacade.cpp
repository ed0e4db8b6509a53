// The facade of the resource manager: templates and instances by bundle and
// asset name, from bundles or from the built-in store, and the pool of
// parked instances of built-in resources.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Image.h"
#include "engine/RelativePath.h"
#include "engine/Resources.h"
#include "engine/Template.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"
#include "resources/BundleBuilder.h"
#include "resources/ResourcesManager.h"
#include "shell/ScriptThread.h"
#include "storage/FileUtil.h"

namespace fs = std::filesystem;

namespace Custom {

namespace {

std::vector<ResourcesManager::NodeResetter>& Resetters() {
    static std::vector<ResourcesManager::NodeResetter> resetters;
    return resetters;
}

bool HasStoreTemplate(const std::string& path) {
    if (path.empty() || engine::Resources::Root().empty()) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(engine::Resources::Root()) / (path + ".json"), ec);
}

// An image of the store at `path` + an image extension as a texture (atlas
// textures without bundles); none when there is no image there. A file that
// is not an image is logged.
std::shared_ptr<engine::Texture> StoreTexture(const std::string& path) {
    if (engine::Resources::Root().empty() || !engine::IsRelativeInside(path)) return nullptr;
    for (const char* ext : {".png", ".jpg", ".jpeg", ".tga", ".bmp"}) {
        const fs::path file = fs::path(engine::Resources::Root()) / (path + ext);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        auto texture = std::make_shared<engine::Texture>();
        try {
            engine::LoadTexture(*texture, bytes.str());
        } catch (const std::exception& e) {
            engine::Debug::LogErrorFormat("ResourcesManager.PreLoadResources: {0}: {1}",
                                          file.string(), e.what());
            return nullptr;
        }
        texture->SetName(FileUtil::GetFileNameWithoutExtension(file.filename().string()));
        texture->path = path;
        return texture;
    }
    return nullptr;
}

void LogInstanceFailure(const std::string& abName, const std::string& assetName) {
    engine::Debug::LogErrorFormat("ResourcesManager.GetInstance:abName {0}, assetName {1} 加载失败",
                                  abName, assetName);
}

std::string TypeNameOf(const engine::Object& o) {
    return o.TypeName();
}

}  // namespace

engine::Node* ResourcesManager::ResourcesRoot() {
    if (!mResourcesRoot) mResourcesRoot = engine::Node::Create("ResourcesManager");
    return mResourcesRoot.Get();
}

// ---- templates and instances ----

engine::Object* ResourcesManager::GetTemplateSync(const std::string& abName,
                                                  const std::string& assetName) {
    const std::string path = GetFilePathByFileName(abName);
    if (IsUseAssetBundle()) return LoadAssetBundleSync(path, assetName);
    std::string p = path;
    if (p.ends_with(mAssetBundleSuffix)) p.erase(p.size() - mAssetBundleSuffix.size());
    const std::string name = FileUtil::GetFileNameWithoutExtension(p);
    if (engine::Object* t = GetResourceTemplate(DirNameForAssetBundlesBuildFrom + "/" + name))
        return t;
    return GetResourceTemplate(name);
}

void ResourcesManager::GetTemplate(const std::string& abName, const std::string& assetName,
                                   std::function<void(engine::Object*)> onLoad) {
    if (!onLoad) {
        engine::Debug::LogErrorFormat(
            "ResourcesManager.GetTemplate: {0} needs a callback to hand the template to", abName);
        return;
    }
    if (IsUseAssetBundle()) {
        LoadAssetBundle(GetFilePathByFileName(abName), assetName, std::move(onLoad));
        return;
    }
    engine::Object* t = GetTemplateSync(abName, assetName);
    engine::World::Guard([&] { onLoad(t); });
}

engine::Node* ResourcesManager::MakeInstance(engine::Object* tmpl, const std::string& abName,
                                             const std::string& assetName) {
    try {
        if (auto* t = dynamic_cast<engine::Template*>(tmpl)) return engine::Instantiate(*t);
        if (auto* n = dynamic_cast<engine::Node*>(tmpl)) return engine::Instantiate(n);
    } catch (const std::exception& e) {
        engine::Debug::LogErrorFormat("ResourcesManager.GetInstance:abName {0}, assetName {1}: {2}",
                                      abName, assetName, e.what());
        return nullptr;
    }
    engine::Debug::LogErrorFormat(
        "ResourcesManager.GetInstance:abName {0}, assetName {1} is a {2}, not a template", abName,
        assetName, TypeNameOf(*tmpl));
    return nullptr;
}

engine::Object* ResourcesManager::TemplateSyncCounted(const std::string& abName,
                                                      const std::string& assetName, bool& counted) {
    counted = false;
    if (!IsUseAssetBundle()) return GetTemplateSync(abName, assetName);
    return LoadListSync(NormalizeBundleName(GetFilePathByFileName(abName)), assetName, false,
                        &counted);
}

engine::Node* ResourcesManager::GetInstanceSync(const std::string& abName,
                                                const std::string& assetName,
                                                std::function<void(engine::Node*)> onLoad) {
    bool counted = false;
    engine::Object* tmpl = TemplateSyncCounted(abName, assetName, counted);
    engine::Node* instance = tmpl ? MakeInstance(tmpl, abName, assetName) : nullptr;
    if (!instance) {
        if (!tmpl) LogInstanceFailure(abName, assetName);
        // No instance holds the bundle's load: it is given back.
        if (counted) ReleaseTemplate(abName);
        return nullptr;
    }
    m_DictInstanceIDABName[instance->GetInstanceID()] = abName;
    m_InstanceRefs[instance->GetInstanceID()] = instance;
    if (onLoad) engine::World::Guard([&] { onLoad(instance); });
    return instance;
}

void ResourcesManager::GetInstance(const std::string& abName, const std::string& assetName,
                                   std::function<void(engine::Node*)> onLoad) {
    if (!onLoad) {
        engine::Debug::LogErrorFormat(
            "ResourcesManager.GetInstance: {0} needs a callback to hand the instance to", abName);
        return;
    }
    engine::Ref<ResourcesManager> self(this);
    auto finish = [self, abName, assetName, onLoad](engine::Object* tmpl, bool counted) {
        if (!self) return;
        engine::Node* instance = tmpl ? self->MakeInstance(tmpl, abName, assetName) : nullptr;
        if (!instance) {
            if (!tmpl) LogInstanceFailure(abName, assetName);
            if (counted) self->ReleaseTemplate(abName);
            return;
        }
        self->m_DictInstanceIDABName[instance->GetInstanceID()] = abName;
        self->m_InstanceRefs[instance->GetInstanceID()] = instance;
        engine::World::Guard([&] { onLoad(instance); });
    };
    if (IsUseAssetBundle()) {
        LoadAssetBundleCounted(GetFilePathByFileName(abName), assetName, std::move(finish));
        return;
    }
    finish(GetTemplateSync(abName, assetName), false);
}

void ResourcesManager::ReleaseTemplate(const std::string& abName) {
    if (!IsUseAssetBundle()) return;
    // Named as the load named it, so a name the file list does not know
    // releases the bundle it loaded.
    UnloadAssetBundle(NormalizeBundleName(GetFilePathByFileName(abName)));
}

void ResourcesManager::ReleaseInstance(engine::Node* go) {
    if (!go) return;
    const int32_t id = go->GetInstanceID();
    auto it = m_DictInstanceIDABName.find(id);
    std::optional<std::string> abName;
    if (it != m_DictInstanceIDABName.end()) {
        abName = it->second;
        m_DictInstanceIDABName.erase(it);
        m_InstanceRefs.erase(id);
    }
    if (!IsUseAssetBundle()) {
        DestroyResourceInstance(go);
        return;
    }
    if (abName) ReleaseTemplate(*abName);
    engine::Destroy(go);
}

void ResourcesManager::DestroyInstance(engine::Node* go) {
    if (!go) return;
    const int32_t id = go->GetInstanceID();
    auto it = m_DictInstanceIDABName.find(id);
    if (it != m_DictInstanceIDABName.end()) {
        const std::string abName = it->second;
        m_DictInstanceIDABName.erase(it);
        m_InstanceRefs.erase(id);
        ReleaseTemplate(abName);
    }
    engine::Destroy(go);
}

size_t ResourcesManager::ReleaseDestroyedInstances() {
    std::vector<std::string> bundles;
    for (auto it = m_InstanceRefs.begin(); it != m_InstanceRefs.end();) {
        if (it->second) {
            ++it;
            continue;
        }
        if (auto record = m_DictInstanceIDABName.find(it->first);
            record != m_DictInstanceIDABName.end()) {
            bundles.push_back(std::move(record->second));
            m_DictInstanceIDABName.erase(record);
        }
        it = m_InstanceRefs.erase(it);
    }
    // Released after the sweep: an unload may destroy more.
    for (const std::string& abName : bundles) ReleaseTemplate(abName);
    return bundles.size();
}

// ---- window templates ----

std::shared_ptr<engine::Template> ResourcesManager::UIStoreTemplate(
    const std::string& abName) const {
    const std::string path = abName.starts_with("UI") ? abName : "UI/" + abName;
    const std::string storePath = FileUtil::GetFileNameWithoutExtension(path);
    if (!HasStoreTemplate(storePath)) return nullptr;
    return engine::Resources::LoadTemplate(storePath);
}

engine::Object* ResourcesManager::GetUITemplateSync(const std::string& abName,
                                                    const std::string& assetName) {
    if (auto t = UIStoreTemplate(abName)) return t.get();
    return GetTemplateSync(abName, assetName);
}

void ResourcesManager::GetUITemplate(const std::string& abName, const std::string& assetName,
                                     std::function<void(engine::Object*)> onLoad) {
    if (auto t = UIStoreTemplate(abName)) {
        if (onLoad) engine::World::Guard([&] { onLoad(t.get()); });
        return;
    }
    GetTemplate(abName, assetName, std::move(onLoad));
}

engine::Node* ResourcesManager::GetUIInstanceSync(const std::string& abName,
                                                  const std::string& assetName) {
    if (auto t = UIStoreTemplate(abName)) {
        // From the store: no bundle is held, so none is recorded.
        engine::Node* instance = MakeInstance(t.get(), abName, assetName);
        if (!instance) LogInstanceFailure(abName, assetName);
        return instance;
    }
    return GetInstanceSync(abName, assetName);
}

void ResourcesManager::GetUIInstance(const std::string& abName, const std::string& assetName,
                                     std::function<void(engine::Node*)> onLoad) {
    if (auto t = UIStoreTemplate(abName)) {
        engine::Node* instance = MakeInstance(t.get(), abName, assetName);
        if (!instance) {
            LogInstanceFailure(abName, assetName);
            return;
        }
        if (onLoad) engine::World::Guard([&] { onLoad(instance); });
        return;
    }
    GetInstance(abName, assetName, std::move(onLoad));
}

// ---- the built-in store pool ----

void ResourcesManager::PreLoadResources(const std::string& name) {
    // One entry per path: an existing one keeps its template and parked instances.
    if (mDictResources.count(name)) return;
    ResourceUnit unit;
    if (HasStoreTemplate(name)) {
        if (auto t = engine::Resources::LoadTemplate(name)) {
            unit.asset = t.get();
            unit.owned = t;
            try {
                auto root = t->Build();
                unit.position = root->localPosition;
                unit.rotation = root->localRotation;
                unit.scale = root->localScale;
                unit.name = root->GetName();
            } catch (const std::exception& e) {
                engine::Debug::LogErrorFormat("ResourcesManager.PreLoadResources: {0}", e.what());
            }
        }
    } else if (auto texture = StoreTexture(name)) {
        unit.asset = texture.get();
        unit.owned = texture;
        unit.name = texture->GetName();
    } else if (auto text = engine::Resources::LoadText(name)) {
        auto asset = std::make_shared<engine::TextAsset>();
        asset->SetName(FileUtil::GetFileNameWithoutExtension(name));
        asset->bytes = std::move(*text);
        unit.asset = asset.get();
        unit.owned = asset;
        unit.name = asset->GetName();
    }
    mDictResources.emplace(name, std::move(unit));
}

bool ResourcesManager::ReloadStoreResource(const std::string& name) {
    auto it = mDictResources.find(name);
    if (it == mDictResources.end()) return false;
    if (auto* texture = dynamic_cast<engine::Texture*>(it->second.owned.get())) {
        std::shared_ptr<engine::Texture> fresh = StoreTexture(name);
        if (!fresh) return false;  // logged; the old pixels stay
        texture->width = fresh->width;
        texture->height = fresh->height;
        texture->pixels = std::move(fresh->pixels);
        return true;
    }
    for (auto& parked : it->second.instanceList)
        if (parked && !parked->IsDestroying()) engine::Destroy(parked.Get());
    mDictResources.erase(it);
    return true;
}

engine::Routine ResourcesManager::AsyncPreLoad(engine::Ref<ResourcesManager> self,
                                               std::string name) {
    co_await engine::NextFrame();
    if (self) self->PreLoadResources(name);
}

void ResourcesManager::AsyncPreLoadResources(const std::string& name) {
    if (mDictResources.count(name)) return;
    ScriptThread::Start(AsyncPreLoad(engine::Ref<ResourcesManager>(this), name));
}

engine::Object* ResourcesManager::GetResourceTemplate(const std::string& name) {
    if (!mDictResources.count(name)) PreLoadResources(name);
    return mDictResources[name].asset.Get();
}

engine::Node* ResourcesManager::GetResourceInstance(const std::string& name) {
    if (!mDictResources.count(name)) PreLoadResources(name);
    ResourceUnit& unit = mDictResources[name];
    while (!unit.instanceList.empty()) {
        engine::Ref<engine::Node> parked = unit.instanceList.front();
        unit.instanceList.pop_front();
        // Parked instances die with the scene that holds their root.
        if (parked && !parked->IsDestroying()) return parked.Get();
    }
    engine::Object* tmpl = unit.asset.Get();
    if (!tmpl) return nullptr;
    return MakeInstance(tmpl, name, "");
}

engine::Node* ResourcesManager::GetNodeInstance(const std::string& name) {
    engine::Node* instance = GetResourceInstance(name);
    if (!instance) return nullptr;
    ResetResourcesNode(instance);
    const ResourceUnit& unit = mDictResources[name];
    instance->localPosition = unit.position;
    instance->localRotation = unit.rotation;
    instance->localScale = unit.scale;
    if (!unit.name.empty()) instance->SetName(unit.name);
    instance->SetActive(true);
    return instance;
}

void ResourcesManager::AddNodeResetter(NodeResetter resetter) {
    if (resetter) Resetters().push_back(std::move(resetter));
}

void ResourcesManager::ResetResourcesNode(engine::Node* instance) {
    if (!instance || Resetters().empty()) return;
    std::vector<engine::Node*> nodes{instance};
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (auto& c : nodes[i]->Components())
            for (auto& reset : Resetters()) engine::World::Guard([&] { reset(*c); });
        for (auto& child : nodes[i]->Children())
            if (child->GetActiveSelf()) nodes.push_back(child.get());
    }
}

void ResourcesManager::DestroyResourceInstance(engine::Node* instance) {
    if (instance) DestroyResourceInstance(instance->GetName(), instance);
}

void ResourcesManager::DestroyResourceInstance(const std::string& name, engine::Node* instance) {
    auto it = mDictResources.find(name);
    if (it == mDictResources.end()) {
        if (instance) engine::Destroy(instance);
        return;
    }
    if (!instance || instance->IsDestroying()) return;
    for (auto& parked : it->second.instanceList)
        if (parked.Get() == instance) return;  // already parked
    instance->SetParent(ResourcesRoot());
    instance->SetActive(false);
    it->second.instanceList.emplace_back(instance);
}

engine::Routine ResourcesManager::DelayedPark(engine::Ref<ResourcesManager> self, std::string name,
                                              engine::Ref<engine::Node> instance,
                                              float delaySeconds) {
    double remaining = delaySeconds;
    while (remaining > 0) {
        co_await engine::NextFrame();
        remaining -= engine::World::Instance().time.deltaTime;
    }
    if (self && instance) self->DestroyResourceInstance(name, instance.Get());
}

void ResourcesManager::DestroyResourceInstance(const std::string& name, engine::Node* instance,
                                               float delaySeconds) {
    if (!mDictResources.count(name)) {
        if (instance) engine::Destroy(instance, delaySeconds);
        return;
    }
    ScriptThread::Start(DelayedPark(engine::Ref<ResourcesManager>(this), name,
                                    engine::Ref<engine::Node>(instance), delaySeconds));
}

// ---- asset fields of templates ----

AssetBundle* ResourcesManager::LooseBundle(const std::string& bundleName) {
    if (auto it = m_LooseBundles.find(bundleName); it != m_LooseBundles.end())
        return it->second.get();
    const std::string root = engine::Resources::Root() + "/" + DirNameForAssetBundlesBuildFrom;
    std::unique_ptr<AssetBundle> bundle;
    BundleMap map;
    try {
        map = BundleMap::Load(root);
    } catch (const std::exception& e) {
        throw AssetBundleError(std::string("without bundles, asset fields are read from the "
                                           "sources: ") +
                               e.what());
    }
    const BundleSpec* spec = map.Find(bundleName);
    if (!spec)
        throw AssetBundleError("the bundle '" + bundleName + "' is not in " + root + "/" +
                               BundleMap::kFileName);
    CollectedBundle collected = BundleBuilder::Collect(root, *spec, map);
    bundle = AssetBundle::FromContent(std::move(collected.index), std::move(collected.files));
    AssetBundle* raw = bundle.get();
    m_LooseBundles.emplace(bundleName, std::move(bundle));
    return raw;
}

engine::Object* ResourcesManager::ResolveTemplateAsset(const std::string& bundle,
                                                       const std::string& asset) {
    const std::string name = NormalizeBundleName(GetFilePathByFileName(bundle));
    AssetBundle* b = nullptr;
    if (IsUseAssetBundle()) {
        LoadedAssetBundle* entry = FindLoaded(name);
        if (!entry || !entry->assetBundle)
            throw AssetBundleError("the asset '" + asset + "' of bundle '" + name +
                                   "' is not loaded (a bundle a template names must be one of "
                                   "its dependencies in the manifest, and still loaded)");
        b = entry->assetBundle.get();
    } else {
        b = LooseBundle(name);
    }
    if (!b->Contains(asset))
        throw AssetBundleError("the bundle '" + name + "' has no asset '" + asset + "'");
    engine::Object* obj = b->LoadAsset(asset);
    if (!obj) throw AssetBundleError("the asset '" + asset + "' of '" + name + "' did not load");
    return obj;
}

}  // namespace Custom
