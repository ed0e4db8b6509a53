#pragma once
// Turns parsed table rows into record objects: each public, non-static property
// of the record type (own and inherited, as the type registry describes them)
// takes the row field of exactly its name, converted with XMLUtils::GetValue.
// "id" takes the row key. Properties without a field keep their defaults; fields
// without a property are ignored. A field that does not convert is logged (the
// reason, then "PropertyName:{0:s} Value:{1:s}") and its property keeps its default.
#include <algorithm>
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
        // Where each field stood in the last row: rows of one table mostly list
        // their fields in one order, so the next row is tried there first.
        mutable std::vector<size_t> at;
    };

    // Records of T from the file (read as XMLParser::LoadXmlFile does); null when
    // it cannot be read or parsed.
    template <typename T>
    static std::shared_ptr<RecordMap<T>> LoadXMLDataFromFile(const std::string& fileName) {
        bool readable = false;
        const std::optional<std::string> text = ReadTableText(fileName, readable);
        if (!readable) return nullptr;
        return LoadXMLData<T>(text, fileName);
    }
    // The same from text; fileName only names the table in messages. The rows go
    // straight from the document into records.
    template <typename T>
    static std::shared_ptr<RecordMap<T>> LoadXMLData(std::optional<std::string_view> xmlContent,
                                                     std::string_view fileName) {
        auto result = std::make_shared<RecordMap<T>>();
        std::optional<RecordPlan> plan;
        try {
            plan.emplace(engine::TypeRegistry::Get<T>());
        } catch (const std::exception& e) {
            engine::Debug::LogError(e.what());
            return result;
        }
        std::vector<int32_t> fresh;
        pugi::xml_document doc;
        bool reserved = false;
        const bool read = XMLParser::ReadText(xmlContent, fileName, doc, [&](XmlRowView& row) {
            if (!reserved) {
                result->reserve(CountRows(doc));
                reserved = true;
            }
            fresh.clear();
            for (const int32_t key : row.keys) {
                if (result->contains(key) ||
                    std::find(fresh.begin(), fresh.end(), key) != fresh.end())
                    XMLParser::WarnRepeatedKey(key, fileName);
                else
                    fresh.push_back(key);
            }
            for (const int32_t key : fresh) {
                auto record = std::make_shared<T>();
                FillRecord(static_cast<void*>(record.get()), *plan, key, row);
                result->Add(key, std::move(record));
            }
        });
        if (!read) return nullptr;
        return result;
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
    static void FillRecord(void* record, const RecordPlan& plan, int32_t key,
                           const XmlRowView& row);

private:
    // The table's text as XMLParser::LoadXmlFile reads it (none for a missing
    // file); `readable` false, with the reason logged, when reading failed.
    static std::optional<std::string> ReadTableText(const std::string& fileName, bool& readable);
    static size_t CountRows(const pugi::xml_document& doc);
};

}  // namespace Custom
