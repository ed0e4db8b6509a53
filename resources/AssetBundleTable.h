#pragma once
// The table of asset bundles: every bundle loaded or being loaded, by
// lower-case name, with its reference count; the dependency manifest and the
// load lists it gives; synchronous loads from the file and asynchronous ones
// as routines on the frame task scheduler; unloading and the shader fix-up.
//
// Loading a bundle loads its dependencies first and counts one reference on
// every bundle of the load list, once per place in it (A -> B -> C gives C, B,
// C, A); unloading releases the mirror list, and a bundle whose count reaches
// 0 is unloaded with every asset taken from it (or kept at 0 until
// ForceUnloadAssetBundle when IsReleaseAssetBundleImmediately is off).
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Routine.h"
#include "resources/AssetBundle.h"
#include "resources/PartRef.h"

namespace Custom {

enum class AssetBundleState : int32_t { Loading = 0, Loaded = 1 };

// A bundle in the table: loading or loaded, with its reference count.
class LoadedAssetBundle {
public:
    LoadedAssetBundle() = default;
    explicit LoadedAssetBundle(std::string name) : abName(std::move(name)) {}

    std::string abName;
    std::unique_ptr<AssetBundle> assetBundle;  // none until loaded
    int32_t referencedCount = 1;
    AssetBundleState State = AssetBundleState::Loading;

    // Where its loads came from: the script line ("Lua/Game/Shop.lua:42"), or
    // "native code", with the number of loads from there.
    std::map<std::string, int> loadSites;
    // Left the table (its load failed, or it was released while loading).
    bool removed = false;
};

class AssetBundleTable {
public:
    // `owner`: the engine object holding the table, whose destruction ends
    // its routines as its own does (none: it stands alone).
    explicit AssetBundleTable(const engine::Object* owner = nullptr) : m_Life(this, owner) {}

    static inline std::string mManifestAssetName = AssetBundle::kManifestAssetName;
    static inline bool IsFixShader = false;
    static inline std::map<std::string, engine::Ref<engine::Shader>> m_DictShader;
    static inline bool IsReleaseAssetBundleImmediately = true;
    // Looks up an engine built-in shader by name for the shader fix-up; set by
    // a renderer. Unset: there are none.
    static inline std::function<engine::Shader*(const std::string& name)> FindBuiltinShader;
    // Names the code that asks for a load ("Lua/Game/Shop.lua:42"); set by the
    // script host. Unset or empty: "native code".
    static inline std::function<std::string()> CallSite;
    // Longest load list one load may build (shared dependencies are listed once
    // per path to them, which grows fast in deep diamonds).
    static inline size_t MaxLoadListLength = 100000;

    engine::Ref<AssetBundleManifest> mBundleIndex;
    std::map<std::string, std::shared_ptr<LoadedAssetBundle>> mDictLoadedAssetBundle;

    // Loads the manifest once; `initFinishCB(true)` when it is there.
    void LoadBundleIndex(std::function<void(bool)> initFinishCB);

    void LoadAssetBundle(const std::string& assetBundleName, const std::string& assetName,
                         std::function<void(engine::Object*)> loadFinishCallBack);
    engine::Object* LoadAssetBundleSync(const std::string& assetBundleName,
                                        const std::string& assetName);
    engine::Routine LoadAssetBundleList(std::string targetAssetBundleName, std::string assetName,
                                        std::function<void(engine::Object*)> loadFinishCallBack,
                                        bool isLoadManifest = false);
    engine::Object* LoadAssetBundleListSync(const std::string& targetAssetBundleName,
                                            const std::string& assetName,
                                            bool isLoadManifest = false);
    // Loads that also say whether the target's count was taken (the facade gives
    // it back when no instance can be made).
    void LoadAssetBundleCounted(const std::string& assetBundleName, const std::string& assetName,
                                std::function<void(engine::Object*, bool countedTarget)> done);
    engine::Object* LoadListSync(const std::string& target, const std::string& assetName,
                                 bool isLoadManifest, bool* countedTarget);
    void GetLoadDependencies(const std::string& assetBundleName, std::vector<std::string>& list);
    void GetUnloadDependencies(const std::string& assetBundleName, std::vector<std::string>& list);
    void UnloadAssetBundle(const std::string& assetBundleName);
    void UnloadAssetBundleImp(const std::string& assetBundleName);
    void ForceUnloadAssetBundle();
    static void FixShader(LoadedAssetBundle& bundle);
    static void FixShader(engine::Object* obj);
    void PrintReferencedCountInfo();

    // The bundle file at `path` changed on disk: the loaded bundle read from
    // it (if one is) gives its loaded textures the new pixels in place. The
    // number of textures changed; a file that does not load is logged.
    int RefreshBundleTextures(const std::string& path);

    // "ui/main.bundle" for "UI/Main": lower case, ".bundle" appended.
    static std::string NormalizeBundleName(const std::string& name);
    // The table entry, or null.
    LoadedAssetBundle* FindLoaded(const std::string& assetBundleName) const;

    // Every bundle still in the table with its count and who loaded it.
    std::string Report() const;

private:
    static engine::Routine LoadListRoutine(PartRef<AssetBundleTable> self, std::string target,
                                           std::string assetName,
                                           std::function<void(engine::Object*, bool)> done,
                                           bool stopOnFailure, bool isLoadManifest,
                                           std::string site);
    static std::string Site();
    bool BuildLoadList(const std::string& target, bool isLoadManifest,
                       std::vector<std::string>& list);
    static void Release(LoadedAssetBundle& entry);

    PartLife<AssetBundleTable> m_Life;
};

}  // namespace Custom
