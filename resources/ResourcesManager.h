#pragma once
// The resource manager: asset bundles with their dependency manifest and
// reference counts, the code archive and the file list, and the facade that
// hands out templates and instances from bundles or from the built-in store,
// with a pool of parked instances for built-in resources.
//
// Bundles are found in the cache ("AssetBundles/<platform>/" below
// FileUtil::CacheDir) when an update delivered them, else in the package.
// Loading a bundle loads its dependencies first and counts one reference on
// every bundle of the load list, once per place in it (A -> B -> C gives C, B,
// C, A); unloading releases the mirror list, and a bundle whose count reaches
// 0 is unloaded with every asset taken from it (or kept at 0 until
// ForceUnloadAssetBundle when IsReleaseAssetBundleImmediately is off).
// Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Asset.h"
#include "engine/Node.h"
#include "engine/Platform.h"
#include "engine/Routine.h"
#include "resources/AssetBundle.h"
#include "shell/Singleton.h"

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

// One entry of the built-in store pool.
struct ResourceUnit {
    engine::Ref<engine::Object> asset;                   // the loaded resource, none when missing
    std::shared_ptr<engine::Object> owned;               // keeps a text asset or texture alive
    std::deque<engine::Ref<engine::Node>> instanceList;  // parked, oldest first
    // The template's root: what a handed-out node is reset to.
    engine::Vector3 position;
    engine::Quaternion rotation = engine::Quaternion::identity();
    engine::Vector3 scale = engine::Vector3::one();
    std::string name;
};

class ResourcesManager : public SingletonComponent<ResourcesManager> {
public:
    // ---- asset bundles ----

    static inline std::string mManifestAssetName = AssetBundle::kManifestAssetName;
    static inline const std::string mAssetBundleSuffix = ".bundle";
    static inline std::optional<std::string> m_AssetBundlesResDirInPackagedAssetsPath;
    static inline bool IsFixShader = false;
    static inline std::map<std::string, engine::Ref<engine::Shader>> m_DictShader;
    static inline bool IsReleaseAssetBundleImmediately = true;

    engine::Ref<AssetBundleManifest> mBundleIndex;
    std::map<std::string, std::shared_ptr<LoadedAssetBundle>> mDictLoadedAssetBundle;

    // The platform folder of the bundles: "Android", "IOS", "Windows", "OSX",
    // "WebPlayer", "Linux" for the desktop host on Linux, none for the others.
    static std::optional<std::string> GetPlatformFolderForAssetBundles(
        engine::RuntimePlatform platform);
    static std::optional<std::string> GetPlatformDir();
    static std::string WorkDirInProject();
    static std::string AssetBundlesResDirInPackagedAssetsPath();
    static std::string AssetBundlesResDirInPackagedAssetsPathForWeb();
    static std::string AssetBundlesResDirInCacheDir();
    static std::string ManifestAssetBundleName();
    static std::string ManifestAssetBundlePath();
    static std::string GetABFileFinalPath(const std::string& fileName);
    static std::string GetFileFinalPathForWeb(const std::string& fileName);
    static std::string GetFileFinalPath(const std::string& fileName);
    static bool IsUseAssetBundle();
    static bool IsLuaUseZip();
    // Forgets the computed package bundle folder (hosts and tests that move it).
    static void ResetCachedPaths();

    void Init() override;
    // The file list, then the manifest and the code archive as the system flags
    // say; `initFinishCB` is called once (with the code archive's result when
    // it is read).
    void Init(std::function<void(bool)> initFinishCB);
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

    // Looks up an engine built-in shader by name for the shader fix-up; set by
    // a renderer. Unset: there are none.
    static inline std::function<engine::Shader*(const std::string& name)> FindBuiltinShader;
    // Names the code that asks for a load ("Lua/Game/Shop.lua:42"); set by the
    // script host. Unset or empty: "native code".
    static inline std::function<std::string()> CallSite;
    // Longest load list one load may build (shared dependencies are listed once
    // per path to them, which grows fast in deep diamonds).
    static inline size_t MaxLoadListLength = 100000;

    // ---- code archive and file list ----

    static inline const std::string LuaZipFileName = "code.bytes";
    std::unordered_map<std::string, std::string> m_DictLuaScriptData;
    bool m_IsInitLuaZipData = false;
    static inline std::string FileListConfigFileName = "Config/FileListInfo.xml";
    static inline std::map<std::string, std::string> m_DictFileInfo;
    static std::string LuaZipFileFullPath();
    static std::string LuaDirForBuild();
    // The source folder of the bundles: the app data path + "/Resources/ForAssetBundles/".
    static std::string DirForAssetBundlesBuildFrom();

    void LoadLuaZipFile(const std::string& luaCodeZipFileName,
                        std::function<void(bool)> loadFinish);
    engine::Routine LoadLuaZipFileImp(std::string luaCodeZipFileName,
                                      std::function<void(std::optional<std::string>)> loadFinish);
    // Adds the archive's entries; throws ArchiveError for a damaged archive.
    void ParseZip(const std::string& zipFileData);
    std::optional<std::string> GetLuaScriptDataFromZip(const std::string& fileName) const;
    // The entry's bytes without copying them, or null (look-ups of the loader).
    const std::string* FindLuaScriptData(const std::string& fileName) const;
    static std::string EncryptLuaCode(const std::string& data);
    static std::string DecryptLuaCode(const std::string& data);
    // Seals the file in place when IsEncryptLuaCode is set.
    static void EncryptLuaCodeFile(const std::string& filePath);
    void GetLuaZipFileMD5(const std::string& luaCodeZipFileName,
                          std::function<void(std::string)> getFinish);
    void GetMainLuaZipFileMD5(std::function<void(std::string)> getFinish);

    // The code archive of every file below `luaDir` (entries "Lua/<path>", ".meta"
    // and hidden files left out), reproducibly; sealing is the caller's.
    static std::string PackLuaZip(const std::string& luaDir);

    static void LoadFileList();
    // Pairs the root's elements of a file list (0 and 1, 2 and 3, ...) into
    // `out`, logging duplicates and an unpaired last element; false (logged)
    // when the text is not XML.
    static bool ParseFileList(std::string_view xmlText, std::map<std::string, std::string>& out);
    static std::vector<std::string> GenerateFileList(const std::string& rootDir);
    static std::string GetFileListXMLString(const std::vector<std::string>& fileList,
                                            const std::string& removePath);
    // Writes the file list into the package; returns the number of files listed.
    // Throws IOError when it cannot be written (the reason is logged).
    static size_t SaveFileList();
    static std::string GetFilePathByFileName(const std::string& fileName);

    // ---- the facade ----

    std::map<std::string, ResourceUnit> mDictResources;
    engine::Ref<engine::Node> mResourcesRoot;
    static inline const std::string DirNameForAssetBundlesBuildFrom = "ForAssetBundles";
    std::map<int32_t, std::string> m_DictInstanceIDABName;

    engine::Node* ResourcesRoot();

    engine::Object* GetTemplateSync(const std::string& abName, const std::string& assetName);
    void GetTemplate(const std::string& abName, const std::string& assetName,
                     std::function<void(engine::Object*)> onLoad);
    engine::Node* GetInstanceSync(const std::string& abName, const std::string& assetName,
                                  std::function<void(engine::Node*)> onLoad = nullptr);
    void GetInstance(const std::string& abName, const std::string& assetName,
                     std::function<void(engine::Node*)> onLoad);
    void ReleaseTemplate(const std::string& abName);
    void ReleaseInstance(engine::Node* go);
    engine::Object* GetUITemplateSync(const std::string& abName, const std::string& assetName);
    void GetUITemplate(const std::string& abName, const std::string& assetName,
                       std::function<void(engine::Object*)> onLoad);
    engine::Node* GetUIInstanceSync(const std::string& abName, const std::string& assetName);
    void GetUIInstance(const std::string& abName, const std::string& assetName,
                       std::function<void(engine::Node*)> onLoad);
    void ReleaseUITemplate(const std::string& abName) { ReleaseTemplate(abName); }
    void ReleaseUIInstance(engine::Node* go) { ReleaseInstance(go); }
    // Drops the bundle reference of an instance the facade made (if it did) and
    // destroys it, never parking it (the node pool's way of destroying).
    void DestroyInstance(engine::Node* go);
    // Instances the facade made that were destroyed without ReleaseInstance
    // (their scene unloaded, their parent destroyed, Destroy from a script)
    // lose their record and give their bundle reference back. Runs in every
    // frame's Update; returns how many were released.
    size_t ReleaseDestroyedInstances();
    void Update() override { ReleaseDestroyedInstances(); }

    // A file of the built-in store changed (`name` without extension, as
    // PreLoadResources takes it): a texture kept for it takes the new pixels
    // in place; a template or text kept for it is read again on its next use
    // (its parked instances go). True when the store held something for it.
    bool ReloadStoreResource(const std::string& name);

    void PreLoadResources(const std::string& name);
    void AsyncPreLoadResources(const std::string& name);
    engine::Object* GetResourceTemplate(const std::string& name);
    engine::Node* GetResourceInstance(const std::string& name);
    engine::Node* GetNodeInstance(const std::string& name);
    void ResetResourcesNode(engine::Node* instance);
    void DestroyResourceInstance(engine::Node* instance);
    void DestroyResourceInstance(const std::string& name, engine::Node* instance);
    void DestroyResourceInstance(const std::string& name, engine::Node* instance,
                                 float delaySeconds);

    // What ResetResourcesNode does to a component (animators play again,
    // particles restart, sounds that play when created start); layers that
    // own such components add theirs.
    using NodeResetter = std::function<void(engine::Component&)>;
    static void AddNodeResetter(NodeResetter resetter);

    // Every bundle still loaded with its count and who loaded it, and the
    // instances made by the facade that were never released.
    std::string ResourcesReport() const;

    // The asset a template field names ({"bundle": b, "asset": a}); throws with
    // a message naming the bundle when it is not loaded or lacks the asset.
    engine::Object* ResolveTemplateAsset(const std::string& bundle, const std::string& asset);

    static void Reflect(engine::TypeBuilder<ResourcesManager>& t);

private:
    static engine::Routine LoadListRoutine(engine::Ref<ResourcesManager> self, std::string target,
                                           std::string assetName,
                                           std::function<void(engine::Object*, bool)> done,
                                           bool stopOnFailure, bool isLoadManifest,
                                           std::string site);
    // Loads that also say whether the target's count was taken (the facade gives
    // it back when no instance can be made).
    void LoadAssetBundleCounted(const std::string& assetBundleName, const std::string& assetName,
                                std::function<void(engine::Object*, bool countedTarget)> done);
    engine::Object* LoadListSync(const std::string& target, const std::string& assetName,
                                 bool isLoadManifest, bool* countedTarget);
    engine::Object* TemplateSyncCounted(const std::string& abName, const std::string& assetName,
                                        bool& counted);
    static engine::Routine LoadLuaZipRoutine(std::string path,
                                             std::function<void(std::optional<std::string>)> done);
    static engine::Routine DelayedPark(engine::Ref<ResourcesManager> self, std::string name,
                                       engine::Ref<engine::Node> instance, float delaySeconds);
    static engine::Routine AsyncPreLoad(engine::Ref<ResourcesManager> self, std::string name);
    static std::string Site();
    bool BuildLoadList(const std::string& target, bool isLoadManifest,
                       std::vector<std::string>& list);
    void Release(LoadedAssetBundle& entry);
    engine::Node* MakeInstance(engine::Object* tmpl, const std::string& abName,
                               const std::string& assetName);
    std::shared_ptr<engine::Template> UIStoreTemplate(const std::string& abName) const;
    AssetBundle* LooseBundle(const std::string& bundleName);

    // The instances of m_DictInstanceIDABName, to tell destroyed ones in the report.
    std::map<int32_t, engine::Ref<engine::Node>> m_InstanceRefs;
    std::map<std::string, std::unique_ptr<AssetBundle>> m_LooseBundles;
};

// Registers the resource layer's types (templates name TemplateInfo).
void RegisterResourcesTypes();
// Lets templates name assets of bundles ({"bundle": ..., "asset": ...}): the
// manager resolves them. The manager's start and the boot stages install it.
void InstallTemplateAssetResolver();

}  // namespace Custom
