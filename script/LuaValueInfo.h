#pragma once
// One inspected value as the debug inspector lists it.
#include <string>

#include "engine/TypeRegistry.h"

namespace Custom {

class LuaValueInfo {
public:
    std::string name;       // member name, or "[i]" for element i of a collection
    std::string valueType;  // full type name of the value
    std::string valueStr;   // the value written as text
    bool isValue = false;   // the value is of a composite type

    static void Reflect(engine::TypeBuilder<LuaValueInfo>& t) {
        t.Name("LuaValueInfo")
            .Constructor<>()
            .Field("name", &LuaValueInfo::name)
            .Field("valueType", &LuaValueInfo::valueType)
            .Field("valueStr", &LuaValueInfo::valueStr)
            .Field("isValue", &LuaValueInfo::isValue);
    }
};

}  // namespace Custom
