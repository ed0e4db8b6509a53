#pragma once
// Reader of configuration record tables: UTF-8 XML whose root holds one element
// per row and each row one element per field (tag = field name, text = value).
// Attributes are not read.
//
// A field tag of 3 or more characters ending in "_i", "_s", "_f", "_l", "_k" or
// "_m" names the field without those two characters. The field "id" is the row's
// key (a strict decimal 32-bit integer) and is not kept among the fields. Values
// are the element's text, trimmed. Rows without an id are left out; repeated ids
// and repeated fields are warned about and the first one kept.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "data/OrderedMap.h"

namespace Custom {

// Field name -> value text of one row, in file order.
using XmlRow = OrderedMap<std::string, std::string>;
// Row id -> row, in file order.
using XmlTable = OrderedMap<int32_t, XmlRow>;

// One row as read, its texts pointing into the document (valid during the call):
// the ids of its id fields, in order, and its other fields, each name once.
struct XmlRowView {
    std::vector<int32_t> keys;
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    std::deque<std::string> joined;  // texts of several pieces
};

class XMLParser {
public:
    XMLParser() = delete;

    // The table read with FileUtil::ReadData (cache first, then package; sealed
    // files opened while IsEncryptConfigFile is on). False, with `map` none and
    // the reason logged, when it cannot be read or parsed.
    static bool LoadXmlFile(const std::string& fileName, std::optional<XmlTable>& map);
    // The same for a text asset of the built-in resource store.
    static bool LoadXmlFileFromResources(const std::string& fileName, std::optional<XmlTable>& map);
    // The same for the given text (none counts as unreadable); fileName only
    // names the table in messages.
    static bool LoadText(std::optional<std::string_view> xmlContent, std::string_view fileName,
                         std::optional<XmlTable>& map);
    // The parsed form of an already parsed root element. Throws FormatError for an
    // id that is missing or not a 32-bit integer.
    static XmlTable LoadXmlImp(const pugi::xml_node& element, std::string_view fileName);

    // Parses `xmlContent` into `doc` and reads its rows with ReadRows. False, with
    // the reason logged, when there is no text, it is not XML or an id is bad.
    static bool ReadText(std::optional<std::string_view> xmlContent, std::string_view fileName,
                         pugi::xml_document& doc, const std::function<void(XmlRowView&)>& row);
    // Calls `row` for each row of the root element that has fields, warning of
    // repeated fields (the first is kept). Repeated ids are for the caller to
    // find (WarnRepeatedKey). Throws FormatError for an id that is not a 32-bit
    // integer.
    static void ReadRows(const pugi::xml_node& element, std::string_view fileName,
                         const std::function<void(XmlRowView&)>& row);
    static void WarnRepeatedKey(int32_t key, std::string_view fileName);

    // The field name a tag stands for ("level_i" -> "level", "max_x" stays).
    static std::string_view FieldName(std::string_view tag);
};

}  // namespace Custom
