#include "data/GameDataLoader.h"

#include <algorithm>

#include "data/DataErrors.h"
#include "data/XMLUtils.h"
#include "engine/Format.h"
#include "storage/FileUtil.h"

namespace Custom {

GameDataLoader::RecordPlan::RecordPlan(const engine::TypeInfo& recordType) : type(&recordType) {
    std::vector<std::string_view> seen;
    for (const engine::TypeInfo* t = type; t; t = t->base) {
        for (const engine::FieldInfo& f : t->fields) {
            if (f.isStatic || !f.isPublic) continue;
            if (std::find(seen.begin(), seen.end(), f.name) != seen.end())
                continue;  // hidden by a derived one
            seen.push_back(f.name);
            if (f.name == "id")
                id = &f;
            else
                fields.push_back(&f);
        }
    }
    at.assign(fields.size(), 0);
}

namespace {

// Sets each planned field from the text `find` gives for it (null: no such field).
template <typename Find>
void Fill(void* record, const GameDataLoader::RecordPlan& plan, int32_t key, Find&& find) {
    if (plan.id && plan.id->set) plan.id->set(record, engine::Variant(key));
    for (size_t i = 0; i < plan.fields.size(); ++i) {
        const engine::FieldInfo* f = plan.fields[i];
        const std::optional<std::string_view> text = find(f->name, plan.at[i]);
        if (!text) continue;
        try {
            if (!f->set)
                throw ArgumentError(
                    engine::Format("{0}.{1} cannot be written", plan.type->fullName, f->name));
            std::optional<engine::Variant> value = XMLUtils::GetValue(*text, f->type);
            if (value) f->set(record, *value);
        } catch (const std::exception& e) {
            engine::Debug::LogError(e.what());
            engine::Debug::LogErrorFormat("PropertyName:{0:s} Value:{1:s}", f->name, *text);
        }
    }
}

// The field named `name` among `items` (name, text pairs): tried first where it
// stood in the last row (`hint`), which is updated.
template <typename Items>
std::optional<std::string_view> FindField(const Items& items, std::string_view name, size_t& hint) {
    const size_t n = static_cast<size_t>(std::end(items) - std::begin(items));
    if (hint < n) {
        const auto& at = *(std::begin(items) + static_cast<std::ptrdiff_t>(hint));
        if (at.first == name) return std::string_view(at.second);
    }
    for (size_t i = 0; i < n; ++i) {
        const auto& at = *(std::begin(items) + static_cast<std::ptrdiff_t>(i));
        if (at.first == name) {
            hint = i;
            return std::string_view(at.second);
        }
    }
    return std::nullopt;
}

}  // namespace

void GameDataLoader::FillRecord(void* record, const RecordPlan& plan, int32_t key,
                                const XmlRow& row) {
    Fill(record, plan, key,
         [&](std::string_view name, size_t& hint) { return FindField(row, name, hint); });
}

void GameDataLoader::FillRecord(void* record, const RecordPlan& plan, int32_t key,
                                const XmlRowView& row) {
    Fill(record, plan, key,
         [&](std::string_view name, size_t& hint) { return FindField(row.fields, name, hint); });
}

std::optional<std::string> GameDataLoader::ReadTableText(const std::string& fileName,
                                                         bool& readable) {
    readable = false;
    try {
        std::optional<std::string> text = FileUtil::ReadData(fileName);
        readable = true;
        return text;
    } catch (const std::exception& e) {
        engine::Debug::LogError(
            engine::Format("XMLParser.LoadXmlFile:{0}: {1}", fileName, e.what()));
        return std::nullopt;
    }
}

size_t GameDataLoader::CountRows(const pugi::xml_document& doc) {
    size_t rows = 0;
    for (pugi::xml_node row = doc.document_element().first_child(); row; row = row.next_sibling())
        rows += row.type() == pugi::node_element;
    return rows;
}

}  // namespace Custom
