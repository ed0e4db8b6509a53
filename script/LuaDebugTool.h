#pragma once
// Inspects native values for the scripts' debugger views: the elements of a
// collection, or the public properties and fields of an object.
#include <memory>
#include <vector>

#include "engine/TypeRegistry.h"
#include "engine/Variant.h"
#include "script/LuaValueInfo.h"
#include "script/ReflectionTool.h"

namespace Custom {

class LuaDebugTool {
public:
    // False for booleans, numbers of every width, characters, text and enums;
    // true for every other type.
    static bool checkIsValue(const TypeRef& valueType);
    static bool IsComposite(const engine::TypeInfo* t);
    // Throws when obj is none, when an element or a property value is none, and
    // for a container without Count and Item.
    static std::vector<std::shared_ptr<LuaValueInfo>> getUserDataInfo(const engine::Variant& obj);

    static void Reflect(engine::TypeBuilder<LuaDebugTool>& t);
};

}  // namespace Custom
