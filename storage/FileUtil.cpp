#include "storage/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/FileWrite.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "engine/Text.h"
#include "engine/WebRequest.h"
#include "storage/AtomicFile.h"
#include "storage/DESCrypto.h"
#include "storage/StorageErrors.h"

namespace fs = std::filesystem;
using engine::Debug;

namespace Custom {

std::string FileUtil::EncryptXMLFileSuffix = ".bytes";
std::function<bool()> FileUtil::IsEncryptConfigFileFlag;

namespace {

const std::string kDefaultKey("\x3C\xA9\x52\xE7\x0B\x6D\xF1\x84", 8);

struct Locations {
    std::optional<std::string> cacheDir;
    std::optional<std::string> packagedAssetsPath;
    std::optional<std::string> sdCardDir;
    std::optional<std::string> keyOverride;
    bool badKeyReported = false;
};

Locations& State() {
    static Locations state;
    return state;
}

// Programs that link FileUtil have the key setting marked secret before any dump.
const bool kSettingsDeclared = (FileUtil::DeclareSettings(), true);

bool EncryptOn() {
    return FileUtil::IsEncryptConfigFileFlag && FileUtil::IsEncryptConfigFileFlag();
}

std::optional<std::string> ParseHexKey(std::string_view text) {
    if (text.size() != 16) return std::nullopt;
    std::string key;
    for (size_t i = 0; i < 16; i += 2) {
        int hi = engine::HexDigitValue(text[i]), lo = engine::HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key.push_back(static_cast<char>(hi * 16 + lo));
    }
    return key;
}

std::string StripBom(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

std::string Resolve(const std::string& filePath, bool isAbsolutePath) {
    return isAbsolutePath ? filePath : FileUtil::CacheDir() + filePath;
}

bool IsFile(const fs::path& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool IsDir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Whole file, or nothing when it does not exist; IOError when it cannot be read,
// is not a regular file or is longer than the setting file.MaxReadMB.
std::optional<std::string> ReadAll(const fs::path& path) {
    if (IsDir(path)) return std::nullopt;  // a directory is no file
    try {
        return engine::ReadRegularFile(path.string());
    } catch (const engine::FileReadError& e) {
        throw IOError(e.what());
    }
}

void EnsureParentDir(const fs::path& path) {
    auto parent = path.parent_path();
    if (parent.empty() || IsDir(parent)) return;
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw IOError("Cannot create the directory (" + ec.message() + ")", parent);
}

void CopyOne(const std::string& src, const std::string& target) {
    if (!IsFile(src)) throw IOError("Cannot find the file", src);
    EnsureParentDir(target);
    std::ifstream in(src, std::ios::binary);
    if (!in) throw IOError("Cannot open the file", src);
    AtomicFile out(target);
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        out.Write(buffer, static_cast<size_t>(in.gcount()));
    if (in.bad()) throw IOError("Cannot read the file", src);
    out.Commit();
}

// Lines as a text reader gives them: "\n", "\r\n" and "\r" end a line; a final
// line end does not start another line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t i = 0, n = text.size();
    while (i < n) {
        size_t j = i;
        while (j < n && text[j] != '\n' && text[j] != '\r') ++j;
        lines.push_back(text.substr(i, j - i));
        if (j < n && text[j] == '\r' && j + 1 < n && text[j + 1] == '\n') ++j;
        i = j + 1;
    }
    return lines;
}

struct KeyValues {
    std::vector<std::pair<std::string, std::string>> items;
    std::unordered_map<std::string, size_t> index;
};

// "key=value" lines; `unique` refuses a key seen twice.
void ParseKeyValues(const std::string& text, KeyValues& into, bool unique, const char* what) {
    size_t lineNo = 0;
    for (auto& line : SplitLines(text)) {
        ++lineNo;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error(std::string("line ") + std::to_string(lineNo) + " of the " +
                                     what + " has no '='");
        size_t eq2 = line.find('=', eq + 1);
        std::string key(engine::TrimBlanks(std::string_view(line).substr(0, eq)));
        std::string value(engine::TrimBlanks(std::string_view(line).substr(
            eq + 1, eq2 == std::string::npos ? std::string::npos : eq2 - eq - 1)));
        auto it = into.index.find(key);
        if (it != into.index.end()) {
            if (unique) throw std::runtime_error("the key " + key + " occurs twice in the " + what);
            into.items[it->second].second = value;
        } else {
            into.index.emplace(key, into.items.size());
            into.items.emplace_back(std::move(key), std::move(value));
        }
    }
}

bool WriteLogged(const std::string& path, const std::string& data, const char* pattern) {
    try {
        if (!IsFile(path)) EnsureParentDir(path);
        FileUtil::ReplaceFileAtomically(path, data);
        return true;
    } catch (const std::exception& e) {
        Debug::LogErrorFormat(pattern, path, e.what());
        return false;
    }
}

constexpr const char* kWriteBytesError =
    "Custom.FileUtil.WriteFileBytes: Write File {0:s} Error, {1:s}";
constexpr const char* kWriteTextError =
    "Custom.FileUtil.WriteFileText: Write File {0:s} Error, {1:s}";

std::string WithSuffix(const std::string& path) {
    const auto& suffix = FileUtil::EncryptXMLFileSuffix;
    return path.ends_with(suffix) ? path : path + suffix;
}

// Percent-encodes what may not stand raw in a URL path ("/" kept).
std::string UrlEncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

bool WriteConfigText(const std::string& path, const std::string& text, bool encrypt) {
    std::string target = encrypt ? WithSuffix(path) : path;
    std::string data = encrypt ? FileUtil::EncryptData(text) : text;
    try {
        if (auto parent = FileUtil::GetParentDir(target); parent && !IsDir(*parent))
            fs::create_directories(*parent);
        FileUtil::ReplaceFileAtomically(target, data);
        return true;
    } catch (const std::exception& e) {
        Debug::LogErrorFormat(kWriteTextError, target, e.what());
        return false;
    }
}

std::string FileName(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".txt" of "a.txt"; empty when there is no dot or the name ends in one.
std::string Extension(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

struct DirEntries {
    std::vector<fs::path> files;
    std::vector<fs::path> dirs;
};

// Entries sorted by name, so listings do not depend on the file system's order.
DirEntries ReadDir(const fs::path& dir) {
    DirEntries out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code ec;
        if (entry.is_directory(ec))
            out.dirs.push_back(entry.path());
        else
            out.files.push_back(entry.path());
    }
    std::sort(out.files.begin(), out.files.end());
    std::sort(out.dirs.begin(), out.dirs.end());
    return out;
}

// A directory reached twice through links would recurse for ever.
bool FirstVisit(const fs::path& dir, std::set<fs::path>& visited) {
    std::error_code ec;
    auto canonical = fs::canonical(dir, ec);
    if (ec) return true;
    return visited.insert(canonical).second;
}

fs::path FullDirPath(const std::string& dir) {
    return fs::absolute(fs::path(dir)).lexically_normal();
}

void ListFiles(const fs::path& dir, std::vector<std::string>& fileList,
               const std::vector<std::string>& types, const std::vector<std::string>& ignores,
               std::set<fs::path>& visited) {
    if (!FirstVisit(dir, visited)) return;
    auto entries = ReadDir(dir);
    for (auto& file : entries.files) {
        std::string name = FileUtil::DealFilePathSlash(file.string());
        bool ignored = std::any_of(ignores.begin(), ignores.end(), [&](const std::string& s) {
            return !s.empty() && name.ends_with(s);
        });
        if (ignored) continue;
        if (types.empty()) {
            fileList.push_back(name);
            continue;
        }
        for (auto& type : types)
            if (type.empty() || name.ends_with(type)) fileList.push_back(name);
    }
    for (auto& sub : entries.dirs) {
        if (sub.filename().string().starts_with(".")) continue;
        ListFiles(sub, fileList, types, ignores, visited);
    }
}

void ListRelative(const std::string& fullDirPath, const std::string& relativePath,
                  std::vector<FileUnit>& fileList, FileSearchMode mode,
                  const std::optional<std::string>& fileType, std::set<fs::path>& visited) {
    try {
        std::optional<std::string> type = fileType;
        if (type && !type->empty() && (*type)[0] != '.') type = "." + *type;
        auto dir = FullDirPath(fullDirPath);
        if (!IsDir(dir)) throw IOError("Cannot find the directory", dir);
        if (!FirstVisit(dir, visited)) return;
        auto entries = ReadDir(dir);
        auto join = [&](const std::string& name) {
            return relativePath.empty() ? name : relativePath + "/" + name;
        };
        for (auto& file : entries.files) {
            std::string name = file.filename().string();
            bool match = type && Extension(name) == *type;
            bool take = mode == FileSearchMode::Special ? match : !match;
            if (!take) continue;
            fileList.push_back({name, FileUtil::DealFilePathSlash(file.string()), join(name)});
        }
        for (auto& sub : entries.dirs)
            ListRelative(sub.string(), join(sub.filename().string()), fileList, mode, type,
                         visited);
    } catch (const std::exception& e) {
        Debug::LogError(std::string("Custom.FileUtil.GetRelativeFileList:") + e.what());
    }
}

}  // namespace

// ---- Settings -----------------------------------------------------------------

void FileUtil::DeclareSettings() {
    engine::Settings::Instance().DeclareSecret(kEncryptKeySetting);
}

std::string FileUtil::EncryptKey() {
    auto& state = State();
    if (state.keyOverride) return *state.keyOverride;
    (void)kSettingsDeclared;
    DeclareSettings();
    auto setting = engine::Settings::Instance().Get(kEncryptKeySetting);
    if (!setting) return kDefaultKey;
    if (auto key = ParseHexKey(*setting)) return *key;
    if (!state.badKeyReported) {
        state.badKeyReported = true;
        Debug::LogError(
            "Custom.FileUtil.EncryptKey: the setting FileUtil.EncryptKey is not 16 hexadecimal "
            "digits; the built-in key is used");
    }
    return kDefaultKey;
}

void FileUtil::SetEncryptKey(std::string key) {
    std::optional<std::string> bytes;
    if (key.size() == 16)
        bytes = ParseHexKey(key);
    else if (key.size() == DESCrypto::KeySize)
        bytes = std::move(key);
    if (!bytes)
        throw CipherError(
            "FileUtil.SetEncryptKey: the key must be 16 hexadecimal digits (or its 8 bytes)");
    if (DESCrypto::IsWeakKey(*bytes))
        throw CipherError("FileUtil.SetEncryptKey: weak or semi-weak DES key refused");
    State().keyOverride = std::move(*bytes);
}

// ---- Locations ----------------------------------------------------------------

std::string FileUtil::CacheDir() {
    auto& state = State();
    if (!state.cacheDir) {
        state.cacheDir = engine::Platform::Instance().persistentDataPath + "/" + "Cache/";
        std::error_code ec;
        if (!IsDir(*state.cacheDir)) fs::create_directories(*state.cacheDir, ec);
        if (ec)
            Debug::LogError("Custom.FileUtil.CacheDir:" + ec.message() + ": " + *state.cacheDir);
    }
    return *state.cacheDir;
}

std::string FileUtil::InnerDataDir() {
    return engine::Platform::Instance().streamingAssetsPath + "/";
}

std::string FileUtil::PackagedAssetsPath() {
    auto& state = State();
    if (!state.packagedAssetsPath)
        state.packagedAssetsPath =
            "jar:file://" + engine::Platform::Instance().dataPath + "!/assets/";
    return *state.packagedAssetsPath;
}

std::optional<std::string> FileUtil::SDCardDir() {
    auto& state = State();
    if (state.sdCardDir) return state.sdCardDir;
    auto& platform = engine::Platform::Instance();
    std::optional<std::string> root;
    if (auto dir =
            platform.CallJavaStatic("android.os.Environment", "getExternalStorageDirectory")) {
        // Instance calls go through the bridge with the receiver as first argument.
        root = platform.CallJavaStatic("java.io.File", "getAbsolutePath", {*dir}).value_or(*dir);
    } else if (!platform.externalStoragePath.empty()) {
        root = platform.externalStoragePath;
    }
    if (!root || root->empty()) return std::nullopt;
    std::string dir = *root + "/Brio/";
    std::error_code ec;
    if (!IsDir(dir)) fs::create_directories(dir, ec);
    if (ec) Debug::LogError("Custom.FileUtil.SDCardDir:" + ec.message() + ": " + dir);
    state.sdCardDir = dir;
    return dir;
}

void FileUtil::ResetCachedDirs() {
    auto& state = State();
    state.cacheDir.reset();
    state.packagedAssetsPath.reset();
    state.sdCardDir.reset();
}

// ---- Plain file access --------------------------------------------------------

std::optional<std::string> FileUtil::ReadFileBytes(const std::string& filePath,
                                                   bool isAbsolutePath) {
    return ReadAll(Resolve(filePath, isAbsolutePath));
}

std::optional<std::string> FileUtil::ReadFileText(const std::string& filePath,
                                                  bool isAbsolutePath) {
    auto bytes = ReadAll(Resolve(filePath, isAbsolutePath));
    if (!bytes) return std::nullopt;
    return StripBom(std::move(*bytes));
}

bool FileUtil::WriteFile(const std::string& filePath, const std::string& data,
                         bool isAbsolutePath) {
    return WriteLogged(Resolve(filePath, isAbsolutePath), data, kWriteBytesError);
}

bool FileUtil::WriteFileText(const std::string& filePath, const std::string& data,
                             bool isAbsolutePath) {
    return WriteLogged(Resolve(filePath, isAbsolutePath), data, kWriteTextError);
}

bool FileUtil::WriteText(const std::string& filePath, const std::string& data,
                         bool isAbsolutePath) {
    std::string path = Resolve(filePath, isAbsolutePath);
    try {
        // Both texts are checked before anything is written.
        KeyValues merged;
        ParseKeyValues(StripBom(ReadAll(path).value_or("")), merged, true, "file");
        ParseKeyValues(data, merged, false, "data");
        std::string out;
        for (auto& [key, value] : merged.items) out += key + "=" + value + "\n";
        if (!IsFile(path)) EnsureParentDir(path);
        ReplaceFileAtomically(path, out);
        return true;
    } catch (const std::exception& e) {
        Debug::LogErrorFormat(kWriteTextError, path, e.what());
        return false;
    }
}

bool FileUtil::IsFileExsit(const std::string& filePath, bool isAbsolutePath) {
    return IsFile(Resolve(filePath, isAbsolutePath));
}

std::string FileUtil::GetFullPath(const std::string& fileName) {
    std::string path = CacheDir() + fileName;
    if (!IsFile(path)) {
        try {
            EnsureParentDir(path);
        } catch (const std::exception& e) {
            Debug::LogError(std::string("Custom.FileUtil.GetFullPath:") + e.what());
        }
    }
    return path;
}

int64_t FileUtil::GetFileSize(const std::string& filePath) {
    std::error_code ec;
    auto size = fs::file_size(filePath, ec);
    if (ec) throw IOError("Cannot get the size of the file (" + ec.message() + ")", filePath);
    return static_cast<int64_t>(size);
}

std::vector<std::string> FileUtil::GetFileNamesByPath(const std::string& dir) {
    CreateDir(dir);
    std::vector<std::string> names;
    std::string base = dir;
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    try {
        for (auto& file : ReadDir(dir).files) names.push_back(base + file.filename().string());
    } catch (const fs::filesystem_error& e) {
        throw IOError(e.what(), dir);
    }
    return names;
}

void FileUtil::CreateDir(const std::string& dir) {
    if (dir.empty() || IsDir(dir)) return;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw IOError("Cannot create the directory (" + ec.message() + ")", dir);
}

void FileUtil::DeleteDir(const std::string& dir) {
    if (!IsDir(dir)) return;
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ec) throw IOError("Cannot delete the directory (" + ec.message() + ")", dir);
}

void FileUtil::DeleteFile(const std::string& filePath) {
    if (!IsFile(filePath)) return;
    std::error_code ec;
    fs::remove(filePath, ec);
    if (ec) throw IOError("Cannot delete the file (" + ec.message() + ")", filePath);
}

void FileUtil::ReplaceFileAtomically(const std::string& path, std::string_view data) {
    Custom::ReplaceFileAtomically(fs::path(path), data);
}

size_t FileUtil::RemoveLeftovers() {
    const std::string& root = engine::Platform::Instance().persistentDataPath;
    if (root.empty() || !IsDir(root)) return 0;
    const engine::Leftovers removed = engine::RemoveAtomicLeftovers(root);
    if (removed.files > 0)
        Debug::LogFormat(
            "FileUtil: removed {0} temporary file(s) ({1} bytes) that interrupted writes left "
            "in {2}",
            removed.files, removed.bytes, root);
    return removed.files;
}

// ---- Configuration text -------------------------------------------------------

std::optional<std::string> FileUtil::ReadData(const std::string& filePath) {
    auto text = ReadDataInCacheDir(filePath);
    if (text && !text->empty()) return text;
    return ReadDataInPackagedAssets(filePath);
}

std::optional<std::string> FileUtil::ReadDataInCacheDir(const std::string& filePath) {
    bool encrypt = EncryptOn();
    std::string path = CacheDir() + filePath;
    if (encrypt) path = WithSuffix(path);
    auto bytes = ReadAll(path);
    if (!bytes) return std::nullopt;
    return StripBom(encrypt ? DecryptData(*bytes) : std::move(*bytes));
}

std::optional<std::string> FileUtil::ReadDataInPackagedAssets(const std::string& filePath) {
    bool encrypt = EncryptOn();
    auto bytes = ReadDataInPackagedAssetsImp(encrypt ? WithSuffix(filePath) : filePath);
    if (!bytes) return std::nullopt;
    return StripBom(encrypt ? DecryptData(*bytes) : std::move(*bytes));
}

std::optional<std::string> FileUtil::ReadNotEncryptionDataInPackagedAssets(
    const std::string& filePath) {
    auto bytes = ReadDataInPackagedAssetsImp(filePath);
    if (!bytes) return std::nullopt;
    return StripBom(std::move(*bytes));
}

std::optional<std::string> FileUtil::ReadDataInPackagedAssetsImp(const std::string& filePath) {
    std::string base = InnerDataDir();
    if ((base + filePath).find("://") != std::string::npos) {
        auto request = engine::WebRequest::Get(base + UrlEncodePath(filePath));
        request->Wait();
        if (request->Error().empty()) return request->Bytes();
        Debug::LogErrorFormat("Custom.FileUtil.ReadDataInPackagedAssets:{0}", request->Error());
        return std::nullopt;
    }
    std::string path = base + filePath;
    try {
        if (auto bytes = ReadAll(path)) return bytes;
    } catch (const IOError& e) {
        Debug::LogError(std::string("Custom.FileUtil.ReadDataInPackagedAssets:") + e.what());
    }
    Debug::LogErrorFormat("Custom.FileUtil.ReadDataInPackagedAssets:读取文件{0}文件失败", path);
    return std::nullopt;
}

bool FileUtil::WriteTextInCacheDir(const std::string& filePath, const std::string& text) {
    return WriteConfigText(CacheDir() + filePath, text, EncryptOn());
}

bool FileUtil::WriteTextInPackagedAssets(const std::string& filePath, const std::string& text) {
    return WriteConfigText(InnerDataDir() + filePath, text, EncryptOn());
}

bool FileUtil::WriteUnEncryptTextInPackagedAssets(const std::string& filePath,
                                                  const std::string& text) {
    return WriteConfigText(InnerDataDir() + filePath, text, false);
}

std::string FileUtil::EncryptData(const std::string& data) {
    return DESCrypto::Encrypt(data, EncryptKey());
}

std::string FileUtil::DecryptData(const std::string& data) {
    return DESCrypto::Decrypt(data, EncryptKey());
}

// ---- Paths --------------------------------------------------------------------

std::string FileUtil::DealFilePathSlash(const std::string& filePath) {
    std::string out = filePath;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::optional<std::string> FileUtil::GetParentDir(const std::string& path) {
    std::string p = DealFilePathSlash(path);
    if (!p.empty() && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    return p.substr(0, slash) + "/";
}

std::string FileUtil::GetFileNameWithoutExtension(const std::string& filePath) {
    std::string name = FileName(DealFilePathSlash(filePath));
    auto dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return GetParentDir(filePath).value_or("") + name;
}

// ---- Copying ------------------------------------------------------------------

void FileUtil::CopyFile(const std::string& srcPath, const std::string& targetPath) {
    try {
        CopyOne(srcPath, targetPath);
    } catch (const std::exception& e) {
        Debug::LogError(std::string("Custom.FileUtil.CopyFile:") + e.what());
    }
}

void FileUtil::CopyFile(const std::vector<std::string>& fileList, const std::string& srcDir,
                        const std::string& destDir) {
    auto withSlash = [](std::string d) {
        d = DealFilePathSlash(d);
        if (d.empty() || d.back() != '/') d += '/';
        return d;
    };
    std::string src = withSlash(srcDir);
    std::string dest = withSlash(destDir);
    for (auto& file : fileList) {
        try {
            std::string rest = DealFilePathSlash(file);
            for (size_t at; !src.empty() && (at = rest.find(src)) != std::string::npos;)
                rest.erase(at, src.size());
            CopyOne(file, dest + rest);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

void FileUtil::CopyFileAndRename(const std::string& srcPath, const std::string& targetPath,
                                 const std::string& newName) {
    CopyFile(srcPath, targetPath);
    try {
        fs::path target(targetPath);
        fs::path renamed = target.parent_path() / newName;
        if (fs::exists(renamed)) throw IOError("Cannot move onto an existing file", renamed);
        fs::rename(target, renamed);
    } catch (const std::exception& e) {
        Debug::LogError(std::string("CommandBuild.CopyFileAndRename:") + e.what());
    }
}

void FileUtil::CopyDir(const std::string& srcDir, const std::string& destDir) {
    try {
        std::string src = FullDirPath(srcDir).string();
        std::string dest = FullDirPath(destDir).string();
        std::vector<std::string> files;
        GetFileList(src, files);
        CopyFile(files, src, dest);
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

// ---- Listing ------------------------------------------------------------------

void FileUtil::GetFileList(const std::string& dir, std::vector<std::string>& fileList,
                           const std::string& fileType, const std::string& ignoreFileType) {
    std::vector<std::string> types, ignores;
    if (!fileType.empty()) types.push_back(fileType);
    if (!ignoreFileType.empty()) ignores.push_back(ignoreFileType);
    GetFileList(dir, fileList, types, ignores);
}

void FileUtil::GetFileList(const std::string& dir, std::vector<std::string>& fileList,
                           const std::vector<std::string>& fileTypeList,
                           const std::vector<std::string>& ignoreFileTypeList) {
    if (dir.empty()) return;
    auto full = FullDirPath(dir);
    if (!IsDir(full)) {
        Debug::LogErrorFormat("Custom.FileUtil.GetFileList:获取文件列表失败，目录{0}不存在",
                              DealFilePathSlash(full.string()));
        return;
    }
    std::set<fs::path> visited;
    try {
        ListFiles(full, fileList, fileTypeList, ignoreFileTypeList, visited);
    } catch (const fs::filesystem_error& e) {
        throw IOError(e.what(), e.path1());
    }
}

void FileUtil::GetFileListWithWildcard(const std::string& dir, std::vector<std::string>& fileList,
                                       const std::vector<std::string>& fileTypeList,
                                       const std::vector<std::string>& ignoreFileTypeList) {
    auto star = dir.find('*');
    if (star == std::string::npos) {
        GetFileList(dir, fileList, fileTypeList, ignoreFileTypeList);
        return;
    }
    std::string path = DealFilePathSlash(dir);
    star = path.find('*');
    std::string prefix = path.substr(0, star);
    std::string suffix = path.substr(star + 1);
    std::optional<std::string> base =
        prefix.ends_with("/") ? std::optional(prefix) : GetParentDir(prefix);
    if (!base || !IsDir(*base)) {
        Debug::LogErrorFormat("Custom.FileUtil.GetFileListWithWildcard:通配符路径{0}异常", path);
        return;
    }
    std::vector<std::string> listed;
    GetFileList(*base, listed, fileTypeList, ignoreFileTypeList);
    if (suffix.empty()) {
        fileList = std::move(listed);
        return;
    }
    for (auto& file : listed)
        if (file.find(prefix) != std::string::npos && file.find(suffix) != std::string::npos)
            fileList.push_back(file);
}

void FileUtil::GetRelativeFileList(const std::string& fullDirPath, std::vector<FileUnit>& fileList,
                                   const std::optional<std::string>& ignoreFileType) {
    GetRelativeFileList(fullDirPath, "", fileList, FileSearchMode::Ignore, ignoreFileType);
}

void FileUtil::GetRelativeFileList(const std::string& fullDirPath, const std::string& relativePath,
                                   std::vector<FileUnit>& fileList,
                                   const std::optional<std::string>& ignoreFileType) {
    GetRelativeFileList(fullDirPath, relativePath, fileList, FileSearchMode::Ignore,
                        ignoreFileType);
}

void FileUtil::GetRelativeFileListWithSpecialFileType(const std::string& fullDirPath,
                                                      const std::string& relativePath,
                                                      std::vector<FileUnit>& fileList,
                                                      const std::optional<std::string>& fileType) {
    GetRelativeFileList(fullDirPath, relativePath, fileList, FileSearchMode::Special, fileType);
}

void FileUtil::GetRelativeFileList(const std::string& fullDirPath, const std::string& relativePath,
                                   std::vector<FileUnit>& fileList, FileSearchMode mode,
                                   const std::optional<std::string>& fileType) {
    std::set<fs::path> visited;
    ListRelative(fullDirPath, relativePath, fileList, mode, fileType, visited);
}

}  // namespace Custom
