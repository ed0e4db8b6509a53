/*
 * Lists the contents of a value as name, text, type and an expandable flag, one level deep.
 * getUserDataInfo first converts a script table, then takes one of three paths: list elements, map
 * items, or the properties and fields of a registered type. The helpers build each entry,
 * preferring a declared primitive or enum type over the type found at run time.
 */
#include "script/LuaDebugTool.h"

#include "engine/Format.h"

namespace Custom {

using engine::TypeInfo;
using engine::TypeKind;
using engine::Variant;
using engine::VariantKind;

bool LuaDebugTool::IsComposite(const TypeInfo* t) {
    // An unknown type counts as composite, so checkIsValue answers true for a null type as well as
    // for classes.
    if (!t) return true;
    return t->kind != TypeKind::Primitive && t->kind != TypeKind::Enum;
}

bool LuaDebugTool::checkIsValue(const TypeRef& valueType) {
    return IsComposite(valueType.get());
}

namespace {

std::string TextOf(const Variant& x) {
    switch (x.Kind()) {
        case VariantKind::Boxed:
            // A boxed value is shown by its type's full name instead of its contents.
            return x.AsBoxed().type ? x.AsBoxed().type->fullName : "userdata";
        default:
            return x.ToString();
    }
}

std::string TypeNameOf(const Variant& x, const TypeInfo* declared) {
    // Numbers keep their declared width; objects show what they are.
    if (declared && (declared->kind == TypeKind::Primitive || declared->kind == TypeKind::Enum))
        return declared->fullName;
    const TypeInfo* t = ReflectionTool::TypeOfValue(x);
    if (t) return t->fullName;
    return x.Kind() == VariantKind::Map ? "Map" : engine::VariantKindName(x.Kind());
}

const TypeInfo* TypeFor(const Variant& x, const TypeInfo* declared) {
    if (declared && (declared->kind == TypeKind::Primitive || declared->kind == TypeKind::Enum))
        return declared;
    return ReflectionTool::TypeOfValue(x);
}

std::shared_ptr<LuaValueInfo> Entry(std::string name, const Variant& x, const TypeInfo* declared) {
    auto info = std::make_shared<LuaValueInfo>();
    info->name = std::move(name);
    info->valueStr = TextOf(x);
    info->valueType = TypeNameOf(x, declared);
    const TypeInfo* t = TypeFor(x, declared);
    // IsComposite would answer true for a null type, so untyped values are decided here: a map is
    // expandable, anything else is not.
    info->isValue = t ? LuaDebugTool::IsComposite(t) : x.Kind() == VariantKind::Map;
    return info;
}

}  // namespace

std::vector<std::shared_ptr<LuaValueInfo>> LuaDebugTool::getUserDataInfo(const Variant& given) {
    // Nil is refused before the conversion, so the kinds tested below belong to an actual value.
    if (given.IsNil()) throw ReflectionError("LuaDebugTool.getUserDataInfo: obj is none");
    // A script's table is inspected as the list or map it holds.
    const Variant obj =
        given.Kind() == VariantKind::Script ? given.AsScript()->Convert(nullptr) : given;
    std::vector<std::shared_ptr<LuaValueInfo>> out;
    if (obj.Kind() == VariantKind::List) {
        const auto& list = obj.AsList();
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].IsNil())
                throw ReflectionError(
                    engine::Format("LuaDebugTool.getUserDataInfo: element {0} is none", i));
            out.push_back(Entry("[" + std::to_string(i) + "]", list[i], nullptr));
        }
        return out;
    }
    if (obj.Kind() == VariantKind::Map) {
        // Count and Item(i): the entry whose key is i.
        const auto& map = obj.AsMap();
        // Keys must be exactly the integers 0 to size-1, in any order. A map with keys 0 and 1
        // gives "[0]" and "[1]"; one with keys 1 and 2 throws at 0. Each index scans the whole
        // map, so the cost grows with the square of its size.
        for (size_t i = 0; i < map.size(); ++i) {
            const Variant key(static_cast<int64_t>(i));
            const Variant* x = nullptr;
            for (auto& [k, v] : map)
                if (k == key) x = &v;
            if (!x)
                throw ReflectionError(
                    engine::Format("LuaDebugTool.getUserDataInfo: the map has no item {0}", i));
            if (x->IsNil())
                throw ReflectionError(
                    engine::Format("LuaDebugTool.getUserDataInfo: item {0} is none", i));
            out.push_back(Entry("[" + std::to_string(i) + "]", *x, nullptr));
        }
        return out;
    }
    const TypeInfo* type = ReflectionTool::TypeOfValue(obj);
    if (!type)
        throw ReflectionError("LuaDebugTool.getUserDataInfo: the value has no registered type");
    // Member getters need an object pointer, so a value that has a type but no instance behind it
    // stops here.
    void* self = ReflectionTool::SelfOf(obj);
    if (!self)
        throw ReflectionError("LuaDebugTool.getUserDataInfo: the value has no members to list");
    // Properties come first, from the most derived type up through its bases, and the second loop
    // adds plain fields in the same order. Names aren't compared, so a member registered on both a
    // type and its base is listed twice.
    for (const TypeInfo* t = type; t; t = t->base)
        for (auto& f : t->fields) {
            if (!f.isPublic || !f.isProperty || !f.get) continue;
            // Static members are read without an instance.
            Variant x = f.get(f.isStatic ? nullptr : self);
            if (x.IsNil())
                throw ReflectionError(
                    engine::Format("LuaDebugTool.getUserDataInfo: property {0} is none", f.name));
            out.push_back(Entry(f.name, x, f.type));
        }
    for (const TypeInfo* t = type; t; t = t->base)
        for (auto& f : t->fields) {
            if (!f.isPublic || f.isProperty || !f.get) continue;
            Variant x = f.get(f.isStatic ? nullptr : self);
            // A nil field gets a placeholder row that can't be expanded, whereas a nil property
            // above ends the whole listing with an error.
            if (x.IsNil()) {
                auto info = std::make_shared<LuaValueInfo>();
                info->name = f.name;
                info->valueStr = "Null";
                info->valueType = " ";
                info->isValue = false;
                out.push_back(info);
                continue;
            }
            // The declared type goes along so that a number keeps its declared width in the type
            // column.
            out.push_back(Entry(f.name, x, f.type));
        }
    return out;
}

void LuaDebugTool::Reflect(engine::TypeBuilder<LuaDebugTool>& t) {
    t.Name("LuaDebugTool")
        .Constructor<>()
        .Method("checkIsValue", &LuaDebugTool::checkIsValue)
        .Method("getUserDataInfo", &LuaDebugTool::getUserDataInfo);
}

}  // namespace Custom
