// The code archive ("code.bytes") and the file list ("Config/FileListInfo.xml")
// of the resource manager, with their build-side operations.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Text.h"
#include "engine/WebRequest.h"
#include "engine/World.h"
#include "resources/MemoryZip.h"
#include "resources/ResourcesManager.h"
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

std::string ResourcesManager::LuaZipFileFullPath() {
    return WorkDirInProject() + LuaZipFileName;
}

std::string ResourcesManager::LuaDirForBuild() {
    return WorkDirInProject() + "Lua";
}

std::string ResourcesManager::DirForAssetBundlesBuildFrom() {
    return engine::Platform::Instance().dataPath + "/Resources/" + DirNameForAssetBundlesBuildFrom +
           "/";
}

// ---- the code archive ----

void ResourcesManager::LoadLuaZipFile(const std::string& luaCodeZipFileName,
                                      std::function<void(bool)> loadFinish) {
    engine::Ref<ResourcesManager> self(this);
    StartCoroutine(
        LoadLuaZipFileImp(luaCodeZipFileName, [self, loadFinish](std::optional<std::string> bytes) {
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
        }));
}

engine::Routine ResourcesManager::LoadLuaZipFileImp(
    std::string luaCodeZipFileName, std::function<void(std::optional<std::string>)> loadFinish) {
    return LoadLuaZipRoutine(GetFileFinalPath(luaCodeZipFileName), std::move(loadFinish));
}

engine::Routine ResourcesManager::LoadLuaZipRoutine(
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

void ResourcesManager::ParseZip(const std::string& zipFileData) {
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

const std::string* ResourcesManager::FindLuaScriptData(const std::string& fileName) const {
    auto it = m_DictLuaScriptData.find(engine::ToLowerAscii(fileName));
    return it == m_DictLuaScriptData.end() ? nullptr : &it->second;
}

std::optional<std::string> ResourcesManager::GetLuaScriptDataFromZip(
    const std::string& fileName) const {
    const std::string key = engine::ToLowerAscii(fileName);
    auto it = m_DictLuaScriptData.find(key);
    if (it != m_DictLuaScriptData.end()) return it->second;
    if (!m_IsInitLuaZipData)
        engine::Debug::LogErrorFormat(
            "ResourcesManager.GetLuaScriptDataFromZip:读取Lua文件{0}失败，Lua代码库未初始化", key);
    return std::nullopt;
}

std::string ResourcesManager::EncryptLuaCode(const std::string& data) {
    if (!SystemConfig::Instance()->IsEncryptLuaCode) return data;
    return DESCrypto::Encrypt(data, FileUtil::EncryptKey());
}

std::string ResourcesManager::DecryptLuaCode(const std::string& data) {
    if (!SystemConfig::Instance()->IsEncryptLuaCode) return data;
    return DESCrypto::Decrypt(data, FileUtil::EncryptKey());
}

void ResourcesManager::EncryptLuaCodeFile(const std::string& filePath) {
    if (!SystemConfig::Instance()->IsEncryptLuaCode) return;
    DESCrypto::EncryptFile(filePath, FileUtil::EncryptKey());
}

void ResourcesManager::GetLuaZipFileMD5(const std::string& luaCodeZipFileName,
                                        std::function<void(std::string)> getFinish) {
    StartCoroutine(
        LoadLuaZipFileImp(luaCodeZipFileName, [getFinish](std::optional<std::string> bytes) {
            std::string digest;
            if (bytes)
                digest = MD5Tool::Get(*bytes);
            else
                engine::Debug::LogError("ResourcesManager.GetLuaZipFileMD5:加载Lua代码文件失败");
            if (getFinish) engine::World::Guard([&] { getFinish(digest); });
        }));
}

void ResourcesManager::GetMainLuaZipFileMD5(std::function<void(std::string)> getFinish) {
    GetLuaZipFileMD5(LuaZipFileName, std::move(getFinish));
}

std::string ResourcesManager::PackLuaZip(const std::string& luaDir) {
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

// ---- the file list ----

bool ResourcesManager::ParseFileList(std::string_view xmlText,
                                     std::map<std::string, std::string>& out) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(xmlText.data(), xmlText.size());
    if (!parsed) {
        engine::Debug::LogErrorFormat("ResourcesManager.LoadFileList: {0} is not XML ({1})",
                                      FileListConfigFileName, parsed.description());
        return false;
    }
    pugi::xml_node root = doc.document_element();
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node child : root.children())
        if (child.type() == pugi::node_element) children.push_back(child);
    for (size_t i = 0; i + 1 < children.size(); i += 2) {
        std::string key = children[i].text().get();
        std::string value = children[i + 1].text().get();
        if (out.count(key)) {
            engine::Debug::LogErrorFormat("ResourcesManager.LoadFileList:资源名{0}重复", key);
            continue;
        }
        out.emplace(std::move(key), std::move(value));
    }
    if (children.size() % 2)
        engine::Debug::LogErrorFormat(
            "ResourcesManager.LoadFileList: {0} ends with the unpaired entry \"{1}\"; it is "
            "ignored",
            FileListConfigFileName, children.back().text().get());
    return true;
}

void ResourcesManager::LoadFileList() {
    std::optional<std::string> text;
    try {
        text = FileUtil::ReadData(FileListConfigFileName);
    } catch (const std::exception& e) {
        engine::Debug::LogErrorFormat("ResourcesManager.LoadFileList: cannot read {0}: {1}",
                                      FileListConfigFileName, e.what());
        return;
    }
    if (!text) {
        engine::Debug::LogWarningFormat(
            "ResourcesManager.LoadFileList: no {0} in the cache or the package; bundle names "
            "stand for themselves",
            FileListConfigFileName);
        return;
    }
    ParseFileList(*text, m_DictFileInfo);
}

std::vector<std::string> ResourcesManager::GenerateFileList(const std::string& rootDir) {
    std::vector<std::string> all;
    FileUtil::GetFileList(rootDir, all);
    std::vector<std::string> kept;
    std::map<std::string, size_t> byName;
    for (auto& path : all) {
        const std::string name = LastComponent(path);
        auto it = byName.find(name);
        if (it == byName.end()) {
            byName.emplace(name, kept.size());
            kept.push_back(path);
        } else if (!name.ends_with(".meta")) {
            kept[it->second] = path;
        }
    }
    return kept;
}

std::string ResourcesManager::GetFileListXMLString(const std::vector<std::string>& fileList,
                                                   const std::string& removePath) {
    const bool lower = IsUseAssetBundle();
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("root");
    for (const std::string& path : fileList) {
        const std::string name = LastComponent(path);
        if (engine::ToLowerAscii(fs::path(name).extension().string()) == ".meta") continue;
        std::string rest = engine::ReplaceAll(path, removePath, "");
        std::string key = lower ? engine::ToLowerAscii(name) : name;
        if (lower) rest = engine::ToLowerAscii(rest);
        root.append_child("k").text().set(key.c_str());
        root.append_child("v").text().set(rest.c_str());
    }
    std::ostringstream ss;
    doc.save(ss, "  ", pugi::format_default, pugi::encoding_utf8);
    return ss.str();
}

size_t ResourcesManager::SaveFileList() {
    std::string folder = IsUseAssetBundle() ? AssetBundlesResDirInPackagedAssetsPath()
                                            : DirForAssetBundlesBuildFrom();
    // The listing gives absolute, normalised paths; the folder is removed in that form.
    std::error_code ec;
    fs::path abs = fs::absolute(folder, ec).lexically_normal();
    folder = abs.generic_string();
    if (!folder.ends_with("/")) folder += "/";
    std::vector<std::string> list = GenerateFileList(folder);
    if (!FileUtil::WriteTextInPackagedAssets(FileListConfigFileName,
                                             GetFileListXMLString(list, folder)))
        throw IOError("Cannot write the file list (the log says why)", FileListConfigFileName);
    return static_cast<size_t>(std::count_if(list.begin(), list.end(), [](const std::string& p) {
        return engine::ToLowerAscii(fs::path(p).extension().string()) != ".meta";
    }));
}

std::string ResourcesManager::GetFilePathByFileName(const std::string& fileName) {
    std::string key = fileName;
    if (IsUseAssetBundle()) {
        key = engine::ToLowerAscii(fileName);
        if (!key.ends_with(mAssetBundleSuffix)) key += mAssetBundleSuffix;
    }
    auto it = m_DictFileInfo.find(key);
    return it == m_DictFileInfo.end() ? fileName : it->second;
}

}  // namespace Custom
