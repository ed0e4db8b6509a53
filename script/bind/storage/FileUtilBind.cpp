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
        .StaticFieldOf("EncryptKey", &FileUtil::EncryptKey, &FileUtil::SetEncryptKey)
        .Method("SetEncryptKey", &FileUtil::SetEncryptKey)
        .StaticField("EncryptXMLFileSuffix", &FileUtil::EncryptXMLFileSuffix)
        .StaticProperty("CacheDir", &FileUtil::CacheDir)
        .StaticProperty("OuterDataDir", &FileUtil::OuterDataDir)
        .StaticProperty("InnerDataDir", &FileUtil::InnerDataDir)
        .StaticProperty("PackagedAssetsPath", &FileUtil::PackagedAssetsPath)
        .StaticProperty("SDCardDir", &FileUtil::SDCardDir)
        .Method("ResetCachedDirs", &FileUtil::ResetCachedDirs)
        // Plain file access.
        .Method("ReadFileBytes", [](S p) { return FileUtil::ReadFileBytes(p); })
        .Method("ReadFileBytes", &FileUtil::ReadFileBytes)
        .Method("ReadFileText", [](S p) { return FileUtil::ReadFileText(p); })
        .Method("ReadFileText", &FileUtil::ReadFileText)
        .Method("WriteFile", [](S p, S d) { return FileUtil::WriteFile(p, d); })
        .Method("WriteFile", &FileUtil::WriteFile)
        .Method("WriteFileText", [](S p, S d) { return FileUtil::WriteFileText(p, d); })
        .Method("WriteFileText", &FileUtil::WriteFileText)
        .Method("WriteText", [](S p, S d) { return FileUtil::WriteText(p, d); })
        .Method("WriteText", &FileUtil::WriteText)
        .Method("IsFileExsit", [](S p) { return FileUtil::IsFileExsit(p); })
        .Method("IsFileExsit", &FileUtil::IsFileExsit)
        .Method("GetFullPath", &FileUtil::GetFullPath)
        .Method("GetFileSize", &FileUtil::GetFileSize)
        .Method("GetFileNamesByPath", &FileUtil::GetFileNamesByPath)
        .Method("CreateDir", &FileUtil::CreateDir)
        .Method("DeleteDir", &FileUtil::DeleteDir)
        .Method("DeleteFile", &FileUtil::DeleteFile)
        // Configuration text.
        .Method("ReadData", &FileUtil::ReadData)
        .Method("ReadDataInCacheDir", &FileUtil::ReadDataInCacheDir)
        .Method("ReadDataInPackagedAssets", &FileUtil::ReadDataInPackagedAssets)
        .Method("ReadNotEncryptionDataInPackagedAssets",
                &FileUtil::ReadNotEncryptionDataInPackagedAssets)
        .Method("ReadDataInPackagedAssetsImp", &FileUtil::ReadDataInPackagedAssetsImp)
        .Method("WriteTextInCacheDir", &FileUtil::WriteTextInCacheDir)
        .Method("WriteTextInPackagedAssets", &FileUtil::WriteTextInPackagedAssets)
        .Method("WriteUnEncryptTextInPackagedAssets", &FileUtil::WriteUnEncryptTextInPackagedAssets)
        .Method("EncryptData", &FileUtil::EncryptData)
        .Method("DecryptData", &FileUtil::DecryptData)
        // Paths.
        .Method("DealFilePathSlash", &FileUtil::DealFilePathSlash)
        .Method("GetParentDir", &FileUtil::GetParentDir)
        .Method("GetFileNameWithoutExtension", &FileUtil::GetFileNameWithoutExtension)
        // Copying.
        .Method("CopyFile", Overload<S, S>(&FileUtil::CopyFile))
        .Method("CopyFile", Overload<const Strings&, S, S>(&FileUtil::CopyFile))
        .Method("CopyFileAndRename", &FileUtil::CopyFileAndRename)
        .Method("CopyDir", &FileUtil::CopyDir)
        // Listing: the list given is extended and returned.
        .Method("GetFileList",
                [](S dir, Strings list) {
                    FileUtil::GetFileList(dir, list);
                    return list;
                })
        // An absent type or ignore text means none; the ignore list may be absent.
        .Method("GetFileList",
                [](S dir, Strings list, const OptText& type) {
                    FileUtil::GetFileList(dir, list, type.value_or(""), "");
                    return list;
                })
        .Method("GetFileList",
                [](S dir, Strings list, const OptText& type, const OptText& ignore) {
                    FileUtil::GetFileList(dir, list, type.value_or(""), ignore.value_or(""));
                    return list;
                })
        .Method("GetFileList",
                [](S dir, Strings list, const Strings& types) {
                    FileUtil::GetFileList(dir, list, types);
                    return list;
                })
        .Method(
            "GetFileList",
            [](S dir, Strings list, const Strings& types, const std::optional<Strings>& ignores) {
                FileUtil::GetFileList(dir, list, types, ignores.value_or(Strings{}));
                return list;
            })
        .Method("GetFileListWithWildcard",
                [](S dir, Strings list, const Strings& types, const Strings& ignores) {
                    FileUtil::GetFileListWithWildcard(dir, list, types, ignores);
                    return list;
                })
        .Method("GetRelativeFileList",
                [](S dir, Units list, const OptText& ignore) {
                    FileUtil::GetRelativeFileList(dir, list, ignore);
                    return list;
                })
        .Method("GetRelativeFileList",
                [](S dir, S rel, Units list, const OptText& ignore) {
                    FileUtil::GetRelativeFileList(dir, rel, list, ignore);
                    return list;
                })
        .Method("GetRelativeFileListWithSpecialFileType",
                [](S dir, S rel, Units list, const OptText& type) {
                    FileUtil::GetRelativeFileListWithSpecialFileType(dir, rel, list, type);
                    return list;
                })
        .Method("GetRelativeFileList",
                [](S dir, S rel, Units list, FileSearchMode mode, const OptText& type) {
                    FileUtil::GetRelativeFileList(dir, rel, list, mode, type);
                    return list;
                });
}

}  // namespace brio::lua
