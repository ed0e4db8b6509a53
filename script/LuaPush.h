#pragma once
// Pushing C++ values of any type straight onto a Lua stack: numbers and
// booleans directly, everything else (text, engine objects, values) through
// the binding's protected pushes, which throw LuaError on failure instead of
// jumping over the caller's C++ objects.
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/TypeRegistry.h"
#include "script/LuaBinding.h"
#include "script/LuaBindingInternal.h"
#include "script/LuaState.h"

namespace brio::lua {

// Whether PushArg pushes a T without allocating (it can then not fail).
template <typename T>
constexpr bool kPushesDirectly =
    std::is_arithmetic_v<std::remove_cvref_t<T>> || std::is_enum_v<std::remove_cvref_t<T>>;

template <typename T>
void PushArg(lua_State* L, const T& v) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        lua_pushboolean(L, v);
    } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
        lua_pushinteger(L, static_cast<lua_Integer>(v));
    } else if constexpr (std::is_floating_point_v<D>) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        detail::PushStringSafe(L, std::string_view(v.data(), v.size()));
    } else if constexpr (std::is_same_v<std::decay_t<T>, const char*> ||
                         std::is_same_v<std::decay_t<T>, char*>) {
        detail::PushStringSafe(L, v ? std::string_view(v) : std::string_view());
    } else if constexpr (std::is_same_v<D, engine::Variant>) {
        LuaState::From(L)->Binding().Push(L, v);
    } else if constexpr (std::is_pointer_v<D> &&
                         std::is_base_of_v<engine::Object,
                                           std::remove_cv_t<std::remove_pointer_t<D>>>) {
        LuaState::From(L)->Binding().PushObject(
            L, const_cast<engine::Object*>(static_cast<const engine::Object*>(v)));
    } else {
        LuaState::From(L)->Binding().Push(L, engine::reflect::ToVariant(v),
                                          &engine::TypeRegistry::Get<D>());
    }
}

template <typename T>
void PushArg(LuaState& s, const T& v) {
    PushArg(s.Running(), v);
}

}  // namespace brio::lua
