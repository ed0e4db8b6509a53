#pragma once
// Pushing C++ values of any type straight onto the Lua stack: numbers,
// booleans and text directly, engine objects through the userdata cache,
// everything else through the registry's conversion.
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/TypeRegistry.h"
#include "script/LuaBinding.h"
#include "script/LuaState.h"

namespace brio::lua {

template <typename T>
void PushArg(LuaState& s, const T& v) {
    using D = std::remove_cvref_t<T>;
    lua_State* L = s.L();
    if constexpr (std::is_same_v<D, bool>) {
        lua_pushboolean(L, v);
    } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
        lua_pushinteger(L, static_cast<lua_Integer>(v));
    } else if constexpr (std::is_floating_point_v<D>) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        lua_pushlstring(L, v.data(), v.size());
    } else if constexpr (std::is_same_v<std::decay_t<T>, const char*> ||
                         std::is_same_v<std::decay_t<T>, char*>) {
        lua_pushstring(L, v);
    } else if constexpr (std::is_same_v<D, engine::Variant>) {
        LuaBinding::UseThread use(L);  // the binding pushes where this call pushes
        s.Binding().Push(v);
    } else if constexpr (std::is_pointer_v<D> &&
                         std::is_base_of_v<engine::Object,
                                           std::remove_cv_t<std::remove_pointer_t<D>>>) {
        LuaBinding::UseThread use(L);
        s.Binding().PushObject(const_cast<engine::Object*>(static_cast<const engine::Object*>(v)));
    } else {
        LuaBinding::UseThread use(L);
        s.Binding().Push(engine::reflect::ToVariant(v), &engine::TypeRegistry::Get<D>());
    }
}

}  // namespace brio::lua
