// The code archive ("code.bytes"): reading, unsealing and unpacking it, the
// look-ups of the script loader, and packing and sealing it for builds.
#include "resources/CodeArchive.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Text.h"
#include "engine/WebRequest.h"
#include "engine/World.h"
#include "resources/MemoryZip.h"
#include "resources/ResourcePaths.h"
#include "storage/DESCrypto.h"
#include "storage/FileUtil.h"
#include "storage/MD5Tool.h"
#include "storage/StorageErrors.h"

namespace fs = std::filesystem;

namespace Custom {

namespace {

std::string LastComponent(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What the system flag says the code archive must be, for a file that is not one.
std::string WhyNotAnArchive(const std::string& bytes) {
    if (SystemConfig::Instance()->IsEncryptLuaCode)
        return "with IsEncryptLuaCode on, the archive must be sealed with the key of "
               "FileUtil.EncryptKey";
    try {
        ZipLimits limits;
        MemoryZip::Read(DESCrypto::Decrypt(bytes, FileUtil::EncryptKey()), limits);
        return "the archive is sealed with the key of FileUtil.EncryptKey, but IsEncryptLuaCode "
               "is off: turn the flag on in Config/SystemConfig.xml, or pack the archive without "
               "sealing it";
    } catch (const std::exception&) {
    }
    return "with IsEncryptLuaCode off, the archive must be a plain ZIP archive";
}

}  // namespace

std::string CodeArchive::LuaZipFileFullPath() {
    return ResourcePaths::WorkDirInProject() + LuaZipFileName;
}

std::string CodeArchive::LuaDirForBuild() {
    return ResourcePaths::WorkDirInProject() + "Lua";
}

// ---- the code archive ----

engine::Routine CodeArchive::LoadLuaZipFile(const std::string& luaCodeZipFileName,
                                            std::function<void(bool)> loadFinish) {
    PartRef<CodeArchive> self = m_Life.Ref();
    return LoadLuaZipFileImp(
        luaCodeZipFileName, [self, loadFinish](std::optional<std::string> bytes) {
            bool ok = false;
            if (!bytes) {
                engine::Debug::LogError("ResourcesManager.InitLuaZipFile:加载Lua代码文件失败");
            } else if (self) {
                try {
                    self->ParseZip(DecryptLuaCode(*bytes));
                    self->m_IsInitLuaZipData = true;
                    ok = true;
                } catch (const std::exception& e) {
                    engine::Debug::LogErrorFormat(
                        "ResourcesManager.InitLuaZipFile:加载Lua代码文件失败 ({0}; {1})", e.what(),
                        WhyNotAnArchive(*bytes));
                }
            }
            if (loadFinish) engine::World::Guard([&] { loadFinish(ok); });
        });
}

engine::Routine CodeArchive::LoadLuaZipFileImp(
    const std::string& luaCodeZipFileName,
    std::function<void(std::optional<std::string>)> loadFinish) {
    return LoadLuaZipRoutine(ResourcePaths::GetFileFinalPath(luaCodeZipFileName),
                             std::move(loadFinish));
}

engine::Routine CodeArchive::LoadLuaZipRoutine(
    std::string path, std::function<void(std::optional<std::string>)> done) {
    std::optional<std::string> bytes;
    if (path.find("://") != std::string::npos) {
        auto request = engine::WebRequest::Get(path);
        while (!request->IsDone()) co_await engine::NextFrame();
        if (request->Error().empty())
            bytes = request->Bytes();
        else
            engine::Debug::LogErrorFormat("ResourcesManager: cannot read {0}: {1}", path,
                                          request->Error());
    } else {
        bytes = ReadWholeFile(path);
        if (!bytes) engine::Debug::LogErrorFormat("ResourcesManager: no file at {0}", path);
    }
    if (done) engine::World::Guard([&] { done(std::move(bytes)); });
}

void CodeArchive::ParseZip(const std::string& zipFileData) {
    ZipLimits limits;
    for (ZipEntry& e : MemoryZip::Read(zipFileData, limits)) {
        if (e.isDirectory || e.name.ends_with(".meta")) continue;
        const std::string name = LastComponent(e.name);
        if (name.empty()) continue;
        const std::string bare = engine::ToLowerAscii(name);
        if (m_DictLuaScriptData.count(bare)) {
            engine::Debug::LogErrorFormat("ResourcesManager.InitZip:Zip中文件名{0}重复", bare);
            continue;
        }
        std::string key = engine::ToLowerAscii(e.name);
        if (m_DictLuaScriptData.count(key)) {
            engine::Debug::LogErrorFormat(
                "ResourcesManager.InitZip: the entry {0} appears twice (letter case ignored); the "
                "first is kept",
                e.name);
            continue;
        }
        m_DictLuaScriptData.emplace(std::move(key), std::move(e.data));
    }
}

const std::string* CodeArchive::FindLuaScriptData(const std::string& fileName) const {
    auto it = m_DictLuaScriptData.find(engine::ToLowerAscii(fileName));
    return it == m_DictLuaScriptData.end() ? nullptr : &it->second;
}

std::optional<std::string> CodeArchive::GetLuaScriptDataFromZip(const std::string& fileName) const {
    const std::string key = engine::ToLowerAscii(fileName);
    auto it = m_DictLuaScriptData.find(key);
    if (it != m_DictLuaScriptData.end()) return it->second;
    if (!m_IsInitLuaZipData)
        engine::Debug::LogErrorFormat(
            "ResourcesManager.GetLuaScriptDataFromZip:读取Lua文件{0}失败，Lua代码库未初始化", key);
    return std::nullopt;
}

std::string CodeArchive::EncryptLuaCode(const std::string& data) {
    if (!SystemConfig::Instance()->IsEncryptLuaCode) return data;
    return DESCrypto::Encrypt(data, FileUtil::EncryptKey());
}

std::string CodeArchive::DecryptLuaCode(const std::string& data) {
    if (!SystemConfig::Instance()->IsEncryptLuaCode) return data;
    return DESCrypto::Decrypt(data, FileUtil::EncryptKey());
}

void CodeArchive::EncryptLuaCodeFile(const std::string& filePath) {
    if (!SystemConfig::Instance()->IsEncryptLuaCode) return;
    DESCrypto::EncryptFile(filePath, FileUtil::EncryptKey());
}

engine::Routine CodeArchive::GetLuaZipFileMD5(const std::string& luaCodeZipFileName,
                                              std::function<void(std::string)> getFinish) {
    return LoadLuaZipFileImp(luaCodeZipFileName, [getFinish](std::optional<std::string> bytes) {
        std::string digest;
        if (bytes)
            digest = MD5Tool::Get(*bytes);
        else
            engine::Debug::LogError("ResourcesManager.GetLuaZipFileMD5:加载Lua代码文件失败");
        if (getFinish) engine::World::Guard([&] { getFinish(digest); });
    });
}

std::string CodeArchive::PackLuaZip(const std::string& luaDir) {
    const fs::path root(luaDir);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) throw IOError("not a script folder", root);
    std::vector<std::string> files;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(".")) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && !it->path().string().ends_with(".meta"))
            files.push_back(fs::relative(it->path(), root).generic_string());
    }
    if (ec) throw IOError("cannot list the script folder (" + ec.message() + ")", root);
    std::sort(files.begin(), files.end());
    std::vector<ZipEntry> entries;
    for (auto& f : files) {
        auto bytes = ReadWholeFile((root / f).string());
        if (!bytes) throw IOError("cannot read", root / f);
        entries.push_back({"Lua/" + f, false, std::move(*bytes)});
    }
    return MemoryZip::Write(entries);
}

}  // namespace Custom
