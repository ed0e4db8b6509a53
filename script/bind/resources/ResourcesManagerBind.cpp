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
        .Method("GetPlatformFolderForAssetBundles", &RM::GetPlatformFolderForAssetBundles)
        .Method("GetPlatformDir", &RM::GetPlatformDir)
        .StaticProperty("WorkDirInProject", &RM::WorkDirInProject)
        .StaticProperty("AssetBundlesResDirInPackagedAssetsPath",
                        &RM::AssetBundlesResDirInPackagedAssetsPath)
        .StaticProperty("AssetBundlesResDirInPackagedAssetsPathForWeb",
                        &RM::AssetBundlesResDirInPackagedAssetsPathForWeb)
        .StaticProperty("AssetBundlesResDirInCacheDir", &RM::AssetBundlesResDirInCacheDir)
        .StaticProperty("ManifestAssetBundleName", &RM::ManifestAssetBundleName)
        .StaticProperty("ManifestAssetBundlePath", &RM::ManifestAssetBundlePath)
        .Method("GetABFileFinalPath", &RM::GetABFileFinalPath)
        .Method("GetFileFinalPathForWeb", &RM::GetFileFinalPathForWeb)
        .Method("GetFileFinalPath", &RM::GetFileFinalPath)
        .StaticProperty("IsUseAssetBundle", &RM::IsUseAssetBundle)
        .StaticProperty("IsLuaUseZip", &RM::IsLuaUseZip)
        .Method("Init", Overload<BoolCB>(&RM::Init))
        .Method("LoadBundleIndex", &RM::LoadBundleIndex)
        .Method("LoadAssetBundle", &RM::LoadAssetBundle)
        .Method("LoadAssetBundleSync", &RM::LoadAssetBundleSync)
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
        .Method("LoadAssetBundleListSync", &RM::LoadAssetBundleListSync)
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
        .Method("FixShader", Overload<engine::Object*>(&RM::FixShader))
        .Method("FixShader",
                [](const std::shared_ptr<LoadedAssetBundle>& e) {
                    if (e) RM::FixShader(*e);
                })
        .Method("PrintReferencedCountInfo", &RM::PrintReferencedCountInfo)
        .Method("ResourcesReport", &RM::ResourcesReport)
        .Method("NormalizeBundleName", &RM::NormalizeBundleName)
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
        .StaticProperty("LuaZipFileFullPath", &RM::LuaZipFileFullPath)
        .StaticProperty("LuaDirForBuild", &RM::LuaDirForBuild)
        .StaticProperty("DirForAssetBundlesBuildFrom", &RM::DirForAssetBundlesBuildFrom)
        .Method("LoadLuaZipFile", &RM::LoadLuaZipFile)
        .MethodOf("LoadLuaZipFileImp",
                  [](RM& m, S name, std::function<void(std::optional<std::string>)> cb) {
                      m.StartCoroutine(m.LoadLuaZipFileImp(name, std::move(cb)));
                  })
        .Method("ParseZip", &RM::ParseZip)
        .Method("GetLuaScriptDataFromZip", &RM::GetLuaScriptDataFromZip)
        .Method("EncryptLuaCode", &RM::EncryptLuaCode)
        .Method("DecryptLuaCode", &RM::DecryptLuaCode)
        .Method("EncryptLuaCodeFile", &RM::EncryptLuaCodeFile)
        .Method("GetLuaZipFileMD5", &RM::GetLuaZipFileMD5)
        .Method("GetMainLuaZipFileMD5", &RM::GetMainLuaZipFileMD5)
        .Method("LoadFileList", &RM::LoadFileList)
        .Method("GenerateFileList", &RM::GenerateFileList)
        .Method("GetFileListXMLString", &RM::GetFileListXMLString)
        .Method("SaveFileList", &RM::SaveFileList)
        .Method("GetFilePathByFileName", &RM::GetFilePathByFileName)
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
        .Property("ResourcesRoot", &RM::ResourcesRoot)
        .Method("GetTemplateSync", &RM::GetTemplateSync)
        .Method("GetTemplate", &RM::GetTemplate)
        .MethodOf("GetInstanceSync",
                  [](RM& m, S ab, S asset) { return m.GetInstanceSync(ab, asset); })
        .Method("GetInstanceSync", &RM::GetInstanceSync)
        .Method("GetInstance", &RM::GetInstance)
        .Method("ReleaseTemplate", &RM::ReleaseTemplate)
        .Method("ReleaseInstance", &RM::ReleaseInstance)
        .Method("GetUITemplateSync", &RM::GetUITemplateSync)
        .Method("GetUITemplate", &RM::GetUITemplate)
        .Method("GetUIInstanceSync", &RM::GetUIInstanceSync)
        .Method("GetUIInstance", &RM::GetUIInstance)
        .Method("ReleaseUITemplate", &RM::ReleaseUITemplate)
        .Method("ReleaseUIInstance", &RM::ReleaseUIInstance)
        .Method("DestroyInstance", &RM::DestroyInstance)
        .Method("PreLoadResources", &RM::PreLoadResources)
        .Method("AsyncPreLoadResources", &RM::AsyncPreLoadResources)
        .Method("GetResourceTemplate", &RM::GetResourceTemplate)
        .Method("GetResourceInstance", &RM::GetResourceInstance)
        .Method("GetNodeInstance", &RM::GetNodeInstance)
        .Method("ResetResourcesNode", &RM::ResetResourcesNode)
        .Method("DestroyResourceInstance", Overload<engine::Node*>(&RM::DestroyResourceInstance))
        .Method("DestroyResourceInstance", Overload<S, engine::Node*>(&RM::DestroyResourceInstance))
        .Method("DestroyResourceInstance",
                Overload<S, engine::Node*, float>(&RM::DestroyResourceInstance));
}

}  // namespace brio::lua
