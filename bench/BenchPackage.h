#pragma once
// A scratch package as the host opens it, for benchmarks that load from one.
#include <filesystem>

#include "engine/Platform.h"
#include "engine/Resources.h"
#include "resources/ResourcesManager.h"
#include "script/ScriptTypes.h"
#include "storage/FileUtil.h"

namespace bench {

// Points the platform at root/pkg (the package and the data path) and
// root/data, loads resources from root/pkg/Resources, and registers every
// type as the host does.
inline void OpenPackage(const std::filesystem::path& root) {
    auto& p = engine::Platform::Instance();
    p.streamingAssetsPath = (root / "pkg").string();
    p.dataPath = p.streamingAssetsPath;
    p.persistentDataPath = (root / "data").string();
    engine::Resources::SetRoot((root / "pkg/Resources").string());
    Custom::FileUtil::ResetCachedDirs();
    brio::RegisterScriptTypes();
    Custom::InstallTemplateAssetResolver();
}

}  // namespace bench
