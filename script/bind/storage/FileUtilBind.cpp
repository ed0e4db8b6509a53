// Lua exposure of the file locations and whole-file I/O. Operations that fill a
// list passed by the caller return the filled list in Lua; default arguments
// become shorter overloads.
#include "script/BindSupport.h"
#include "storage/FileUnit.h"
#include "storage/FileUtil.h"

namespace brio::lua {

using Custom::FileSearchMode;
using Custom::FileUnit;
using Custom::FileUtil;
using Strings = std::vector<std::string>;
using Units = std::vector<FileUnit>;
using OptText = std::optional<std::string>;

void BindFileUnit() {
    Binder<FileUnit> b;
    b.Name("FileUnit", "Custom")
        .Constructor<>()
        .Field("name", &FileUnit::name)
        .Field("fullPath", &FileUnit::fullPath)
        .Field("relativePath", &FileUnit::relativePath);
    Binder<FileSearchMode> m;
    m.Name("FileSearchMode", "Custom")
        .Value("Ignore", FileSearchMode::Ignore)
        .Value("Special", FileSearchMode::Special);
}

void BindFileUtil() {
    using S = const std::string&;
    Binder<FileUtil> b;
    b.Name("FileUtil", "Custom")
        // Settings and locations.
        .StaticFieldOf(
            "EncryptKey", [] { return FileUtil::EncryptKey(); },
            [](std::string key) { FileUtil::SetEncryptKey(std::move(key)); })
        .Method("SetEncryptKey", [](std::string key) { FileUtil::SetEncryptKey(std::move(key)); })
        .StaticField("EncryptXMLFileSuffix", &FileUtil::EncryptXMLFileSuffix)
        .StaticProperty("CacheDir", [] { return FileUtil::CacheDir(); })
        .StaticProperty("OuterDataDir", [] { return FileUtil::OuterDataDir(); })
        .StaticProperty("InnerDataDir", [] { return FileUtil::InnerDataDir(); })
        .StaticProperty("PackagedAssetsPath", [] { return FileUtil::PackagedAssetsPath(); })
        .StaticProperty("SDCardDir", [] { return FileUtil::SDCardDir(); })
        .Method("ResetCachedDirs", [] { FileUtil::ResetCachedDirs(); })
        // Plain file access.
        .Method("ReadFileBytes", [](S p) { return FileUtil::ReadFileBytes(p); })
        .Method("ReadFileBytes", [](S p, bool abs) { return FileUtil::ReadFileBytes(p, abs); })
        .Method("ReadFileText", [](S p) { return FileUtil::ReadFileText(p); })
        .Method("ReadFileText", [](S p, bool abs) { return FileUtil::ReadFileText(p, abs); })
        .Method("WriteFile", [](S p, S d) { return FileUtil::WriteFile(p, d); })
        .Method("WriteFile", [](S p, S d, bool abs) { return FileUtil::WriteFile(p, d, abs); })
        .Method("WriteFileText", [](S p, S d) { return FileUtil::WriteFileText(p, d); })
        .Method("WriteFileText",
                [](S p, S d, bool abs) { return FileUtil::WriteFileText(p, d, abs); })
        .Method("WriteText", [](S p, S d) { return FileUtil::WriteText(p, d); })
        .Method("WriteText", [](S p, S d, bool abs) { return FileUtil::WriteText(p, d, abs); })
        .Method("IsFileExsit", [](S p) { return FileUtil::IsFileExsit(p); })
        .Method("IsFileExsit", [](S p, bool abs) { return FileUtil::IsFileExsit(p, abs); })
        .Method("GetFullPath", [](S p) { return FileUtil::GetFullPath(p); })
        .Method("GetFileSize", [](S p) { return FileUtil::GetFileSize(p); })
        .Method("GetFileNamesByPath", [](S d) { return FileUtil::GetFileNamesByPath(d); })
        .Method("CreateDir", [](S d) { FileUtil::CreateDir(d); })
        .Method("DeleteDir", [](S d) { FileUtil::DeleteDir(d); })
        .Method("DeleteFile", [](S p) { FileUtil::DeleteFile(p); })
        // Configuration text.
        .Method("ReadData", [](S p) { return FileUtil::ReadData(p); })
        .Method("ReadDataInCacheDir", [](S p) { return FileUtil::ReadDataInCacheDir(p); })
        .Method("ReadDataInPackagedAssets",
                [](S p) { return FileUtil::ReadDataInPackagedAssets(p); })
        .Method("ReadNotEncryptionDataInPackagedAssets",
                [](S p) { return FileUtil::ReadNotEncryptionDataInPackagedAssets(p); })
        .Method("ReadDataInPackagedAssetsImp",
                [](S p) { return FileUtil::ReadDataInPackagedAssetsImp(p); })
        .Method("WriteTextInCacheDir", [](S p, S t) { return FileUtil::WriteTextInCacheDir(p, t); })
        .Method("WriteTextInPackagedAssets",
                [](S p, S t) { return FileUtil::WriteTextInPackagedAssets(p, t); })
        .Method("WriteUnEncryptTextInPackagedAssets",
                [](S p, S t) { return FileUtil::WriteUnEncryptTextInPackagedAssets(p, t); })
        .Method("EncryptData", [](S d) { return FileUtil::EncryptData(d); })
        .Method("DecryptData", [](S d) { return FileUtil::DecryptData(d); })
        // Paths.
        .Method("DealFilePathSlash", [](S p) { return FileUtil::DealFilePathSlash(p); })
        .Method("GetParentDir", [](S p) { return FileUtil::GetParentDir(p); })
        .Method("GetFileNameWithoutExtension",
                [](S p) { return FileUtil::GetFileNameWithoutExtension(p); })
        // Copying.
        .Method("CopyFile", [](S src, S target) { FileUtil::CopyFile(src, target); })
        .Method("CopyFile", [](Strings list, S srcDir,
                               S destDir) { FileUtil::CopyFile(list, srcDir, destDir); })
        .Method("CopyFileAndRename",
                [](S src, S target, S name) { FileUtil::CopyFileAndRename(src, target, name); })
        .Method("CopyDir", [](S src, S dest) { FileUtil::CopyDir(src, dest); })
        // Listing: the list given is extended and returned.
        .Method("GetFileList",
                [](S dir, Strings list) {
                    FileUtil::GetFileList(dir, list);
                    return list;
                })
        // An absent type or ignore text means none; the ignore list may be absent.
        .Method("GetFileList",
                [](S dir, Strings list, OptText type) {
                    FileUtil::GetFileList(dir, list, type.value_or(""), "");
                    return list;
                })
        .Method("GetFileList",
                [](S dir, Strings list, OptText type, OptText ignore) {
                    FileUtil::GetFileList(dir, list, type.value_or(""), ignore.value_or(""));
                    return list;
                })
        .Method("GetFileList",
                [](S dir, Strings list, Strings types) {
                    FileUtil::GetFileList(dir, list, types);
                    return list;
                })
        .Method("GetFileList",
                [](S dir, Strings list, Strings types, std::optional<Strings> ignores) {
                    FileUtil::GetFileList(dir, list, types, ignores.value_or(Strings{}));
                    return list;
                })
        .Method("GetFileListWithWildcard",
                [](S dir, Strings list, Strings types, Strings ignores) {
                    FileUtil::GetFileListWithWildcard(dir, list, types, ignores);
                    return list;
                })
        .Method("GetRelativeFileList",
                [](S dir, Units list, OptText ignore) {
                    FileUtil::GetRelativeFileList(dir, list, ignore);
                    return list;
                })
        .Method("GetRelativeFileList",
                [](S dir, S rel, Units list, OptText ignore) {
                    FileUtil::GetRelativeFileList(dir, rel, list, ignore);
                    return list;
                })
        .Method("GetRelativeFileListWithSpecialFileType",
                [](S dir, S rel, Units list, OptText type) {
                    FileUtil::GetRelativeFileListWithSpecialFileType(dir, rel, list, type);
                    return list;
                })
        .Method("GetRelativeFileList",
                [](S dir, S rel, Units list, FileSearchMode mode, OptText type) {
                    FileUtil::GetRelativeFileList(dir, rel, list, mode, type);
                    return list;
                });
}

}  // namespace brio::lua
