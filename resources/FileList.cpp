// The file list ("Config/FileListInfo.xml") and its build-side operations.
#include "resources/FileList.h"

#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Text.h"
#include "resources/ResourcePaths.h"
#include "storage/FileUtil.h"
#include "storage/StorageErrors.h"

namespace fs = std::filesystem;

namespace Custom {

namespace {

std::string LastComponent(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The system flag: bundle names in the list are lower case.
bool IsUseAssetBundle() {
    return SystemConfig::Instance()->IsUseAssetBundle;
}

}  // namespace

bool FileList::ParseFileList(std::string_view xmlText, std::map<std::string, std::string>& out) {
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

void FileList::LoadFileList() {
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

std::vector<std::string> FileList::GenerateFileList(const std::string& rootDir) {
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

std::string FileList::GetFileListXMLString(const std::vector<std::string>& fileList,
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

size_t FileList::SaveFileList() {
    std::string folder = IsUseAssetBundle()
                             ? ResourcePaths::AssetBundlesResDirInPackagedAssetsPath()
                             : ResourcePaths::DirForAssetBundlesBuildFrom();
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

std::string FileList::GetFilePathByFileName(const std::string& fileName) {
    std::string key = fileName;
    if (IsUseAssetBundle()) {
        key = engine::ToLowerAscii(fileName);
        if (!key.ends_with(ResourcePaths::mAssetBundleSuffix))
            key += ResourcePaths::mAssetBundleSuffix;
    }
    auto it = m_DictFileInfo.find(key);
    return it == m_DictFileInfo.end() ? fileName : it->second;
}

}  // namespace Custom
