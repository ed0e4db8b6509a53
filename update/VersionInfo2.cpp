#include "update/VersionInfo2.h"

#include <pugixml.hpp>

#include <charconv>
#include <exception>
#include <sstream>

#include "data/DataErrors.h"
#include "data/NumberParser.h"
#include "data/TextUtil.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Text.h"
#include "storage/FileUtil.h"

namespace Custom {

namespace {

// The largest record text read (a setting for games with very many packages).
constexpr std::string_view kMaxBytesSetting = "update.MaxVersionRecordBytes";
constexpr size_t kDefaultMaxBytes = 8u << 20;

const std::string kVersionInfoFilePath = "Config/VersionInfo.xml";

// The XML declaration and the root element of a record document.
pugi::xml_node NewRecordRoot(pugi::xml_document& doc) {
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    return doc.append_child("root");
}

std::string TextOf(const pugi::xml_node& node) {
    return node.text().get();
}

int32_t ParseInt32(const std::string& text) {
    if (auto v = NumberParser::TryParseDecimal<int32_t>(text)) return *v;
    throw FormatError("\"" + text + "\" is not a 32-bit decimal integer");
}

int64_t ParseInt64(const std::string& text) {
    if (auto v = NumberParser::TryParseDecimal<int64_t>(text)) return *v;
    throw FormatError("\"" + text + "\" is not a decimal integer");
}

ResInfoPtr ReadRecord(const pugi::xml_node& element) {
    auto info = std::make_shared<ResInfo>();
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string name = engine::ToLowerAscii(child.name());
        if (name == "resname")
            info->resName = TextOf(child);
        else if (name == "resmd5")
            info->resMD5 = TextOf(child);
        else if (name == "resurl")
            info->resURL = TextOf(child);
        else if (name == "ressize")
            info->resSize = ParseInt32(TextOf(child));
        else if (name == "resrequire")
            info->isResRequire = VersionInfo2::StrBoolParse(TextOf(child));
        else if (name == "resunpackedsize")
            info->resUnpackedSize = ParseInt64(TextOf(child));
    }
    return info;
}

bool HasElementChild(const pugi::xml_node& node) {
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_element) return true;
    return false;
}

void AddText(pugi::xml_node parent, const char* name, const std::optional<std::string>& value) {
    pugi::xml_node n = parent.append_child(name);
    if (value && !value->empty()) n.text().set(value->c_str());
}

void AddText(pugi::xml_node parent, const char* name, const std::string& value) {
    AddText(parent, name, std::optional<std::string>(value));
}

std::string Write(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

void WriteHead(pugi::xml_node root, const VersionInfo2& info, bool withApkMd5) {
    AddText(root, "ProgramVersion", VersionInfo2::FormatVersion(info.ProgramVersion));
    AddText(root, "ApkUrl", info.ApkUrl);
    AddText(root, "ApkMd5", withApkMd5 ? info.ApkMd5 : std::nullopt);
    AddText(root, "IOSAppUrl", info.IOSAppUrl);
    AddText(root, "IOSAppStoreUrl", info.IOSAppStoreUrl);
    AddText(root, "IsAppleAppStore", std::string(info.IsAppleAppStore ? "True" : "False"));
    AddText(root, "IsOpenAutoUpdateInAppStore",
            std::string(info.IsOpenAutoUpdateInAppStore ? "True" : "False"));
}

void WriteFullRecord(pugi::xml_node list, const ResInfo& info, bool require) {
    pugi::xml_node r = list.append_child("Record");
    AddText(r, "ResName", info.resName);
    AddText(r, "ResMD5", info.resMD5);
    AddText(r, "ResURL", info.resURL);
    AddText(r, "ResSize", std::to_string(info.resSize));
    AddText(r, "ResRequire", std::string(require ? "true" : "false"));
}

}  // namespace

bool VersionInfo2::StrBoolParse(std::string_view str) {
    if (str == "0") return false;
    if (str == "1") return true;
    std::string_view word = TextUtil::Trim(str);
    if (TextUtil::EqualsIgnoreCase(word, "true")) return true;
    if (TextUtil::EqualsIgnoreCase(word, "false")) return false;
    throw FormatError("String '" + std::string(str) + "' was not recognized as a valid Boolean.");
}

std::string VersionInfo2::FormatVersion(float version) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, version, std::chars_format::general, 7);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

void VersionInfo2::AddRes(ResInfoPtr info) {
    if (!info || !info->resName)
        throw ArgumentError("VersionInfo2.AddRes: the package has no name (ResName)");
    if (dictRes.contains(*info->resName))
        throw ArgumentError("VersionInfo2.AddRes: a package named \"" + *info->resName +
                            "\" is already in the record");
    std::string key = *info->resName;
    dictRes.Add(std::move(key), std::move(info));
}

std::shared_ptr<VersionInfo2> VersionInfo2::ParseData(std::string_view xmlContent) {
    auto record = std::make_shared<VersionInfo2>();
    const auto limit = static_cast<size_t>(
        NumberParser::PositiveSetting<int64_t>(kMaxBytesSetting, kDefaultMaxBytes));
    if (xmlContent.size() > limit) {
        engine::Debug::LogErrorFormat(
            "VersionInfo2.ParseData: the record is {0} bytes, more than the limit of {1} (setting "
            "\"{2}\")",
            xmlContent.size(), limit, kMaxBytesSetting);
        return record;
    }
    try {
        pugi::xml_document doc;
        pugi::xml_parse_result parsed = doc.load_buffer(xmlContent.data(), xmlContent.size(),
                                                        pugi::parse_default, pugi::encoding_utf8);
        pugi::xml_node root = doc.document_element();
        if (!parsed || !root) {
            if (!root || xmlContent.empty()) {
                engine::Debug::LogError("VersionInfo2.ParseData:XML Data Error");
                return record;
            }
            throw FormatError(std::string("XML: ") + parsed.description() + " at offset " +
                              std::to_string(parsed.offset));
        }
        for (const pugi::xml_node& child : root.children()) {
            if (child.type() != pugi::node_element) continue;
            const std::string name = engine::ToLowerAscii(child.name());
            if (name == "programversion") {
                record->ProgramVersion = NumberParser::ParseFloat(TextOf(child));
            } else if (name == "apkurl") {
                record->ApkUrl = TextOf(child);
            } else if (name == "apkmd5") {
                record->ApkMd5 = TextOf(child);
            } else if (name == "iosappurl") {
                record->IOSAppUrl = TextOf(child);
            } else if (name == "iosappstoreurl") {
                record->IOSAppStoreUrl = TextOf(child);
            } else if (name == "isappleappstore") {
                record->IsAppleAppStore = StrBoolParse(TextOf(child));
            } else if (name == "isopenautoupdateinappstore") {
                record->IsOpenAutoUpdateInAppStore = StrBoolParse(TextOf(child));
            } else if (name == "resinfo") {
                for (const pugi::xml_node& element : child.children()) {
                    if (element.type() != pugi::node_element || !HasElementChild(element)) continue;
                    ResInfoPtr info = ReadRecord(element);
                    if (!info->resName)
                        throw ArgumentError(
                            "VersionInfo2.ParseData: a package record has no "
                            "ResName; the packages from here on are left out");
                    if (record->dictRes.contains(*info->resName)) {
                        engine::Debug::LogErrorFormat("VersionInfo2.ParseData:更新资源包名{0}重复",
                                                      *info->resName);
                        continue;
                    }
                    record->AddRes(std::move(info));
                }
            }
        }
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
    }
    return record;
}

std::string VersionInfo2::Serialize(const VersionInfo2& versionInfo) {
    pugi::xml_document doc;
    pugi::xml_node root = NewRecordRoot(doc);
    AddText(root, "ProgramVersion", FormatVersion(versionInfo.ProgramVersion));
    pugi::xml_node list = root.append_child("ResInfo");
    for (const auto& [name, info] : versionInfo.dictRes) {
        pugi::xml_node r = list.append_child("Record");
        AddText(r, "ResName", name);
        AddText(r, "ResMD5", info ? info->resMD5 : std::nullopt);
    }
    return Write(doc);
}

std::string VersionInfo2::SerializeInEditor(const std::vector<ResInfoPtr>& listResInfo) {
    std::optional<std::string> text = FileUtil::ReadDataInPackagedAssets(kVersionInfoFilePath);
    auto package = ParseData(text ? *text : std::string());
    pugi::xml_document doc;
    pugi::xml_node root = NewRecordRoot(doc);
    WriteHead(root, *package, false);
    pugi::xml_node list = root.append_child("ResInfo");
    for (const auto& info : listResInfo)
        if (info) WriteFullRecord(list, *info, false);
    return Write(doc);
}

std::string VersionInfo2::SerializeFull(const VersionInfo2& versionInfo) {
    pugi::xml_document doc;
    pugi::xml_node root = NewRecordRoot(doc);
    WriteHead(root, versionInfo, true);
    pugi::xml_node list = root.append_child("ResInfo");
    for (const auto& [name, info] : versionInfo.dictRes) {
        if (!info) continue;
        WriteFullRecord(list, *info, info->isResRequire);
        if (info->resUnpackedSize > 0)
            AddText(list.last_child(), "ResUnpackedSize", std::to_string(info->resUnpackedSize));
    }
    return Write(doc);
}

}  // namespace Custom
