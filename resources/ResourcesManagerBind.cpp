// Lua exposure of the resource manager. Callbacks are Lua functions; the
// operations that append to a list passed by the caller return the list in
// Lua; the routines start on the frame task scheduler. Loads made from a
// script are recorded with the script line that asked (the resources report).
#include <string>
#include <vector>

#include "resources/ResourcesManager.h"
#include "script/BindSupport.h"
#include "script/LuaBinding.h"
#include "script/LuaState.h"
#include "shell/ScriptThread.h"

namespace brio::lua {

using Custom::AssetBundleState;
using Custom::LoadedAssetBundle;
using Custom::ResourcesManager;
using Custom::ResourceUnit;

namespace {

// "Lua/Game/Shop.lua:42": the innermost script line of the running binding call.
std::string ScriptCallSite() {
    lua_State* L = brio::lua::LuaState::CallingThread();
    if (!L) return {};
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sl", &ar)) break;
        if (ar.currentline > 0)
            return std::string(ar.short_src) + ":" + std::to_string(ar.currentline);
    }
    return {};
}

using ObjectCB = std::function<void(engine::Object*)>;
using NodeCB = std::function<void(engine::Node*)>;
using BoolCB = std::function<void(bool)>;
using TextCB = std::function<void(std::string)>;

}  // namespace

void BindResourcesManager() {
    using S = const std::string&;
    ResourcesManager::CallSite = ScriptCallSite;

    Binder<AssetBundleState> st;
    st.Name("AssetBundleState", "Custom")
        .Value("Loading", AssetBundleState::Loading)
        .Value("Loaded", AssetBundleState::Loaded);

    Binder<LoadedAssetBundle> lb;
    lb.Name("LoadedAssetBundle", "Custom")
        .Constructor<>()
        .Field("abName", &LoadedAssetBundle::abName)
        .Field("referencedCount", &LoadedAssetBundle::referencedCount)
        .Field("State", &LoadedAssetBundle::State)
        .Field("loadSites", &LoadedAssetBundle::loadSites)
        .Property("assetBundle", [](const LoadedAssetBundle& e) -> Custom::AssetBundle* {
            return e.assetBundle.get();
        });

    Binder<ResourceUnit> ru;
    ru.Name("ResourceUnit", "Custom")
        .Property("template", [](const ResourceUnit& u) { return u.asset.Get(); })
        .Property("instanceList", [](const ResourceUnit& u) {
            std::vector<engine::Node*> out;
            for (auto& n : u.instanceList)
                if (n) out.push_back(n.Get());
            return out;
        });

    using RM = ResourcesManager;
    Binder<RM> b;
    b.Name("ResourcesManager", "Custom").Base<engine::Component>();
    BindSingletonComponent(b);
    b
        // Bundles.
        .StaticField("mManifestAssetName", &RM::mManifestAssetName)
        .StaticField("mAssetBundleSuffix", &RM::mAssetBundleSuffix)
        .StaticField("IsFixShader", &RM::IsFixShader)
        .StaticField("IsReleaseAssetBundleImmediately", &RM::IsReleaseAssetBundleImmediately)
        .StaticProperty("m_DictShader",
                        [] {
                            std::map<std::string, engine::Shader*> out;
                            for (auto& [name, s] : RM::m_DictShader)
                                if (s) out[name] = s.Get();
                            return out;
                        })
        .Property("mBundleIndex", [](const RM& m) { return m.mBundleIndex.Get(); })
        .Property("mDictLoadedAssetBundle", [](const RM& m) { return m.mDictLoadedAssetBundle; })
        .Method("GetPlatformFolderForAssetBundles",
                [](engine::RuntimePlatform p) { return RM::GetPlatformFolderForAssetBundles(p); })
        .Method("GetPlatformDir", [] { return RM::GetPlatformDir(); })
        .StaticProperty("WorkDirInProject", [] { return RM::WorkDirInProject(); })
        .StaticProperty("AssetBundlesResDirInPackagedAssetsPath",
                        [] { return RM::AssetBundlesResDirInPackagedAssetsPath(); })
        .StaticProperty("AssetBundlesResDirInPackagedAssetsPathForWeb",
                        [] { return RM::AssetBundlesResDirInPackagedAssetsPathForWeb(); })
        .StaticProperty("AssetBundlesResDirInCacheDir",
                        [] { return RM::AssetBundlesResDirInCacheDir(); })
        .StaticProperty("ManifestAssetBundleName", [] { return RM::ManifestAssetBundleName(); })
        .StaticProperty("ManifestAssetBundlePath", [] { return RM::ManifestAssetBundlePath(); })
        .Method("GetABFileFinalPath", [](S f) { return RM::GetABFileFinalPath(f); })
        .Method("GetFileFinalPathForWeb", [](S f) { return RM::GetFileFinalPathForWeb(f); })
        .Method("GetFileFinalPath", [](S f) { return RM::GetFileFinalPath(f); })
        .StaticProperty("IsUseAssetBundle", [] { return RM::IsUseAssetBundle(); })
        .StaticProperty("IsLuaUseZip", [] { return RM::IsLuaUseZip(); })
        .MethodOf("Init", [](RM& m, BoolCB cb) { m.Init(std::move(cb)); })
        .MethodOf("LoadBundleIndex", [](RM& m, BoolCB cb) { m.LoadBundleIndex(std::move(cb)); })
        .MethodOf(
            "LoadAssetBundle",
            [](RM& m, S ab, S asset, ObjectCB cb) { m.LoadAssetBundle(ab, asset, std::move(cb)); })
        .MethodOf("LoadAssetBundleSync",
                  [](RM& m, S ab, S asset) { return m.LoadAssetBundleSync(ab, asset); })
        .MethodOf("LoadAssetBundleList",
                  [](RM& m, S ab, S asset, ObjectCB cb) {
                      Custom::ScriptThread::Start(m.LoadAssetBundleList(ab, asset, std::move(cb)));
                  })
        .MethodOf("LoadAssetBundleList",
                  [](RM& m, S ab, S asset, ObjectCB cb, bool isLoadManifest) {
                      Custom::ScriptThread::Start(
                          m.LoadAssetBundleList(ab, asset, std::move(cb), isLoadManifest));
                  })
        .MethodOf("LoadAssetBundleListSync",
                  [](RM& m, S ab, S asset) { return m.LoadAssetBundleListSync(ab, asset); })
        .MethodOf("LoadAssetBundleListSync",
                  [](RM& m, S ab, S asset, bool isLoadManifest) {
                      return m.LoadAssetBundleListSync(ab, asset, isLoadManifest);
                  })
        .MethodOf("GetLoadDependencies",
                  [](RM& m, S ab) {
                      std::vector<std::string> list;
                      m.GetLoadDependencies(ab, list);
                      return list;
                  })
        .MethodOf("GetUnloadDependencies",
                  [](RM& m, S ab) {
                      std::vector<std::string> list;
                      m.GetUnloadDependencies(ab, list);
                      return list;
                  })
        // The forms that append to a given list give that list back, filled.
        .MethodOf("GetLoadDependencies",
                  [](RM& m, S ab, std::vector<std::string> list) {
                      m.GetLoadDependencies(ab, list);
                      return list;
                  })
        .MethodOf("GetUnloadDependencies",
                  [](RM& m, S ab, std::vector<std::string> list) {
                      m.GetUnloadDependencies(ab, list);
                      return list;
                  })
        .Method("UnloadAssetBundle", &RM::UnloadAssetBundle)
        .Method("UnloadAssetBundleImp", &RM::UnloadAssetBundleImp)
        .Method("ForceUnloadAssetBundle", &RM::ForceUnloadAssetBundle)
        .Method("FixShader", [](engine::Object* obj) { RM::FixShader(obj); })
        .Method("FixShader",
                [](std::shared_ptr<LoadedAssetBundle> e) {
                    if (e) RM::FixShader(*e);
                })
        .Method("PrintReferencedCountInfo", &RM::PrintReferencedCountInfo)
        .MethodOf("ResourcesReport", [](RM& m) { return m.ResourcesReport(); })
        .Method("NormalizeBundleName", [](S n) { return RM::NormalizeBundleName(n); })
        // The code archive and the file list.
        .StaticField("LuaZipFileName", &RM::LuaZipFileName)
        .FieldOf(
            "m_IsInitLuaZipData", [](const RM& m) { return m.m_IsInitLuaZipData; },
            [](RM& m, bool v) { m.m_IsInitLuaZipData = v; })
        .Property("m_DictLuaScriptData",
                  [](const RM& m) {
                      return std::map<std::string, std::string>(m.m_DictLuaScriptData.begin(),
                                                                m.m_DictLuaScriptData.end());
                  })
        .StaticField("FileListConfigFileName", &RM::FileListConfigFileName)
        .StaticField("m_DictFileInfo", &RM::m_DictFileInfo)
        .StaticProperty("LuaZipFileFullPath", [] { return RM::LuaZipFileFullPath(); })
        .StaticProperty("LuaDirForBuild", [] { return RM::LuaDirForBuild(); })
        .StaticProperty("DirForAssetBundlesBuildFrom",
                        [] { return RM::DirForAssetBundlesBuildFrom(); })
        .MethodOf("LoadLuaZipFile",
                  [](RM& m, S name, BoolCB cb) { m.LoadLuaZipFile(name, std::move(cb)); })
        .MethodOf("LoadLuaZipFileImp",
                  [](RM& m, S name, std::function<void(std::optional<std::string>)> cb) {
                      m.StartCoroutine(m.LoadLuaZipFileImp(name, std::move(cb)));
                  })
        .MethodOf("ParseZip", [](RM& m, S data) { m.ParseZip(data); })
        .MethodOf("GetLuaScriptDataFromZip",
                  [](RM& m, S name) { return m.GetLuaScriptDataFromZip(name); })
        .Method("EncryptLuaCode", [](S data) { return RM::EncryptLuaCode(data); })
        .Method("DecryptLuaCode", [](S data) { return RM::DecryptLuaCode(data); })
        .Method("EncryptLuaCodeFile", [](S path) { RM::EncryptLuaCodeFile(path); })
        .MethodOf("GetLuaZipFileMD5",
                  [](RM& m, S name, TextCB cb) { m.GetLuaZipFileMD5(name, std::move(cb)); })
        .MethodOf("GetMainLuaZipFileMD5",
                  [](RM& m, TextCB cb) { m.GetMainLuaZipFileMD5(std::move(cb)); })
        .Method("LoadFileList", [] { RM::LoadFileList(); })
        .Method("GenerateFileList", [](S dir) { return RM::GenerateFileList(dir); })
        .Method("GetFileListXMLString",
                [](std::vector<std::string> list, S removePath) {
                    return RM::GetFileListXMLString(list, removePath);
                })
        .Method("SaveFileList", [] { return RM::SaveFileList(); })
        .Method("GetFilePathByFileName", [](S name) { return RM::GetFilePathByFileName(name); })
        // The facade.
        .StaticField("DirNameForAssetBundlesBuildFrom", &RM::DirNameForAssetBundlesBuildFrom)
        .FieldOf(
            "m_DictInstanceIDABName",
            [](const RM& m) -> const std::map<int32_t, std::string>& {
                return m.m_DictInstanceIDABName;
            },
            [](RM& m, std::map<int32_t, std::string> v) {
                m.m_DictInstanceIDABName = std::move(v);
            })
        .Property("mDictResources", [](const RM& m) { return m.mDictResources; })
        .Property("ResourcesRoot", [](RM& m) { return m.ResourcesRoot(); })
        .MethodOf("GetTemplateSync",
                  [](RM& m, S ab, S asset) { return m.GetTemplateSync(ab, asset); })
        .MethodOf("GetTemplate", [](RM& m, S ab, S asset,
                                    ObjectCB cb) { m.GetTemplate(ab, asset, std::move(cb)); })
        .MethodOf("GetInstanceSync",
                  [](RM& m, S ab, S asset) { return m.GetInstanceSync(ab, asset); })
        .MethodOf("GetInstanceSync",
                  [](RM& m, S ab, S asset, NodeCB cb) {
                      return m.GetInstanceSync(ab, asset, std::move(cb));
                  })
        .MethodOf("GetInstance",
                  [](RM& m, S ab, S asset, NodeCB cb) { m.GetInstance(ab, asset, std::move(cb)); })
        .Method("ReleaseTemplate", &RM::ReleaseTemplate)
        .Method("ReleaseInstance", &RM::ReleaseInstance)
        .MethodOf("GetUITemplateSync",
                  [](RM& m, S ab, S asset) { return m.GetUITemplateSync(ab, asset); })
        .MethodOf("GetUITemplate", [](RM& m, S ab, S asset,
                                      ObjectCB cb) { m.GetUITemplate(ab, asset, std::move(cb)); })
        .MethodOf("GetUIInstanceSync",
                  [](RM& m, S ab, S asset) { return m.GetUIInstanceSync(ab, asset); })
        .MethodOf("GetUIInstance", [](RM& m, S ab, S asset,
                                      NodeCB cb) { m.GetUIInstance(ab, asset, std::move(cb)); })
        .Method("ReleaseUITemplate", &RM::ReleaseUITemplate)
        .Method("ReleaseUIInstance", &RM::ReleaseUIInstance)
        .Method("DestroyInstance", &RM::DestroyInstance)
        .Method("PreLoadResources", &RM::PreLoadResources)
        .Method("AsyncPreLoadResources", &RM::AsyncPreLoadResources)
        .Method("GetResourceTemplate", &RM::GetResourceTemplate)
        .Method("GetResourceInstance", &RM::GetResourceInstance)
        .Method("GetNodeInstance", &RM::GetNodeInstance)
        .Method("ResetResourcesNode", &RM::ResetResourcesNode)
        .MethodOf("DestroyResourceInstance",
                  [](RM& m, engine::Node* n) { m.DestroyResourceInstance(n); })
        .MethodOf("DestroyResourceInstance",
                  [](RM& m, S name, engine::Node* n) { m.DestroyResourceInstance(name, n); })
        .MethodOf("DestroyResourceInstance", [](RM& m, S name, engine::Node* n, float delay) {
            m.DestroyResourceInstance(name, n, delay);
        });
}

}  // namespace brio::lua
