// The facade of the resource manager: its start, templates and instances by
// bundle and asset name, from bundles or from the built-in store, the asset
// fields of templates, and the report; the rest it hands to its parts.
#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Resources.h"
#include "engine/Template.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"
#include "resources/BundleBuilder.h"
#include "resources/NodePool.h"
#include "resources/ResourcesManager.h"
#include "resources/TemplateInfo.h"
#include "storage/FileUtil.h"

namespace Custom {

namespace {

// Runs a callback, logging (not propagating) what it throws: a failing script
// callback must not end the routine or the caller.
template <typename F, typename... A>
void Notify(const F& f, A&&... args) {
    if (!f) return;
    engine::World::Guard([&] { f(std::forward<A>(args)...); });
}

void LogInstanceFailure(const std::string& abName, const std::string& assetName) {
    engine::Debug::LogErrorFormat("ResourcesManager.GetInstance:abName {0}, assetName {1} 加载失败",
                                  abName, assetName);
}

}  // namespace

bool ResourcesManager::IsUseAssetBundle() {
    return SystemConfig::Instance()->IsUseAssetBundle;
}

bool ResourcesManager::IsLuaUseZip() {
    return SystemConfig::Instance()->IsLuaUseZip;
}

// ---- start ----

void ResourcesManager::Init() {
    // The manager holds the loaded bundles and the code archive for the whole
    // run, so its node outlives scene changes.
    if (GetNode() && !GetNode()->GetParent()) engine::DontDestroyOnLoad(GetNode());
    RegisterResourcesTypes();
    InstallTemplateAssetResolver();
}

void ResourcesManager::Init(std::function<void(bool)> initFinishCB) {
    LoadFileList();
    engine::Ref<ResourcesManager> self(this);
    if (IsLuaUseZip()) {
        if (IsUseAssetBundle()) {
            LoadBundleIndex([self, initFinishCB](bool) {
                if (self)
                    self->LoadLuaZipFile(LuaZipFileName, initFinishCB);
                else
                    Notify(initFinishCB, false);
            });
        } else {
            LoadLuaZipFile(LuaZipFileName, std::move(initFinishCB));
        }
    } else if (IsUseAssetBundle()) {
        LoadBundleIndex(std::move(initFinishCB));
    } else {
        Notify(initFinishCB, true);
    }
}

// ---- templates and instances ----

engine::Object* ResourcesManager::GetTemplateSync(const std::string& abName,
                                                  const std::string& assetName) {
    // With bundles the asset is looked up inside the bundle. Without them `assetName` plays no
    // part: the bundle name alone, freed of its suffix, picks the store entry.
    const std::string path = GetFilePathByFileName(abName);
    if (IsUseAssetBundle()) return LoadAssetBundleSync(path, assetName);
    std::string p = path;
    if (p.ends_with(mAssetBundleSuffix)) p.erase(p.size() - mAssetBundleSuffix.size());
    const std::string name = FileUtil::GetFileNameWithoutExtension(p);
    // The folder of bundle sources is asked before the top of the store, so for "panel" the entry
    // under that folder hides a plain "panel". A miss here leaves an empty entry in
    // mDictResources, and the next call goes straight to the second lookup.
    if (engine::Object* t = GetResourceTemplate(DirNameForAssetBundlesBuildFrom + "/" + name))
        return t;
    return GetResourceTemplate(name);
}

void ResourcesManager::GetTemplate(const std::string& abName, const std::string& assetName,
                                   std::function<void(engine::Object*)> onLoad) {
    // Checked before anything is loaded, so no load is started whose result nobody could receive.
    if (!onLoad) {
        engine::Debug::LogErrorFormat(
            "ResourcesManager.GetTemplate: {0} needs a callback to hand the template to", abName);
        return;
    }
    if (IsUseAssetBundle()) {
        LoadAssetBundle(GetFilePathByFileName(abName), assetName, std::move(onLoad));
        return;
    }
    // Without bundles the callback runs before this method returns, and it receives null when no
    // template was found.
    engine::Object* t = GetTemplateSync(abName, assetName);
    engine::World::Guard([&] { onLoad(t); });
}

engine::Object* ResourcesManager::TemplateSyncCounted(const std::string& abName,
                                                      const std::string& assetName, bool& counted) {
    counted = false;
    if (!IsUseAssetBundle()) return GetTemplateSync(abName, assetName);
    return m_Bundles.LoadListSync(NormalizeBundleName(GetFilePathByFileName(abName)), assetName,
                                  false, &counted);
}

engine::Node* ResourcesManager::GetInstanceSync(const std::string& abName,
                                                const std::string& assetName,
                                                std::function<void(engine::Node*)> onLoad) {
    bool counted = false;
    engine::Object* tmpl = TemplateSyncCounted(abName, assetName, counted);
    engine::Node* instance =
        tmpl ? InstanceRecords::MakeInstance(tmpl, abName, assetName) : nullptr;
    if (!instance) {
        if (!tmpl) LogInstanceFailure(abName, assetName);
        // No instance holds the bundle's load: it is given back.
        if (counted) ReleaseTemplate(abName);
        return nullptr;
    }
    m_Instances.Record(instance, abName);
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
        engine::Node* instance =
            tmpl ? InstanceRecords::MakeInstance(tmpl, abName, assetName) : nullptr;
        if (!instance) {
            if (!tmpl) LogInstanceFailure(abName, assetName);
            if (counted) self->ReleaseTemplate(abName);
            return;
        }
        self->m_Instances.Record(instance, abName);
        engine::World::Guard([&] { onLoad(instance); });
    };
    if (IsUseAssetBundle()) {
        m_Bundles.LoadAssetBundleCounted(GetFilePathByFileName(abName), assetName,
                                         std::move(finish));
        return;
    }
    finish(GetTemplateSync(abName, assetName), false);
}

void ResourcesManager::ReleaseTemplate(const std::string& abName) {
    // Store templates stay in mDictResources and carry no load count, so there is nothing to give
    // back.
    if (!IsUseAssetBundle()) return;
    // Named as the load named it, so a name the file list does not know
    // releases the bundle it loaded.
    UnloadAssetBundle(NormalizeBundleName(GetFilePathByFileName(abName)));
}

void ResourcesManager::ReleaseInstance(engine::Node* go) {
    if (!go) return;
    std::optional<std::string> abName = m_Instances.Take(*go);
    if (!IsUseAssetBundle()) {
        DestroyResourceInstance(go);
        return;
    }
    if (abName) ReleaseTemplate(*abName);
    engine::Destroy(go);
}

void ResourcesManager::DestroyInstance(engine::Node* go) {
    if (!go) return;
    if (std::optional<std::string> abName = m_Instances.Take(*go)) ReleaseTemplate(*abName);
    engine::Destroy(go);
}

size_t ResourcesManager::ReleaseDestroyedInstances() {
    std::vector<std::string> bundles = m_Instances.TakeDestroyed();
    // Released after the sweep: an unload may destroy more.
    for (const std::string& abName : bundles) ReleaseTemplate(abName);
    return bundles.size();
}

// ---- window templates ----

std::shared_ptr<engine::Template> ResourcesManager::UIStoreTemplate(
    const std::string& abName) const {
    const std::string path = abName.starts_with("UI") ? abName : "UI/" + abName;
    const std::string storePath = FileUtil::GetFileNameWithoutExtension(path);
    if (!StorePool::HasStoreTemplate(storePath)) return nullptr;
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
        // A store template is delivered before the method returns; a missing callback is passed
        // over silently on this path, while GetTemplate logs it.
        if (onLoad) engine::World::Guard([&] { onLoad(t.get()); });
        return;
    }
    GetTemplate(abName, assetName, std::move(onLoad));
}

engine::Node* ResourcesManager::GetUIInstanceSync(const std::string& abName,
                                                  const std::string& assetName) {
    if (auto t = UIStoreTemplate(abName)) {
        // From the store: no bundle is held, so none is recorded.
        engine::Node* instance = InstanceRecords::MakeInstance(t.get(), abName, assetName);
        if (!instance) LogInstanceFailure(abName, assetName);
        return instance;
    }
    return GetInstanceSync(abName, assetName);
}

void ResourcesManager::GetUIInstance(const std::string& abName, const std::string& assetName,
                                     std::function<void(engine::Node*)> onLoad) {
    if (auto t = UIStoreTemplate(abName)) {
        engine::Node* instance = InstanceRecords::MakeInstance(t.get(), abName, assetName);
        if (!instance) {
            LogInstanceFailure(abName, assetName);
            return;
        }
        if (onLoad) engine::World::Guard([&] { onLoad(instance); });
        return;
    }
    GetInstance(abName, assetName, std::move(onLoad));
}

// ---- asset fields of templates ----

AssetBundle* ResourcesManager::LooseBundle(const std::string& bundleName) {
    // Each bundle is collected from the sources once and then kept, so repeated asset fields share
    // the same objects. The map owns the bundle; callers get a plain pointer.
    if (auto it = m_LooseBundles.find(bundleName); it != m_LooseBundles.end())
        return it->second.get();
    const std::string root = engine::Resources::Root() + "/" + DirNameForAssetBundlesBuildFrom;
    std::unique_ptr<AssetBundle> bundle;
    BundleMap map;
    try {
        // The bundle map is read again for each bundle not yet kept. Its error is wrapped to say
        // why the sources were needed at all.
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
    // Reached only on success, so a bundle that failed to collect is tried again at the next
    // request.
    m_LooseBundles.emplace(bundleName, std::move(bundle));
    return raw;
}

engine::Object* ResourcesManager::ResolveTemplateAsset(const std::string& bundle,
                                                       const std::string& asset) {
    const std::string name = NormalizeBundleName(GetFilePathByFileName(bundle));
    AssetBundle* b = nullptr;
    if (IsUseAssetBundle()) {
        LoadedAssetBundle* entry = m_Bundles.FindLoaded(name);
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

std::string ResourcesManager::ResourcesReport() const {
    return m_Bundles.Report() + m_Instances.Report();
}

void ResourcesManager::Reflect(engine::TypeBuilder<ResourcesManager>& t) {
    t.Name("ResourcesManager", "Custom").Base<engine::Component>();
}

void RegisterResourcesTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    engine::TypeRegistry::EnsureRegistered<ResourcesManager>();
    engine::TypeRegistry::EnsureRegistered<TemplateInfo>();
    engine::TypeRegistry::EnsureRegistered<AssetBundle>();
    engine::TypeRegistry::EnsureRegistered<AssetBundleManifest>();
    engine::TypeRegistry::EnsureRegistered<NodePool>();
}

void InstallTemplateAssetResolver() {
    static bool done = false;
    if (done) return;
    done = true;
    engine::SetTemplateAssetResolver(
        [](const std::string& bundle, const std::string& asset) -> engine::Object* {
            return ResourcesManager::Instance()->ResolveTemplateAsset(bundle, asset);
        });
}

}  // namespace Custom
