// Lua exposure of the XML record-table parser: the table, or nil when the file
// or text does not parse.
#include "data/SystemConfig.h"
#include "data/XMLParser.h"
#include "script/BindSupport.h"

namespace brio::lua {

void BindXMLParser() {
    using Custom::XMLParser;
    using Custom::XmlTable;
    using S = const std::string&;
    Binder<XMLParser> b;
    b.Name("XMLParser", "Custom")
        .Method("LoadXmlFile",
                [](S fileName) {
                    std::optional<XmlTable> map;
                    XMLParser::LoadXmlFile(fileName, map);
                    return map;
                })
        .Method("LoadXmlFileFromResources",
                [](S fileName) {
                    std::optional<XmlTable> map;
                    XMLParser::LoadXmlFileFromResources(fileName, map);
                    return map;
                })
        .Method("LoadText",
                [](std::optional<std::string> content, S fileName) {
                    std::optional<XmlTable> map;
                    XMLParser::LoadText(
                        content ? std::optional<std::string_view>(*content) : std::nullopt,
                        fileName, map);
                    return map;
                })
        .Method("FieldName", [](S tag) { return std::string(XMLParser::FieldName(tag)); });
    engine::TypeRegistry::EnsureRegistered<Custom::SystemConfig>();
}

}  // namespace brio::lua
