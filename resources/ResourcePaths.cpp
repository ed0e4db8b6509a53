// The folders and final paths of bundles and of the code archive.
#include "resources/ResourcePaths.h"

#include <filesystem>

#include "storage/FileUtil.h"

namespace fs = std::filesystem;

namespace Custom {

namespace {

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

std::optional<std::string> ResourcePaths::GetPlatformFolderForAssetBundles(
    engine::RuntimePlatform platform) {
    using P = engine::RuntimePlatform;
    switch (platform) {
        case P::Android:
            return "Android";
        case P::IPhonePlayer:
            return "IOS";
        case P::WindowsPlayer:
        case P::WindowsEditor:
            return "Windows";
        case P::OSXPlayer:
            return "OSX";
        case P::OSXWebPlayer:
        case P::WindowsWebPlayer:
            return "WebPlayer";
        case P::LinuxPlayer:
        case P::LinuxEditor:
            return "Linux";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> ResourcePaths::GetPlatformDir() {
    return GetPlatformFolderForAssetBundles(engine::Platform::Instance().platform);
}

std::string ResourcePaths::WorkDirInProject() {
    return engine::Platform::Instance().streamingAssetsPath + "/";
}

std::string ResourcePaths::AssetBundlesResDirInPackagedAssetsPath() {
    if (!m_AssetBundlesResDirInPackagedAssetsPath)
        m_AssetBundlesResDirInPackagedAssetsPath =
            WorkDirInProject() + "AssetBundles/" + GetPlatformDir().value_or("") + "/";
    return *m_AssetBundlesResDirInPackagedAssetsPath;
}

std::string ResourcePaths::AssetBundlesResDirInPackagedAssetsPathForWeb() {
    // A package that is itself a URL (Android's "jar:file://", a served package) is
    // requested as it stands.
    std::string dir = AssetBundlesResDirInPackagedAssetsPath();
    if (engine::Platform::Instance().platform == engine::RuntimePlatform::Android ||
        dir.find("://") != std::string::npos)
        return dir;
    return "file://" + dir;
}

std::string ResourcePaths::AssetBundlesResDirInCacheDir() {
    return FileUtil::CacheDir() + "AssetBundles/" + GetPlatformDir().value_or("") + "/";
}

std::string ResourcePaths::ManifestAssetBundleName() {
    return GetPlatformDir().value_or("");
}

std::string ResourcePaths::ManifestAssetBundlePath() {
    const std::string name = ManifestAssetBundleName();
    return WorkDirInProject() + "AssetBundles/" + name + "/" + name;
}

std::string ResourcePaths::GetABFileFinalPath(const std::string& fileName) {
    std::string cached = AssetBundlesResDirInCacheDir() + fileName;
    if (FileExists(cached)) return cached;
    return AssetBundlesResDirInPackagedAssetsPath() + fileName;
}

std::string ResourcePaths::GetFileFinalPathForWeb(const std::string& fileName) {
    const std::string cached = AssetBundlesResDirInCacheDir() + fileName;
    if (FileExists(cached)) return "file://" + cached;
    return AssetBundlesResDirInPackagedAssetsPathForWeb() + fileName;
}

std::string ResourcePaths::GetFileFinalPath(const std::string& fileName) {
    std::string cached = FileUtil::CacheDir() + fileName;
    if (FileExists(cached)) return cached;
    return WorkDirInProject() + fileName;
}

void ResourcePaths::ResetCachedPaths() {
    m_AssetBundlesResDirInPackagedAssetsPath.reset();
}

std::string ResourcePaths::DirForAssetBundlesBuildFrom() {
    return engine::Platform::Instance().dataPath + "/Resources/" + DirNameForAssetBundlesBuildFrom +
           "/";
}

}  // namespace Custom
