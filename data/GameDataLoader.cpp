#include "data/GameDataLoader.h"

#include <algorithm>

#include "data/XMLUtils.h"
#include "engine/Format.h"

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
}

void GameDataLoader::FillRecord(void* record, const RecordPlan& plan, int32_t key,
                                const XmlRow& row) {
    if (plan.id && plan.id->set) plan.id->set(record, engine::Variant(key));
    for (const engine::FieldInfo* f : plan.fields) {
        const std::string* text = row.Find(f->name);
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

}  // namespace Custom
