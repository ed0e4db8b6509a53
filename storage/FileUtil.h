#pragma once
// Where the app's files live and how whole files are read and written.
//
// Locations come from engine::Platform: the cache (persistentDataPath + "/Cache/",
// writable, created on first use) and the package assets (streamingAssetsPath +
// "/", a plain directory or a "...://" URL read through engine::WebRequest).
// Configuration text is read from the cache first and the package second, and is
// sealed with the DES envelope (DESCrypto, key EncryptKey()) while the system flag
// IsEncryptConfigFile is on.
//
// Every write that replaces a whole file goes through AtomicFile (a temporary file
// beside it, flushed and renamed over the old one), so an interrupted write never
// leaves a torn file, and only regular files are replaced (a device node or a FIFO
// at the name is refused). Writes return false (logged) when they fail; the old
// file then stays whole. Reads take regular files only, up to the setting
// file.MaxReadMB. Paths are UTF-8; directory paths produced here end in "/".
// Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/FileUnit.h"

namespace Custom {

enum class FileSearchMode : int32_t {
    Ignore = 0,   // take every file except those of the given extension
    Special = 1,  // take only files of the given extension
};

class FileUtil {
public:
    FileUtil() = delete;

    // ---- Settings and hooks ------------------------------------------------

    // The 8-byte key of the configuration envelope. Unless a script replaced it
    // with SetEncryptKey, it is the setting "FileUtil.EncryptKey" (16 hexadecimal
    // digits, a secret: never logged) or, without that setting, the built-in
    // default 3C A9 52 E7 0B 6D F1 84.
    static std::string EncryptKey();
    // Replaces the key: 16 hexadecimal digits, or the key's 8 bytes. Anything else,
    // and a weak DES key, throws CipherError at once (the key stays as it was).
    static void SetEncryptKey(std::string key);
    static constexpr std::string_view kEncryptKeySetting = "FileUtil.EncryptKey";
    // Marks the key setting secret in engine::Settings (also done on first use of
    // EncryptKey and at start-up of any program that links FileUtil).
    static void DeclareSettings();

    // Suffix of a sealed configuration file; scripts may replace it.
    static std::string EncryptXMLFileSuffix;

    // Reports the system flag IsEncryptConfigFile. The system configuration sets it
    // once loaded (storage cannot depend on it); while unset the flag reads false.
    static std::function<bool()> IsEncryptConfigFileFlag;

    // ---- Locations --------------------------------------------------------

    // persistentDataPath + "/Cache/"; computed once, the directory created then.
    static std::string CacheDir();
    static std::string OuterDataDir() { return CacheDir(); }
    // streamingAssetsPath + "/"; not cached.
    static std::string InnerDataDir();
    // "jar:file://" + dataPath + "!/assets/"; computed once.
    static std::string PackagedAssetsPath();
    // Android external storage + "/Brio/" (created when missing), through the
    // platform's Java bridge, else Platform::externalStoragePath; nothing when the
    // platform has neither. Computed once it is known.
    static std::optional<std::string> SDCardDir();
    // Forgets the computed locations (for hosts and tests that move them).
    static void ResetCachedDirs();

    // ---- Plain file access (a relative path is joined to CacheDir) ----------

    // The file's bytes; nothing when it does not exist. Throws IOError when it
    // exists but cannot be read, is no regular file or is over file.MaxReadMB.
    static std::optional<std::string> ReadFileBytes(const std::string& filePath,
                                                    bool isAbsolutePath = false);
    // The same as UTF-8 text, a leading byte-order mark dropped.
    static std::optional<std::string> ReadFileText(const std::string& filePath,
                                                   bool isAbsolutePath = false);
    // Replaces the file with `data`, creating its directory when missing. True on
    // success; failures are logged and give false.
    static bool WriteFile(const std::string& filePath, const std::string& data,
                          bool isAbsolutePath = false);
    // The same for text (UTF-8, no byte-order mark); logged as a text write.
    static bool WriteFileText(const std::string& filePath, const std::string& data,
                              bool isAbsolutePath = false);
    // Merges "key=value" lines of `data` into the file's "key=value" lines: known
    // keys take the new value, new keys go to the end. A line without "=" in either
    // text, or a key twice in the file, fails the whole merge (logged, false, file
    // untouched).
    static bool WriteText(const std::string& filePath, const std::string& data,
                          bool isAbsolutePath = false);
    static bool IsFileExsit(const std::string& filePath, bool isAbsolutePath = false);
    // CacheDir + fileName; when that file does not exist its directory is created.
    static std::string GetFullPath(const std::string& fileName);
    // Throws IOError for a missing file.
    static int64_t GetFileSize(const std::string& filePath);
    // dir joined with the name of each file directly inside it (sorted by name);
    // dir is created when missing.
    static std::vector<std::string> GetFileNamesByPath(const std::string& dir);
    // These three throw IOError when the file system refuses.
    static void CreateDir(const std::string& dir);
    static void DeleteDir(const std::string& dir);
    static void DeleteFile(const std::string& filePath);

    // Replaces `path` with `data` through a temporary file beside it and a rename.
    // The directory must exist. Throws IOError; the old file is then untouched.
    static void ReplaceFileAtomically(const std::string& path, std::string_view data);
    // Removes the temporary files that writes cut off by a kill or a crash left in
    // the persistent data folder (the cache included), logging one line when there
    // were any; the number removed.
    static size_t RemoveLeftovers();

    // ---- Configuration text -------------------------------------------------

    // ReadDataInCacheDir, or, when that gives nothing or an empty text,
    // ReadDataInPackagedAssets.
    static std::optional<std::string> ReadData(const std::string& filePath);
    // CacheDir + filePath (+ EncryptXMLFileSuffix and decrypted while the flag is
    // on); nothing when missing. A wrong key or unsealed data throws CipherError.
    static std::optional<std::string> ReadDataInCacheDir(const std::string& filePath);
    static std::optional<std::string> ReadDataInPackagedAssets(const std::string& filePath);
    static std::optional<std::string> ReadNotEncryptionDataInPackagedAssets(
        const std::string& filePath);
    // Raw bytes of InnerDataDir + filePath; read with a blocking web request when
    // the package is a URL. Failures are logged and give nothing.
    static std::optional<std::string> ReadDataInPackagedAssetsImp(const std::string& filePath);
    // True when written; failures are logged and give false.
    static bool WriteTextInCacheDir(const std::string& filePath, const std::string& text);
    static bool WriteTextInPackagedAssets(const std::string& filePath, const std::string& text);
    static bool WriteUnEncryptTextInPackagedAssets(const std::string& filePath,
                                                   const std::string& text);
    // The envelope with EncryptKey(); DecryptData throws CipherError on bad input.
    static std::string EncryptData(const std::string& data);
    static std::string DecryptData(const std::string& data);

    // ---- Paths -------------------------------------------------------------

    static std::string DealFilePathSlash(const std::string& filePath);
    // "a/b/c.txt" and "a\\b\\c/" give "a/b/"; "c.txt" and "/c.txt" give nothing.
    static std::optional<std::string> GetParentDir(const std::string& path);
    // "a/b/c.txt" gives "a/b/c"; "c.txt" gives "c".
    static std::string GetFileNameWithoutExtension(const std::string& filePath);

    // ---- Copying (failures are logged) -------------------------------------

    static void CopyFile(const std::string& srcPath, const std::string& targetPath);
    // Copies each listed file to destDir + (its path with srcDir removed).
    static void CopyFile(const std::vector<std::string>& fileList, const std::string& srcDir,
                         const std::string& destDir);
    // Copies, then renames the copy to newName in its directory (never over a file).
    static void CopyFileAndRename(const std::string& srcPath, const std::string& targetPath,
                                  const std::string& newName);
    static void CopyDir(const std::string& srcDir, const std::string& destDir);

    // ---- Listing (results are appended to fileList) -------------------------

    // Every file below dir, its own files before those of its sub-directories;
    // sub-directories whose names begin with "." are not entered. Full paths with
    // "/" separators. A name ending with an ignore entry is left out; with type
    // entries, a name is listed once per entry that is empty or that it ends with.
    // A missing dir is logged; a file-system failure while walking throws IOError.
    static void GetFileList(const std::string& dir, std::vector<std::string>& fileList,
                            const std::string& fileType, const std::string& ignoreFileType);
    static void GetFileList(const std::string& dir, std::vector<std::string>& fileList,
                            const std::vector<std::string>& fileTypeList = {},
                            const std::vector<std::string>& ignoreFileTypeList = {});
    // dir with one "*": lists below the part before it; an empty rest replaces
    // fileList with everything listed, otherwise appends the paths that contain
    // both the part before and the part after the "*".
    static void GetFileListWithWildcard(const std::string& dir, std::vector<std::string>& fileList,
                                        const std::vector<std::string>& fileTypeList = {},
                                        const std::vector<std::string>& ignoreFileTypeList = {});

    // Files below fullDirPath as FileUnit entries (hidden directories included).
    // Ignore mode skips files whose extension (".txt"; empty when none) equals
    // fileType, Special mode takes only those; an absent fileType skips nothing in
    // Ignore mode. A fileType without a leading "." gets one. Errors are logged and
    // keep what was gathered.
    static void GetRelativeFileList(
        const std::string& fullDirPath, std::vector<FileUnit>& fileList,
        const std::optional<std::string>& ignoreFileType = std::nullopt);
    static void GetRelativeFileList(const std::string& fullDirPath, const std::string& relativePath,
                                    std::vector<FileUnit>& fileList,
                                    const std::optional<std::string>& ignoreFileType);
    static void GetRelativeFileListWithSpecialFileType(const std::string& fullDirPath,
                                                       const std::string& relativePath,
                                                       std::vector<FileUnit>& fileList,
                                                       const std::optional<std::string>& fileType);
    static void GetRelativeFileList(const std::string& fullDirPath, const std::string& relativePath,
                                    std::vector<FileUnit>& fileList, FileSearchMode mode,
                                    const std::optional<std::string>& fileType);
};

}  // namespace Custom
