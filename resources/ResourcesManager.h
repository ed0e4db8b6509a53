#pragma once
// The resource manager: the one facade scripts and the other folders call for
// bundles, the code archive, the file list, templates and instances. It holds
// the parts that do the work and delegates to them:
//   - AssetBundleTable: loaded bundles with their reference counts, the
//     dependency manifest, synchronous and asynchronous loads, unloading;
//   - CodeArchive: the Lua scripts of "code.bytes" in memory;
//   - FileList: "Config/FileListInfo.xml", bare file names to paths;
//   - InstanceRecords: the bundle each instance made here holds, given back
//     on ReleaseInstance or when the instance is destroyed;
//   - StorePool: the built-in store's resources and parked instances;
//   - ResourcePaths: where bundles and the archive are (cache, then package).
// It keeps the facade's own work: templates and instances from bundles or
// from the built-in store (windows trying its "UI/" folder first), and the
// asset fields of templates. The parts' state stays reachable under the
// manager's names (mDictLoadedAssetBundle, m_DictLuaScriptData, ...).
// Main thread only.
#include <cstdint>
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
#include "resources/AssetBundleTable.h"
#include "resources/CodeArchive.h"
#include "resources/FileList.h"
#include "resources/InstanceRecords.h"
#include "resources/ResourcePaths.h"
#include "resources/StorePool.h"
#include "shell/Singleton.h"

namespace Custom {

class ResourcesManager : public SingletonComponent<ResourcesManager> {
    // The parts; declared first, so that the names below refer to built ones.
    AssetBundleTable m_Bundles{this};
    CodeArchive m_Code{this};
    InstanceRecords m_Instances;
    StorePool m_Store{this};

public:
    // ---- asset bundles ----

    static inline std::string& mManifestAssetName = AssetBundleTable::mManifestAssetName;
    static inline const std::string& mAssetBundleSuffix = ResourcePaths::mAssetBundleSuffix;
    static inline std::optional<std::string>& m_AssetBundlesResDirInPackagedAssetsPath =
        ResourcePaths::m_AssetBundlesResDirInPackagedAssetsPath;
    static inline bool& IsFixShader = AssetBundleTable::IsFixShader;
    static inline std::map<std::string, engine::Ref<engine::Shader>>& m_DictShader =
        AssetBundleTable::m_DictShader;
    static inline bool& IsReleaseAssetBundleImmediately =
        AssetBundleTable::IsReleaseAssetBundleImmediately;

    engine::Ref<AssetBundleManifest>& mBundleIndex = m_Bundles.mBundleIndex;
    std::map<std::string, std::shared_ptr<LoadedAssetBundle>>& mDictLoadedAssetBundle =
        m_Bundles.mDictLoadedAssetBundle;

    static std::optional<std::string> GetPlatformFolderForAssetBundles(
        engine::RuntimePlatform platform) {
        return ResourcePaths::GetPlatformFolderForAssetBundles(platform);
    }
    static std::optional<std::string> GetPlatformDir() { return ResourcePaths::GetPlatformDir(); }
    static std::string WorkDirInProject() { return ResourcePaths::WorkDirInProject(); }
    static std::string AssetBundlesResDirInPackagedAssetsPath() {
        return ResourcePaths::AssetBundlesResDirInPackagedAssetsPath();
    }
    static std::string AssetBundlesResDirInPackagedAssetsPathForWeb() {
        return ResourcePaths::AssetBundlesResDirInPackagedAssetsPathForWeb();
    }
    static std::string AssetBundlesResDirInCacheDir() {
        return ResourcePaths::AssetBundlesResDirInCacheDir();
    }
    static std::string ManifestAssetBundleName() {
        return ResourcePaths::ManifestAssetBundleName();
    }
    static std::string ManifestAssetBundlePath() {
        return ResourcePaths::ManifestAssetBundlePath();
    }
    static std::string GetABFileFinalPath(const std::string& fileName) {
        return ResourcePaths::GetABFileFinalPath(fileName);
    }
    static std::string GetFileFinalPathForWeb(const std::string& fileName) {
        return ResourcePaths::GetFileFinalPathForWeb(fileName);
    }
    static std::string GetFileFinalPath(const std::string& fileName) {
        return ResourcePaths::GetFileFinalPath(fileName);
    }
    static bool IsUseAssetBundle();
    static bool IsLuaUseZip();
    // Forgets the computed package bundle folder (hosts and tests that move it).
    static void ResetCachedPaths() { ResourcePaths::ResetCachedPaths(); }

    void Init() override;
    // The file list, then the manifest and the code archive as the system flags
    // say; `initFinishCB` is called once (with the code archive's result when
    // it is read).
    void Init(std::function<void(bool)> initFinishCB);
    void LoadBundleIndex(std::function<void(bool)> initFinishCB) {
        m_Bundles.LoadBundleIndex(std::move(initFinishCB));
    }

    void LoadAssetBundle(const std::string& assetBundleName, const std::string& assetName,
                         std::function<void(engine::Object*)> loadFinishCallBack) {
        m_Bundles.LoadAssetBundle(assetBundleName, assetName, std::move(loadFinishCallBack));
    }
    engine::Object* LoadAssetBundleSync(const std::string& assetBundleName,
                                        const std::string& assetName) {
        return m_Bundles.LoadAssetBundleSync(assetBundleName, assetName);
    }
    engine::Routine LoadAssetBundleList(std::string targetAssetBundleName, std::string assetName,
                                        std::function<void(engine::Object*)> loadFinishCallBack,
                                        bool isLoadManifest = false) {
        return m_Bundles.LoadAssetBundleList(std::move(targetAssetBundleName), std::move(assetName),
                                             std::move(loadFinishCallBack), isLoadManifest);
    }
    engine::Object* LoadAssetBundleListSync(const std::string& targetAssetBundleName,
                                            const std::string& assetName,
                                            bool isLoadManifest = false) {
        return m_Bundles.LoadAssetBundleListSync(targetAssetBundleName, assetName, isLoadManifest);
    }
    void GetLoadDependencies(const std::string& assetBundleName, std::vector<std::string>& list) {
        m_Bundles.GetLoadDependencies(assetBundleName, list);
    }
    void GetUnloadDependencies(const std::string& assetBundleName, std::vector<std::string>& list) {
        m_Bundles.GetUnloadDependencies(assetBundleName, list);
    }
    void UnloadAssetBundle(const std::string& assetBundleName) {
        m_Bundles.UnloadAssetBundle(assetBundleName);
    }
    void UnloadAssetBundleImp(const std::string& assetBundleName) {
        m_Bundles.UnloadAssetBundleImp(assetBundleName);
    }
    void ForceUnloadAssetBundle() { m_Bundles.ForceUnloadAssetBundle(); }
    static void FixShader(LoadedAssetBundle& bundle) { AssetBundleTable::FixShader(bundle); }
    static void FixShader(engine::Object* obj) { AssetBundleTable::FixShader(obj); }
    void PrintReferencedCountInfo() { m_Bundles.PrintReferencedCountInfo(); }

    // The bundle file at `path` changed on disk: the loaded bundle read from
    // it (if one is) gives its loaded textures the new pixels in place. The
    // number of textures changed; a file that does not load is logged.
    int RefreshBundleTextures(const std::string& path) {
        return m_Bundles.RefreshBundleTextures(path);
    }

    // "ui/main.bundle" for "UI/Main": lower case, ".bundle" appended.
    static std::string NormalizeBundleName(const std::string& name) {
        return AssetBundleTable::NormalizeBundleName(name);
    }
    // The table entry, or null.
    LoadedAssetBundle* FindLoaded(const std::string& assetBundleName) const {
        return m_Bundles.FindLoaded(assetBundleName);
    }

    // Looks up an engine built-in shader by name for the shader fix-up; set by
    // a renderer. Unset: there are none.
    static inline std::function<engine::Shader*(const std::string& name)>& FindBuiltinShader =
        AssetBundleTable::FindBuiltinShader;
    // Names the code that asks for a load ("Lua/Game/Shop.lua:42"); set by the
    // script host. Unset or empty: "native code".
    static inline std::function<std::string()>& CallSite = AssetBundleTable::CallSite;
    // Longest load list one load may build (shared dependencies are listed once
    // per path to them, which grows fast in deep diamonds).
    static inline size_t& MaxLoadListLength = AssetBundleTable::MaxLoadListLength;

    // ---- code archive and file list ----

    static inline const std::string& LuaZipFileName = CodeArchive::LuaZipFileName;
    std::unordered_map<std::string, std::string>& m_DictLuaScriptData = m_Code.m_DictLuaScriptData;
    bool& m_IsInitLuaZipData = m_Code.m_IsInitLuaZipData;
    static inline std::string& FileListConfigFileName = FileList::FileListConfigFileName;
    static inline std::map<std::string, std::string>& m_DictFileInfo = FileList::m_DictFileInfo;
    static std::string LuaZipFileFullPath() { return CodeArchive::LuaZipFileFullPath(); }
    static std::string LuaDirForBuild() { return CodeArchive::LuaDirForBuild(); }
    // The source folder of the bundles: the app data path + "/Resources/ForAssetBundles/".
    static std::string DirForAssetBundlesBuildFrom() {
        return ResourcePaths::DirForAssetBundlesBuildFrom();
    }

    // Reads the archive on this component's routines.
    void LoadLuaZipFile(const std::string& luaCodeZipFileName,
                        std::function<void(bool)> loadFinish) {
        StartCoroutine(m_Code.LoadLuaZipFile(luaCodeZipFileName, std::move(loadFinish)));
    }
    engine::Routine LoadLuaZipFileImp(const std::string& luaCodeZipFileName,
                                      std::function<void(std::optional<std::string>)> loadFinish) {
        return CodeArchive::LoadLuaZipFileImp(luaCodeZipFileName, std::move(loadFinish));
    }
    // Adds the archive's entries; throws ArchiveError for a damaged archive.
    void ParseZip(const std::string& zipFileData) { m_Code.ParseZip(zipFileData); }
    std::optional<std::string> GetLuaScriptDataFromZip(const std::string& fileName) const {
        return m_Code.GetLuaScriptDataFromZip(fileName);
    }
    // The entry's bytes without copying them, or null (look-ups of the loader).
    const std::string* FindLuaScriptData(const std::string& fileName) const {
        return m_Code.FindLuaScriptData(fileName);
    }
    static std::string EncryptLuaCode(const std::string& data) {
        return CodeArchive::EncryptLuaCode(data);
    }
    static std::string DecryptLuaCode(const std::string& data) {
        return CodeArchive::DecryptLuaCode(data);
    }
    // Seals the file in place when IsEncryptLuaCode is set.
    static void EncryptLuaCodeFile(const std::string& filePath) {
        CodeArchive::EncryptLuaCodeFile(filePath);
    }
    void GetLuaZipFileMD5(const std::string& luaCodeZipFileName,
                          std::function<void(std::string)> getFinish) {
        StartCoroutine(CodeArchive::GetLuaZipFileMD5(luaCodeZipFileName, std::move(getFinish)));
    }
    void GetMainLuaZipFileMD5(std::function<void(std::string)> getFinish) {
        GetLuaZipFileMD5(LuaZipFileName, std::move(getFinish));
    }

    // The code archive of every file below `luaDir` (entries "Lua/<path>", ".meta"
    // and hidden files left out), reproducibly; sealing is the caller's.
    static std::string PackLuaZip(const std::string& luaDir) {
        return CodeArchive::PackLuaZip(luaDir);
    }

    static void LoadFileList() { FileList::LoadFileList(); }
    // Pairs the root's elements of a file list (0 and 1, 2 and 3, ...) into
    // `out`, logging duplicates and an unpaired last element; false (logged)
    // when the text is not XML.
    static bool ParseFileList(std::string_view xmlText, std::map<std::string, std::string>& out) {
        return FileList::ParseFileList(xmlText, out);
    }
    static std::vector<std::string> GenerateFileList(const std::string& rootDir) {
        return FileList::GenerateFileList(rootDir);
    }
    static std::string GetFileListXMLString(const std::vector<std::string>& fileList,
                                            const std::string& removePath) {
        return FileList::GetFileListXMLString(fileList, removePath);
    }
    // Writes the file list into the package; returns the number of files listed.
    // Throws IOError when it cannot be written (the reason is logged).
    static size_t SaveFileList() { return FileList::SaveFileList(); }
    static std::string GetFilePathByFileName(const std::string& fileName) {
        return FileList::GetFilePathByFileName(fileName);
    }

    // ---- the facade ----

    std::map<std::string, ResourceUnit>& mDictResources = m_Store.mDictResources;
    engine::Ref<engine::Node>& mResourcesRoot = m_Store.mResourcesRoot;
    static inline const std::string& DirNameForAssetBundlesBuildFrom =
        ResourcePaths::DirNameForAssetBundlesBuildFrom;
    std::map<int32_t, std::string>& m_DictInstanceIDABName = m_Instances.m_DictInstanceIDABName;

    engine::Node* ResourcesRoot() { return m_Store.ResourcesRoot(); }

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
    bool ReloadStoreResource(const std::string& name) { return m_Store.ReloadStoreResource(name); }

    void PreLoadResources(const std::string& name) { m_Store.PreLoadResources(name); }
    void AsyncPreLoadResources(const std::string& name) { m_Store.AsyncPreLoadResources(name); }
    engine::Object* GetResourceTemplate(const std::string& name) {
        return m_Store.GetResourceTemplate(name);
    }
    engine::Node* GetResourceInstance(const std::string& name) {
        return m_Store.GetResourceInstance(name);
    }
    engine::Node* GetNodeInstance(const std::string& name) { return m_Store.GetNodeInstance(name); }
    void ResetResourcesNode(engine::Node* instance) { m_Store.ResetResourcesNode(instance); }
    void DestroyResourceInstance(engine::Node* instance) {
        m_Store.DestroyResourceInstance(instance);
    }
    void DestroyResourceInstance(const std::string& name, engine::Node* instance) {
        m_Store.DestroyResourceInstance(name, instance);
    }
    void DestroyResourceInstance(const std::string& name, engine::Node* instance,
                                 float delaySeconds) {
        m_Store.DestroyResourceInstance(name, instance, delaySeconds);
    }

    // What ResetResourcesNode does to a component (animators play again,
    // particles restart, sounds that play when created start); layers that
    // own such components add theirs.
    using NodeResetter = StorePool::NodeResetter;
    static void AddNodeResetter(NodeResetter resetter) {
        StorePool::AddNodeResetter(std::move(resetter));
    }

    // Every bundle still loaded with its count and who loaded it, and the
    // instances made by the facade that were never released.
    std::string ResourcesReport() const;

    // The asset a template field names ({"bundle": b, "asset": a}); throws with
    // a message naming the bundle when it is not loaded or lacks the asset.
    engine::Object* ResolveTemplateAsset(const std::string& bundle, const std::string& asset);

    static void Reflect(engine::TypeBuilder<ResourcesManager>& t);

private:
    engine::Object* TemplateSyncCounted(const std::string& abName, const std::string& assetName,
                                        bool& counted);
    std::shared_ptr<engine::Template> UIStoreTemplate(const std::string& abName) const;
    AssetBundle* LooseBundle(const std::string& bundleName);

    std::map<std::string, std::unique_ptr<AssetBundle>> m_LooseBundles;
};

// Registers the resource layer's types (templates name TemplateInfo).
void RegisterResourcesTypes();
// Lets templates name assets of bundles ({"bundle": ..., "asset": ...}): the
// manager resolves them. The manager's start and the boot stages install it.
void InstallTemplateAssetResolver();

}  // namespace Custom
