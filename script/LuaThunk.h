#pragma once
// Native thunks: a lua_CFunction generated for one C++ method, filled into the
// registry entry's `nativeThunk`. It reads numbers, booleans, enums and
// strings straight from the stack (and untyped values as the binding reads
// them) and pushes the result without going through the generic dispatcher; any other case (other
// argument types, wrong counts, a destroyed object) falls back to the generic dispatcher, which
// also reports the errors. Use it for methods scripts call in hot loops:
//
//     brio::lua::BindMethod<&Custom::BufferReader::ReadInt32>(b, "ReadInt32");
//     brio::lua::BindStatic<&Custom::MD5Tool::Get>(b, "Get");
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <optional>

#include "engine/TypeRegistry.h"
#include "engine/World.h"
#include "script/LuaBinding.h"
#include "script/LuaBindingInternal.h"
#include "script/LuaState.h"

namespace brio::lua {

namespace thunk {

template <typename T>
constexpr bool kDirect =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string>;
// Parameters a thunk reads itself: the direct ones, and any value (read as the
// binding reads untyped arguments).
template <typename T>
constexpr bool kThunkArg = kDirect<T> || std::is_same_v<T, engine::Variant>;

template <typename T>
bool Read(lua_State* L, int idx, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        if (lua_type(L, idx) != LUA_TBOOLEAN) return false;
        out = lua_toboolean(L, idx) != 0;
        return true;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        int isnum = 0;
        lua_Integer v = lua_tointegerx(L, idx, &isnum);
        if (!isnum) return false;
        out = static_cast<T>(v);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (lua_type(L, idx) != LUA_TNUMBER) return false;
        out = static_cast<T>(lua_tonumber(L, idx));
        return true;
    } else if constexpr (std::is_same_v<T, engine::Variant>) {
        out = LuaState::From(L)->Binding().ToVariant(L, idx);
        return true;
    } else {
        static_assert(std::is_same_v<T, std::string>);
        if (lua_type(L, idx) != LUA_TSTRING) return false;
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        out.assign(s, len);
        return true;
    }
}

// Pushes a result. Text and objects go through protected pushes (the result
// is a live C++ object here); a failure throws LuaError.
template <typename R>
int Write(lua_State* L, const R& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<D, bool>) {
        lua_pushboolean(L, r);
    } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
        lua_pushinteger(L, static_cast<lua_Integer>(r));
    } else if constexpr (std::is_floating_point_v<D>) {
        lua_pushnumber(L, static_cast<lua_Number>(r));
    } else if constexpr (std::is_same_v<D, std::string>) {
        detail::PushStringSafe(L, r);
    } else {
        LuaState::From(L)->Binding().Push(L, engine::reflect::ToVariant(r),
                                          &engine::TypeRegistry::Get<D>());
    }
    return 1;
}

template <typename T>
T* Self(lua_State* L) {
    LuaBox* b = LuaBinding::ToBox(L, 1);
    if (!b || !b->type || !b->type->IsA(&engine::TypeRegistry::Get<T>())) return nullptr;
    void* self = b->Self();
    return self ? engine::reflect::SelfAs<T>(self) : nullptr;
}

constexpr int kGeneric = -3;  // not the plain case: the generic dispatcher takes over

// Result count; kGeneric; or -1 when an exception's message was stored.
template <typename T, auto F, bool SelfFirst, typename... A, size_t... I>
int Body(lua_State* L, std::index_sequence<I...>) noexcept {
    constexpr int first = SelfFirst ? 2 : 1;
    if (lua_gettop(L) != static_cast<int>(sizeof...(A)) + first - 1) return kGeneric;
    if constexpr (!(kThunkArg<std::remove_cvref_t<A>> && ...)) {
        return kGeneric;
    } else {
        T* self = nullptr;
        if constexpr (SelfFirst) {
            self = Self<T>(L);
            if (!self) return kGeneric;
        }
        // Callbacks into Lua from the method run on L; an object the call
        // destroys stays readable as a handle until the result is pushed.
        LuaState::RunningScope running(L);
        using Ret = typename engine::reflect::FnTraits<decltype(F)>::Ret;
        std::optional<engine::World::FreeHold> hold;
        if constexpr (!kDirect<std::remove_cvref_t<Ret>> && !std::is_void_v<Ret>)
            hold.emplace(engine::World::Instance());
        return LuaBinding::Protect([&]() -> int {
            std::tuple<std::remove_cvref_t<A>...> args;
            if (!(Read(L, first + static_cast<int>(I), std::get<I>(args)) && ...)) return kGeneric;
            using Tr = engine::reflect::FnTraits<decltype(F)>;
            using R = typename Tr::Ret;
            if constexpr (Tr::isMember) {
                if constexpr (std::is_void_v<R>) {
                    (self->*F)(std::get<I>(args)...);
                    return 0;
                } else {
                    return Write(L, (self->*F)(std::get<I>(args)...));
                }
            } else if constexpr (SelfFirst) {
                if constexpr (std::is_void_v<R>) {
                    F(*self, std::get<I>(args)...);
                    return 0;
                } else {
                    return Write(L, F(*self, std::get<I>(args)...));
                }
            } else {
                if constexpr (std::is_void_v<R>) {
                    F(std::get<I>(args)...);
                    return 0;
                } else {
                    return Write(L, F(std::get<I>(args)...));
                }
            }
        });
    }
}

template <typename T, auto F, bool SelfFirst, typename Tuple>
struct Invoker;
template <typename T, auto F, bool SelfFirst, typename... A>
struct Invoker<T, F, SelfFirst, std::tuple<A...>> {
    static int Call(lua_State* L) {
        int r = Body<T, F, SelfFirst, A...>(L, std::index_sequence_for<A...>{});
        if (r >= 0) return r;
        if (r == kGeneric) return LuaBinding::CallEntry(L);
        return LuaBinding::RaiseStoredForMember(L);
    }
};

template <typename Tuple>
struct DropFirst;
template <typename H, typename... Rest>
struct DropFirst<std::tuple<H, Rest...>> {
    using type = std::tuple<Rest...>;
};

}  // namespace thunk

// An instance method from a member function pointer, with a native thunk.
template <auto F, typename T>
engine::TypeBuilder<T>& BindMethod(engine::TypeBuilder<T>& b, std::string name) {
    using Tr = engine::reflect::FnTraits<decltype(F)>;
    static_assert(Tr::isMember, "BindMethod takes a member function pointer");
    b.Method(std::move(name), F);
    b.Info().methods.back().nativeThunk =
        reinterpret_cast<void*>(&thunk::Invoker<T, F, true, typename Tr::Args>::Call);
    return b;
}

// An instance method written as a function taking T& first.
template <auto F, typename T>
engine::TypeBuilder<T>& BindMethodOf(engine::TypeBuilder<T>& b, std::string name) {
    using Tr = engine::reflect::FnTraits<decltype(F)>;
    b.MethodOf(std::move(name), F);
    b.Info().methods.back().nativeThunk = reinterpret_cast<void*>(
        &thunk::Invoker<T, F, true, typename thunk::DropFirst<typename Tr::Args>::type>::Call);
    return b;
}

// A static method from a function pointer.
template <auto F, typename T>
engine::TypeBuilder<T>& BindStatic(engine::TypeBuilder<T>& b, std::string name) {
    using Tr = engine::reflect::FnTraits<decltype(F)>;
    b.Method(std::move(name), F);
    b.Info().methods.back().nativeThunk =
        reinterpret_cast<void*>(&thunk::Invoker<T, F, false, typename Tr::Args>::Call);
    return b;
}

}  // namespace brio::lua
