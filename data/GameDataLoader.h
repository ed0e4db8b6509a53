#pragma once
// Turns parsed table rows into record objects: each public, non-static property
// of the record type (own and inherited, as the type registry describes them)
// takes the row field of exactly its name, converted with XMLUtils::GetValue.
// "id" takes the row key. Properties without a field keep their defaults; fields
// without a property are ignored. A field that does not convert is logged (the
// reason, then "PropertyName:{0:s} Value:{1:s}") and its property keeps its default.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/OrderedMap.h"
#include "data/XMLParser.h"
#include "engine/Debug.h"
#include "engine/TypeRegistry.h"

namespace Custom {

// Records by id, in file order.
template <typename T>
using RecordMap = OrderedMap<int32_t, std::shared_ptr<T>>;

class GameDataLoader {
public:
    GameDataLoader() = delete;

    // The properties a record type is filled through, resolved once per load.
    struct RecordPlan {
        explicit RecordPlan(const engine::TypeInfo& type);
        const engine::TypeInfo* type;
        const engine::FieldInfo* id = nullptr;
        std::vector<const engine::FieldInfo*> fields;  // every other property
    };

    // Records of T from the file (XMLParser::LoadXmlFile); null when it cannot be parsed.
    template <typename T>
    static std::shared_ptr<RecordMap<T>> LoadXMLDataFromFile(const std::string& fileName) {
        std::optional<XmlTable> table;
        if (!XMLParser::LoadXmlFile(fileName, table)) return nullptr;
        return LoadXMLDataImp<T>(*table);
    }
    // The same from text; fileName only names the table in messages.
    template <typename T>
    static std::shared_ptr<RecordMap<T>> LoadXMLData(std::optional<std::string_view> xmlContent,
                                                     std::string_view fileName) {
        std::optional<XmlTable> table;
        if (!XMLParser::LoadText(xmlContent, fileName, table)) return nullptr;
        return LoadXMLDataImp<T>(*table);
    }
    // Records of T from a parsed table. An unexpected failure is logged and the
    // records made so far are returned.
    template <typename T>
    static std::shared_ptr<RecordMap<T>> LoadXMLDataImp(const XmlTable& map) {
        auto result = std::make_shared<RecordMap<T>>();
        try {
            const RecordPlan plan(engine::TypeRegistry::Get<T>());
            result->reserve(map.size());
            for (const auto& [key, row] : map) {
                auto record = std::make_shared<T>();
                FillRecord(static_cast<void*>(record.get()), plan, key, row);
                result->Add(key, std::move(record));
            }
        } catch (const std::exception& e) {
            engine::Debug::LogError(e.what());
        }
        return result;
    }

    // Fills one record (the object `record` of plan.type) from a row.
    static void FillRecord(void* record, const RecordPlan& plan, int32_t key, const XmlRow& row);
};

}  // namespace Custom
