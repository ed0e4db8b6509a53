// The table of asset bundles: the manifest, load lists, loading with
// dependencies and counts, unloading and the shader fix-up.
#include "resources/AssetBundleTable.h"

#include <algorithm>
#include <filesystem>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/RelativePath.h"
#include "engine/Text.h"
#include "engine/WebRequest.h"
#include "engine/World.h"
#include "resources/ResourcePaths.h"
#include "shell/ScriptThread.h"

namespace Custom {

namespace {

// A bundle name stays inside the bundle folder: relative, no "..".
bool SafeBundleName(const std::string& name) {
    return name.find('\0') == std::string::npos && engine::IsRelativeInside(name);
}

// Percent-escapes what a URL path cannot hold as is (iOS requests).
std::string EscapeUri(const std::string& url) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : url) {
        if (std::isalnum(c) || std::string_view("-._~/:!$&'()*+,;=@%").find(static_cast<char>(c)) !=
                                   std::string_view::npos)
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Runs a callback, logging (not propagating) what it throws: a failing script
// callback must not end the routine or the caller.
template <typename F, typename... A>
void Notify(const F& f, A&&... args) {
    if (!f) return;
    engine::World::Guard([&] { f(std::forward<A>(args)...); });
}

}  // namespace

std::string AssetBundleTable::NormalizeBundleName(const std::string& name) {
    std::string n = engine::ToLowerAscii(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    if (!n.ends_with(ResourcePaths::mAssetBundleSuffix)) n += ResourcePaths::mAssetBundleSuffix;
    return n;
}

LoadedAssetBundle* AssetBundleTable::FindLoaded(const std::string& name) const {
    auto it = mDictLoadedAssetBundle.find(name);
    return it == mDictLoadedAssetBundle.end() ? nullptr : it->second.get();
}

int AssetBundleTable::RefreshBundleTextures(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path changed = fs::weakly_canonical(path, ec);
    int refreshed = 0;
    for (auto& [name, entry] : mDictLoadedAssetBundle) {
        if (!entry || !entry->assetBundle || entry->assetBundle->LoadedAssetCount() == 0) continue;
        const std::string file = ResourcePaths::GetABFileFinalPath(name);
        if (file.find("://") != std::string::npos || fs::weakly_canonical(file, ec) != changed)
            continue;
        try {
            auto fresh = AssetBundle::LoadFromFile(file);
            refreshed += entry->assetBundle->RefreshTextures(*fresh);
        } catch (const AssetBundleError& e) {
            engine::Debug::LogErrorFormat("ResourcesManager.RefreshBundleTextures: {0}", e.what());
        }
    }
    return refreshed;
}

std::string AssetBundleTable::Site() {
    std::string site = CallSite ? CallSite() : std::string();
    return site.empty() ? std::string("native code") : site;
}

// ---- the manifest ----

void AssetBundleTable::LoadBundleIndex(std::function<void(bool)> initFinishCB) {
    if (mBundleIndex) {
        Notify(initFinishCB, true);
        return;
    }
    PartRef<AssetBundleTable> self = m_Life.Ref();
    auto done = [self, initFinishCB = std::move(initFinishCB)](engine::Object* obj) {
        auto* manifest = dynamic_cast<AssetBundleManifest*>(obj);
        if (self) self->mBundleIndex = manifest;
        if (!manifest) {
            Notify(initFinishCB, false);
            engine::Debug::LogError("ResourcesManager.LoadBundleIndex: AssetBundle系统初始化失败");
        } else {
            Notify(initFinishCB, true);
            engine::Debug::Log("ResourcesManager.LoadBundleIndex: AssetBundle系统初始化成功");
        }
    };
    if (ResourcePaths::ManifestAssetBundleName().empty()) {
        engine::Debug::LogErrorFormat(
            "ResourcesManager.LoadBundleIndex: the platform {0} has no asset-bundle folder",
            engine::RuntimePlatformName(engine::Platform::Instance().platform));
        done(nullptr);
        return;
    }
    ScriptThread::Start(LoadAssetBundleList(ResourcePaths::ManifestAssetBundleName(),
                                            mManifestAssetName, std::move(done), true));
}

// ---- loading ----

void AssetBundleTable::GetLoadDependencies(const std::string& assetBundleName,
                                           std::vector<std::string>& list) {
    if (!mBundleIndex) {
        engine::Debug::LogError("ResourcesManager.GetLoadDependencies: mBundleIndex is null");
        return;
    }
    std::vector<std::string> deps = mBundleIndex->GetAllDependencies(assetBundleName);
    if (deps.empty()) return;
    for (auto& d : deps) {
        if (list.size() > MaxLoadListLength) return;
        GetLoadDependencies(d, list);
    }
    list.insert(list.end(), deps.begin(), deps.end());
}

void AssetBundleTable::GetUnloadDependencies(const std::string& assetBundleName,
                                             std::vector<std::string>& list) {
    if (!mBundleIndex) {
        engine::Debug::LogError("ResourcesManager.GetUnloadDependencies: mBundleIndex is null");
        return;
    }
    std::vector<std::string> deps = mBundleIndex->GetAllDependencies(assetBundleName);
    if (deps.empty()) return;
    list.insert(list.end(), deps.begin(), deps.end());
    for (auto& d : deps) {
        if (list.size() > MaxLoadListLength) return;
        GetUnloadDependencies(d, list);
    }
}

bool AssetBundleTable::BuildLoadList(const std::string& target, bool isLoadManifest,
                                     std::vector<std::string>& list) {
    if (!SafeBundleName(target)) {
        engine::Debug::LogErrorFormat(
            "ResourcesManager.LoadAssetBundleList: the bundle name \"{0}\" leaves the bundle "
            "folder; refused",
            target);
        return false;
    }
    if (!isLoadManifest) GetLoadDependencies(target, list);
    if (list.size() > MaxLoadListLength) {
        engine::Debug::LogErrorFormat(
            "ResourcesManager.LoadAssetBundleList: the dependencies of {0} list more than {1} "
            "bundles; not loaded",
            target, MaxLoadListLength);
        return false;
    }
    for (auto& name : list)
        if (!SafeBundleName(name)) {
            engine::Debug::LogErrorFormat(
                "ResourcesManager.LoadAssetBundleList: the manifest names the bundle \"{0}\", "
                "which leaves the bundle folder; {1} is not loaded",
                name, target);
            return false;
        }
    list.push_back(target);
    return true;
}

void AssetBundleTable::LoadAssetBundle(const std::string& assetBundleName,
                                       const std::string& assetName,
                                       std::function<void(engine::Object*)> loadFinishCallBack) {
    const bool stop = static_cast<bool>(loadFinishCallBack);
    ScriptThread::Start(LoadListRoutine(
        m_Life.Ref(), NormalizeBundleName(assetBundleName), assetName,
        [cb = std::move(loadFinishCallBack)](engine::Object* o, bool) { Notify(cb, o); }, stop,
        false, Site()));
}

void AssetBundleTable::LoadAssetBundleCounted(
    const std::string& assetBundleName, const std::string& assetName,
    std::function<void(engine::Object*, bool countedTarget)> done) {
    ScriptThread::Start(LoadListRoutine(m_Life.Ref(), NormalizeBundleName(assetBundleName),
                                        assetName, std::move(done), true, false, Site()));
}

engine::Routine AssetBundleTable::LoadAssetBundleList(
    std::string targetAssetBundleName, std::string assetName,
    std::function<void(engine::Object*)> loadFinishCallBack, bool isLoadManifest) {
    const bool stop = static_cast<bool>(loadFinishCallBack);
    return LoadListRoutine(
        m_Life.Ref(), std::move(targetAssetBundleName), std::move(assetName),
        [cb = std::move(loadFinishCallBack)](engine::Object* o, bool) { Notify(cb, o); }, stop,
        isLoadManifest, Site());
}

engine::Routine AssetBundleTable::LoadListRoutine(PartRef<AssetBundleTable> self,
                                                  std::string target, std::string assetName,
                                                  std::function<void(engine::Object*, bool)> done,
                                                  bool stopOnFailure, bool isLoadManifest,
                                                  std::string site) {
    std::vector<std::string> list;
    if (!self || !self->BuildLoadList(target, isLoadManifest, list)) {
        done(nullptr, false);
        co_return;
    }
    const auto failed = [&](const std::string& path, const std::string& error) {
        engine::Debug::LogErrorFormat(
            "ResourcesManager.LoadAssetBundleList:assetBundle name {0}, asset name{1}, filePath "
            "{2}加载失败，错误信息 {3}",
            target, assetName, path, error);
    };
    for (const std::string& name : list) {
        if (auto it = self->mDictLoadedAssetBundle.find(name);
            it != self->mDictLoadedAssetBundle.end()) {
            std::shared_ptr<LoadedAssetBundle> entry = it->second;
            // Polled frame by frame: another load of this bundle is under way.
            while (entry->State == AssetBundleState::Loading && !entry->removed)
                co_await engine::NextFrame();
            if (!self) co_return;
            if (entry->removed) {
                // The load this one waited for failed: this one fails with it.
                failed(ResourcePaths::GetFileFinalPathForWeb(name),
                       "the load of " + name + " that this request waited for failed");
                if (stopOnFailure) {
                    done(nullptr, false);
                    co_return;
                }
                continue;
            }
            ++entry->referencedCount;
            ++entry->loadSites[site];
            continue;
        }
        auto entry = std::make_shared<LoadedAssetBundle>(name);
        entry->loadSites[site] = 1;
        self->mDictLoadedAssetBundle[name] = entry;
        std::string path = ResourcePaths::GetFileFinalPathForWeb(name);
        if (engine::Platform::Instance().platform == engine::RuntimePlatform::IPhonePlayer)
            path = EscapeUri(path);
        auto request = engine::WebRequest::Get(path);
        while (!request->IsDone()) co_await engine::NextFrame();
        if (!self) co_return;
        // A synchronous load may have completed the entry meanwhile.
        if (entry->State == AssetBundleState::Loaded) continue;
        std::string error = request->Error();
        std::unique_ptr<AssetBundle> bundle;
        if (!entry->removed && error.empty()) {
            try {
                bundle = AssetBundle::LoadFromMemory(request->Bytes(), name);
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        request->Dispose();
        if (entry->removed) error = "the bundle was released while it was loading";
        if (bundle) {
            entry->assetBundle = std::move(bundle);
            entry->State = AssetBundleState::Loaded;
            if (IsFixShader) FixShader(*entry);
            continue;
        }
        entry->removed = true;
        if (auto it = self->mDictLoadedAssetBundle.find(name);
            it != self->mDictLoadedAssetBundle.end() && it->second == entry)
            self->mDictLoadedAssetBundle.erase(it);
        failed(path, error);
        if (stopOnFailure) {
            done(nullptr, false);
            co_return;
        }
    }
    LoadedAssetBundle* entry = self->FindLoaded(target);
    if (!entry || !entry->assetBundle || entry->assetBundle->isStreamedSceneAssetBundle()) {
        done(nullptr, entry != nullptr);
        co_return;
    }
    // The asset is read in a frame of its own, so a large bundle and its
    // assets do not land in one frame.
    co_await engine::NextFrame();
    if (!self) co_return;
    entry = self->FindLoaded(target);
    engine::Object* asset = nullptr;
    if (entry && entry->assetBundle) {
        if (assetName.empty()) {
            auto all = entry->assetBundle->LoadAllAssets();
            if (!all.empty()) asset = all.front();
        } else {
            asset = entry->assetBundle->LoadAsset(assetName);
        }
    }
    done(asset, true);
}

engine::Object* AssetBundleTable::LoadAssetBundleSync(const std::string& assetBundleName,
                                                      const std::string& assetName) {
    return LoadAssetBundleListSync(NormalizeBundleName(assetBundleName), assetName, false);
}

engine::Object* AssetBundleTable::LoadAssetBundleListSync(const std::string& target,
                                                          const std::string& assetName,
                                                          bool isLoadManifest) {
    return LoadListSync(target, assetName, isLoadManifest, nullptr);
}

engine::Object* AssetBundleTable::LoadListSync(const std::string& target,
                                               const std::string& assetName, bool isLoadManifest,
                                               bool* countedTarget) {
    if (countedTarget) *countedTarget = false;
    std::vector<std::string> list;
    if (!BuildLoadList(target, isLoadManifest, list)) return nullptr;
    const std::string site = Site();
    for (const std::string& name : list) {
        std::shared_ptr<LoadedAssetBundle> entry;
        if (auto it = mDictLoadedAssetBundle.find(name); it != mDictLoadedAssetBundle.end()) {
            entry = it->second;
            ++entry->referencedCount;
            ++entry->loadSites[site];
            // Counted without waiting; a bundle still coming through an
            // asynchronous load is read from its file here, and that load
            // then finds it done.
            if (entry->State == AssetBundleState::Loaded) continue;
        } else {
            entry = std::make_shared<LoadedAssetBundle>(name);
            entry->loadSites[site] = 1;
            mDictLoadedAssetBundle[name] = entry;
        }
        const std::string path = ResourcePaths::GetABFileFinalPath(name);
        std::unique_ptr<AssetBundle> bundle;
        std::string error;
        try {
            if (path.find("://") != std::string::npos) {
                // Inside an archived package: a blocking request stands for the file read.
                auto request = engine::WebRequest::Get(path);
                request->Wait();
                if (!request->Error().empty()) throw AssetBundleError(request->Error());
                bundle = AssetBundle::LoadFromMemory(request->Bytes(), name);
            } else {
                bundle = AssetBundle::LoadFromFile(path, name);
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!bundle) {
            if (entry->referencedCount <= 1) {
                entry->removed = true;
                mDictLoadedAssetBundle.erase(name);
            } else {
                --entry->referencedCount;
            }
            engine::Debug::LogErrorFormat(
                "ResourcesManager.LoadAssetBundleList:assetBundle name {0}, asset name{1}, "
                "filePath "
                "{2}加载失败，错误信息 {3}",
                target, assetName, path, error);
            return nullptr;
        }
        entry->assetBundle = std::move(bundle);
        entry->State = AssetBundleState::Loaded;
        if (IsFixShader) FixShader(*entry);
    }
    LoadedAssetBundle* entry = FindLoaded(target);
    if (countedTarget) *countedTarget = entry != nullptr;
    if (!entry || !entry->assetBundle || entry->assetBundle->isStreamedSceneAssetBundle())
        return nullptr;
    if (assetName.empty()) {
        auto all = entry->assetBundle->LoadAllAssets();
        return all.empty() ? nullptr : all.front();
    }
    return entry->assetBundle->LoadAsset(assetName);
}

// ---- unloading ----

void AssetBundleTable::Release(LoadedAssetBundle& entry) {
    entry.removed = true;
    if (!entry.assetBundle) return;
    entry.assetBundle->Unload(true);
    entry.assetBundle->Life()->epitaph = "bundle '" + entry.abName + "' was unloaded";
    entry.assetBundle.reset();
}

void AssetBundleTable::UnloadAssetBundle(const std::string& assetBundleName) {
    if (!mDictLoadedAssetBundle.count(assetBundleName)) return;
    UnloadAssetBundleImp(assetBundleName);
    std::vector<std::string> list;
    GetUnloadDependencies(assetBundleName, list);
    for (auto& name : list) UnloadAssetBundleImp(name);
}

void AssetBundleTable::UnloadAssetBundleImp(const std::string& assetBundleName) {
    auto it = mDictLoadedAssetBundle.find(assetBundleName);
    if (it == mDictLoadedAssetBundle.end()) return;
    std::shared_ptr<LoadedAssetBundle> entry = it->second;
    const bool wasOne = entry->referencedCount == 1;
    --entry->referencedCount;
    if (wasOne && IsReleaseAssetBundleImmediately) {
        mDictLoadedAssetBundle.erase(it);
        Release(*entry);
    }
}

void AssetBundleTable::ForceUnloadAssetBundle() {
    std::vector<std::string> names;
    for (auto& [name, entry] : mDictLoadedAssetBundle) names.push_back(name);
    for (auto& name : names) {
        auto it = mDictLoadedAssetBundle.find(name);
        if (it == mDictLoadedAssetBundle.end() || it->second->referencedCount != 0) continue;
        std::shared_ptr<LoadedAssetBundle> entry = it->second;
        mDictLoadedAssetBundle.erase(it);
        Release(*entry);
    }
}

// ---- shaders ----

void AssetBundleTable::FixShader(LoadedAssetBundle& entry) {
    if (!entry.assetBundle) return;
    const std::string& name = entry.abName;
    if (name.find(".mat") != std::string::npos) {
        for (engine::Object* obj : entry.assetBundle->LoadAllAssets()) FixShader(obj);
    } else if (name.find(".shader") != std::string::npos) {
        for (engine::Object* obj : entry.assetBundle->LoadAllAssets()) {
            auto* shader = dynamic_cast<engine::Shader*>(obj);
            if (!shader) continue;
            auto& slot = m_DictShader[shader->GetName()];
            if (!slot) slot = shader;  // the first of a name stays (a gone one is replaced)
        }
    }
}

void AssetBundleTable::FixShader(engine::Object* obj) {
    auto* material = dynamic_cast<engine::Material*>(obj);
    if (!material) return;
    const std::string& name = material->shader ? material->shader->GetName() : material->shaderName;
    engine::Shader* found = FindBuiltinShader ? FindBuiltinShader(name) : nullptr;
    if (!found) {
        auto it = m_DictShader.find(name);
        if (it == m_DictShader.end() || !it->second) return;
        found = it->second.Get();
    }
    material->shader = found;
    material->shaderName = name;
}

void AssetBundleTable::PrintReferencedCountInfo() {
    engine::Debug::Log("输出引用信息:");
    for (auto& [name, entry] : mDictLoadedAssetBundle)
        engine::Debug::LogFormat("资源名:{0} 引用数:{1}", entry->abName, entry->referencedCount);
}

std::string AssetBundleTable::Report() const {
    std::string out =
        engine::Format("Asset bundles still loaded: {0}\n", mDictLoadedAssetBundle.size());
    for (auto& [name, entry] : mDictLoadedAssetBundle) {
        std::string sites;
        for (auto& [site, n] : entry->loadSites)
            sites += (sites.empty() ? "" : ", ") + engine::Format("{0} ({1})", site, n);
        out += engine::Format("  {0}  count {1}{2}  loaded by: {3}\n", name, entry->referencedCount,
                              entry->State == AssetBundleState::Loading ? " (loading)" : "",
                              sites.empty() ? "?" : sites);
    }
    return out;
}

}  // namespace Custom
