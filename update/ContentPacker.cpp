#include "update/ContentPacker.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "data/NumberParser.h"
#include "engine/FileRead.h"
#include "storage/AtomicFile.h"
#include "storage/FileUtil.h"
#include "storage/MD5Tool.h"
#include "storage/ZIPTool.h"
#include "update/PackageInstaller.h"
#include "update/VersionSignature.h"

namespace fs = std::filesystem;

using json = nlohmann::json;

namespace Custom {

namespace {

// A regular file only (a FIFO there would hold the tool).
std::string ReadAll(const fs::path& path) {
    auto text = engine::ReadRegularFile(path.string());
    if (!text) throw std::runtime_error("cannot read " + path.string());
    return std::move(*text);
}

void WriteAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    FileUtil::ReplaceFileAtomically(path.string(), text);
}

std::optional<std::string> Text(const json& j, const char* key) {
    if (!j.contains(key) || j[key].is_null()) return std::nullopt;
    if (j[key].is_string()) return j[key].get<std::string>();
    if (j[key].is_number()) return j[key].dump();
    throw std::runtime_error(std::string("content.json: \"") + key + "\" must be a text");
}

bool Flag(const json& j, const char* key) {
    if (!j.contains(key)) return false;
    if (!j[key].is_boolean())
        throw std::runtime_error(std::string("content.json: \"") + key +
                                 "\" must be true or false");
    return j[key].get<bool>();
}

// A record table of name -> text fields, one "Record" per row.
std::string Table(const std::vector<std::vector<std::pair<std::string, std::string>>>& rows) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("root");
    for (const auto& row : rows) {
        pugi::xml_node r = root.append_child("Record");
        for (const auto& [k, v] : row) r.append_child(k.c_str()).text().set(v.c_str());
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

int64_t TreeBytes(const fs::path& dir) {
    int64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) total += static_cast<int64_t>(e.file_size());
    return total;
}

bool ValidName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    });
}

}  // namespace

ContentPacker::Result ContentPacker::Pack(const Options& options) {
    const fs::path src = options.source;
    const fs::path out = options.output;
    if (!fs::is_directory(src)) throw std::runtime_error("no source folder " + src.string());
    if (!fs::is_directory(src / "packages"))
        throw std::runtime_error("no packages folder " + (src / "packages").string());

    json config = json::object();
    if (fs::exists(src / "content.json")) {
        config = json::parse(ReadAll(src / "content.json"), nullptr, false);
        if (config.is_discarded() || !config.is_object())
            throw std::runtime_error((src / "content.json").string() + " is not a JSON object");
    }
    std::string base = options.baseURL ? *options.baseURL : Text(config, "BaseURL").value_or("");
    if (!base.empty() && base.back() != '/') base += '/';
    std::set<std::string> optional;
    if (config.contains("Optional")) {
        if (!config["Optional"].is_array())
            throw std::runtime_error("content.json: \"Optional\" must be a list of package names");
        for (const auto& n : config["Optional"]) optional.insert(n.get<std::string>());
    }

    // Nothing is written when a record's name holds something no file may replace.
    for (const char* name : {"VersionInfo.xml", "ServerURLConfig.xml", "CfgURLConfig.xml"})
        AtomicFile::CheckReplaceable(out / name);
    // The previous record tells which packages changed.
    VersionInfo2Ptr previous;
    if (fs::exists(out / "VersionInfo.xml"))
        previous =
            VersionInfo2::ParseData(VersionSignature::Unsigned(ReadAll(out / "VersionInfo.xml")));

    Result result;
    auto record = std::make_shared<VersionInfo2>();
    std::string version = Text(config, "ProgramVersion").value_or("1.0");
    record->ProgramVersion = NumberParser::ParseFloat(version);
    record->ApkUrl = Text(config, "ApkUrl");
    record->ApkMd5 = Text(config, "ApkMd5");
    record->IOSAppUrl = Text(config, "IOSAppUrl");
    record->IOSAppStoreUrl = Text(config, "IOSAppStoreUrl");
    record->IsAppleAppStore = Flag(config, "IsAppleAppStore");
    record->IsOpenAutoUpdateInAppStore = Flag(config, "IsOpenAutoUpdateInAppStore");

    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(src / "packages"))
        if (e.is_directory()) folders.push_back(e.path());
    std::sort(folders.begin(), folders.end());
    fs::create_directories(out / "packages");
    std::set<std::string> archives;
    for (const auto& folder : folders) {
        const std::string name = folder.filename().string();
        if (!ValidName(name))
            throw std::runtime_error(
                "package folder names use letters, digits, '-', '_' and '.': " + folder.string());
        const std::string file = name + ".zip";
        const fs::path zip = out / "packages" / file;
        std::vector<std::string> scripts;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() &&
                PackageInstaller::IsLooseScript(e.path().filename().string()))
                scripts.push_back(name + "/" + fs::relative(e.path(), folder).generic_string());
        std::sort(scripts.begin(), scripts.end());
        result.looseScripts.insert(result.looseScripts.end(), scripts.begin(), scripts.end());
        ZIPTool::CompressDirectory(folder, zip, options.zipLevel, false, true);
        auto info = std::make_shared<ResInfo>();
        info->resName = file;
        info->resMD5 = MD5Tool::GetByFilePath(zip);
        auto size = fs::file_size(zip);
        if (size > static_cast<uintmax_t>(INT32_MAX))
            throw std::runtime_error(zip.string() + " is larger than 2 GiB, the record's limit");
        info->resSize = static_cast<int32_t>(size);
        info->resURL = base + "packages/" + file;
        info->isResRequire = !optional.count(name);
        info->resUnpackedSize = TreeBytes(folder);
        bool changed = true;
        if (previous)
            if (const ResInfoPtr* old = previous->dictRes.Find(file); old && *old)
                changed = (*old)->resMD5 != info->resMD5;
        record->AddRes(info);
        result.packages.push_back({info, changed});
        archives.insert(file);
    }
    for (const auto& e : fs::directory_iterator(out / "packages"))
        if (e.path().extension() == ".zip" && e.symlink_status().type() == fs::file_type::regular &&
            !archives.count(e.path().filename().string())) {
            result.removed.push_back(e.path().filename().string());
            fs::remove(e.path());
        }

    std::string text = VersionInfo2::SerializeFull(*record);
    if (options.signKeyFile) {
        std::string key = ReadAll(*options.signKeyFile);
        try {
            text = VersionSignature::Sign(text, key);
        } catch (const std::exception& e) {
            throw std::runtime_error(*options.signKeyFile + ": " + e.what());
        }
        result.signedRecord = true;
    }
    WriteAll(out / "VersionInfo.xml", text);

    std::vector<std::vector<std::pair<std::string, std::string>>> urls;
    int id = 0;
    for (const char* n : {"androidversion", "iosversion", "windowsversion"})
        urls.push_back(
            {{"id", std::to_string(id++)}, {"name", n}, {"url", base + "VersionInfo.xml"}});
    if (config.contains("Urls")) {
        if (!config["Urls"].is_object())
            throw std::runtime_error("content.json: \"Urls\" must map names to URLs");
        for (const auto& [n, u] : config["Urls"].items())
            urls.push_back(
                {{"id", std::to_string(id++)},
                 {"name", n},
                 {"url", (u.get<std::string>().find("://") == std::string::npos ? base : "") +
                             u.get<std::string>()}});
    }
    WriteAll(out / "ServerURLConfig.xml", Table(urls));
    WriteAll(out / "CfgURLConfig.xml",
             Table({{{"id", "0"},
                     {"version", Text(config, "Version").value_or(version)},
                     {"url", base + "ServerURLConfig.xml"}}}));
    // The pages' files, each replaced whole (never written into a node at the name).
    if (fs::is_directory(src / "pages"))
        for (const auto& e : fs::recursive_directory_iterator(src / "pages"))
            if (e.is_regular_file())
                WriteAll(out / "pages" / fs::relative(e.path(), src / "pages"), ReadAll(e.path()));
    result.record = record;
    return result;
}

}  // namespace Custom
