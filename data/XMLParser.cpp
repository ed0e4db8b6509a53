#include "data/XMLParser.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "data/DataErrors.h"
#include "data/NumberParser.h"
#include "data/TextUtil.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Resources.h"
#include "storage/FileUtil.h"

namespace Custom {

namespace {

// The element's own text: its text and CDATA children, joined.
std::string_view ElementText(const pugi::xml_node& element, std::string& scratch) {
    pugi::xml_node first;
    int pieces = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) continue;
        if (pieces++ == 0) first = c;
    }
    if (pieces == 0) return {};
    if (pieces == 1) return first.value();
    scratch.clear();
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) scratch += c.value();
    return scratch;
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

// The element written back as XML, on one line.
std::string ElementXml(const pugi::xml_node& element) {
    StringWriter w;
    element.print(w, "", pugi::format_raw);
    return w.text;
}

// Line and column (1-based) of a byte offset.
std::pair<size_t, size_t> LineColumn(std::string_view text, ptrdiff_t offset) {
    const size_t end = std::min(text.size(), static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)));
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < end; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    return {line, end - lineStart + 1};
}

std::string StripResourceExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    const std::string_view ext = std::string_view(path).substr(dot);
    for (const char* known : {".txt", ".xml", ".bytes", ".json", ".lua"})
        if (ext == known) return path.substr(0, dot);
    return path;
}

}  // namespace

std::string_view XMLParser::FieldName(std::string_view tag) {
    if (tag.size() >= 3 && tag[tag.size() - 2] == '_') {
        switch (tag.back()) {
            case 'i':
            case 's':
            case 'f':
            case 'l':
            case 'k':
            case 'm':
                return tag.substr(0, tag.size() - 2);
            default:
                break;
        }
    }
    return tag;
}

bool XMLParser::LoadXmlFile(const std::string& fileName, std::optional<XmlTable>& map) {
    std::optional<std::string> text;
    try {
        text = FileUtil::ReadData(fileName);
    } catch (const std::exception& e) {
        map.reset();
        engine::Debug::LogError(
            engine::Format("XMLParser.LoadXmlFile:{0}: {1}", fileName, e.what()));
        return false;
    }
    return LoadText(text, fileName, map);
}

bool XMLParser::LoadXmlFileFromResources(const std::string& fileName,
                                         std::optional<XmlTable>& map) {
    std::optional<std::string> text = engine::Resources::LoadText(fileName);
    if (!text) text = engine::Resources::LoadText(StripResourceExtension(fileName));
    return LoadText(text, fileName, map);
}

namespace {

pugi::xml_node ParseDocument(std::optional<std::string_view> xmlContent, std::string_view fileName,
                             pugi::xml_document& doc) {
    if (!xmlContent)
        throw FormatError(engine::Format("XMLParser.LoadText:{0}: no text to parse", fileName));
    const pugi::xml_parse_result result = doc.load_buffer(xmlContent->data(), xmlContent->size(),
                                                          pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        const auto [line, column] = LineColumn(*xmlContent, result.offset);
        throw FormatError(engine::Format("XMLParser.LoadText:{0}({1},{2}): {3}", fileName, line,
                                         column, result.description()));
    }
    const pugi::xml_node root = doc.document_element();
    if (!root)
        throw FormatError(engine::Format("XMLParser.LoadText:{0}: no root element", fileName));
    return root;
}

}  // namespace

bool XMLParser::LoadText(std::optional<std::string_view> xmlContent, std::string_view fileName,
                         std::optional<XmlTable>& map) {
    map.reset();
    try {
        pugi::xml_document doc;
        map = LoadXmlImp(ParseDocument(xmlContent, fileName, doc), fileName);
        return true;
    } catch (const std::exception& e) {
        map.reset();
        engine::Debug::LogError(e.what());
        return false;
    }
}

bool XMLParser::ReadText(std::optional<std::string_view> xmlContent, std::string_view fileName,
                         pugi::xml_document& doc, const std::function<void(XmlRowView&)>& row) {
    try {
        ReadRows(ParseDocument(xmlContent, fileName, doc), fileName, row);
        return true;
    } catch (const std::exception& e) {
        engine::Debug::LogError(e.what());
        return false;
    }
}

void XMLParser::WarnRepeatedKey(int32_t key, std::string_view fileName) {
    engine::Debug::LogWarningFormat("Key {0} already exist in {1}", key, fileName);
}

void XMLParser::ReadRows(const pugi::xml_node& element, std::string_view fileName,
                         const std::function<void(XmlRowView&)>& row) {
    XmlRowView view;
    size_t rowNo = 0;
    for (pugi::xml_node r = element.first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element) continue;
        ++rowNo;
        view.keys.clear();
        view.fields.clear();
        view.joined.clear();
        int index = 0;
        for (pugi::xml_node field = r.first_child(); field; field = field.next_sibling()) {
            if (field.type() != pugi::node_element) continue;
            const std::string_view tag = field.name();
            const std::string_view name = FieldName(tag);
            std::string scratch;
            std::string_view text = TextUtil::Trim(ElementText(field, scratch));
            if (!scratch.empty() && text.data() >= scratch.data() &&
                text.data() <= scratch.data() + scratch.size()) {
                const size_t at = static_cast<size_t>(text.data() - scratch.data());
                view.joined.push_back(std::move(scratch));
                text = std::string_view(view.joined.back()).substr(at, text.size());
            }
            if (name == "id") {
                const auto key = NumberParser::TryParseDecimal<int32_t>(text);
                if (!key)
                    throw FormatError(
                        engine::Format("XMLParser.LoadXmlImp:{0}: row NO.{1} has the id '{2}', "
                                       "which is not a 32-bit integer",
                                       fileName, rowNo, text));
                view.keys.push_back(*key);
            } else if (std::find_if(view.fields.begin(), view.fields.end(), [&](const auto& f) {
                           return f.first == name;
                       }) != view.fields.end()) {
                engine::Debug::LogWarningFormat("Key {0} already exist, index {1} of {2}.", tag,
                                                index, ElementXml(field));
            } else {
                view.fields.emplace_back(name, text);
            }
            ++index;
        }
        if (index == 0) {
            engine::Debug::LogWarning("empty row in row NO." + std::to_string(rowNo) + " of " +
                                      std::string(fileName));
            continue;
        }
        row(view);
    }
}

XmlTable XMLParser::LoadXmlImp(const pugi::xml_node& element, std::string_view fileName) {
    XmlTable result;
    size_t rows = 0;
    for (pugi::xml_node row = element.first_child(); row; row = row.next_sibling())
        rows += row.type() == pugi::node_element;
    result.reserve(rows);
    std::vector<int32_t> fresh;
    ReadRows(element, fileName, [&](XmlRowView& view) {
        fresh.clear();
        for (const int32_t key : view.keys) {
            if (result.contains(key) || std::find(fresh.begin(), fresh.end(), key) != fresh.end())
                WarnRepeatedKey(key, fileName);
            else
                fresh.push_back(key);
        }
        if (fresh.empty()) return;
        XmlRow fields;
        fields.reserve(view.fields.size());
        for (const auto& [name, text] : view.fields)
            fields.Add(std::string(name), std::string(text));
        for (size_t i = 0; i + 1 < fresh.size(); ++i) result.Add(fresh[i], fields);
        result.Add(fresh.back(), std::move(fields));
    });
    return result;
}

}  // namespace Custom
