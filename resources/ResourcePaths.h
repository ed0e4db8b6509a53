#pragma once
// Where the resource manager's files are. Bundles lie in a folder named after
// the platform, "AssetBundles/<platform>/", in the cache (below
// FileUtil::CacheDir) when an update delivered them, else in the package; the
// code archive likewise in the cache or at the top of the package. Bundle file
// names end in ".bundle"; the manifest bundle is named like the platform folder.
#include <optional>
#include <string>

#include "engine/Platform.h"

namespace Custom {

class ResourcePaths {
public:
    static inline const std::string mAssetBundleSuffix = ".bundle";
    static inline std::optional<std::string> m_AssetBundlesResDirInPackagedAssetsPath;
    static inline const std::string DirNameForAssetBundlesBuildFrom = "ForAssetBundles";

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
    // The source folder of the bundles: the app data path + "/Resources/ForAssetBundles/".
    static std::string DirForAssetBundlesBuildFrom();
    // Forgets the computed package bundle folder (hosts and tests that move it).
    static void ResetCachedPaths();
};

}  // namespace Custom
