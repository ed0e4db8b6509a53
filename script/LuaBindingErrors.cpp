// Protected calls and errors of the binding: the error a C++ frame stores and
// a plain frame raises, and the protected pushes and references that keep a
// Lua memory error from jumping over C++ objects.
#include <cstring>

#include "script/LuaBindingInternal.h"
#include "script/LuaError.h"

namespace brio::lua {

namespace {

// The error of the last protected frame, raised right after it returned.
thread_local std::string tl_Error;
thread_local bool tl_ErrorWhere = true;

}  // namespace

void StoreErrorFrom(const std::exception& e) {
    if (auto* le = dynamic_cast<const LuaError*>(&e)) {
        // A script error from a callback already names its file and line.
        tl_Error = le->what();
        tl_ErrorWhere = false;
        return;
    }
    tl_Error = e.what();
    tl_ErrorWhere = true;
}

void LuaBinding::StoreError(std::string message, bool addWhere) {
    tl_Error = std::move(message);
    tl_ErrorWhere = addWhere;
}

int LuaBinding::RaiseStored(lua_State* L) {
    if (tl_ErrorWhere) {
        luaL_where(L, 1);
        lua_pushlstring(L, tl_Error.data(), tl_Error.size());
        lua_concat(L, 2);
    } else {
        lua_pushlstring(L, tl_Error.data(), tl_Error.size());
    }
    return lua_error(L);
}

int LuaBinding::RaiseStoredForMember(lua_State* L) {
    if (tl_ErrorWhere)
        if (auto* set = static_cast<const Overloads*>(lua_touserdata(L, lua_upvalueindex(1))))
            tl_Error = set->name + ": " + tl_Error;
    return RaiseStored(L);
}

namespace detail {

namespace {

struct PushRequest {
    const engine::Variant* value;
    const engine::TypeInfo* hint;
    std::string_view text;
    bool isText;
};

// The protected body: a plain frame; an allocation failure inside the push
// unwinds only to the lua_pcall of CallProtected.
int PushBody(lua_State* L) {
    auto* r = static_cast<const PushRequest*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    const int pushed = LuaBinding::Protect([&] {
        if (r->isText)
            lua_pushlstring(L, r->text.data(), r->text.size());
        else
            BindingOf(L).PushRaw(L, *r->value, r->hint);
        return 1;
    });
    if (pushed < 0) return RaiseLastError(L);
    return 1;
}

int RefBody(lua_State* L) {
    lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
    return 1;
}

std::string StatusText(lua_State* L, int status) {
    if (status == LUA_ERRMEM) return "not enough memory";
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    return s ? std::string(s, len) : std::string("error while pushing a value");
}

void PushProtected(lua_State* L, const PushRequest& r) {
    CallProtected(L, PushBody, &r, 1);
}

}  // namespace

void CallProtected(lua_State* L, lua_CFunction body, const void* request, int results) {
    if (!lua_checkstack(L, results + 3)) throw LuaError("the Lua stack is full");
    lua_pushcfunction(L, body);
    lua_pushlightuserdata(L, const_cast<void*>(request));
    const int status = lua_pcall(L, 1, results, 0);
    if (status == LUA_OK) return;
    std::string text = StatusText(L, status);
    lua_pop(L, 1);
    throw LuaError(std::move(text));
}

bool PushAllNoThrow(lua_State* L, std::span<const engine::Variant> values) noexcept {
    return LuaBinding::Protect([&] {
               LuaBinding& b = BindingOf(L);
               for (const auto& v : values) b.PushRaw(L, v);
               return 0;
           }) == 0;
}

int RaiseLastError(lua_State* L) {
    lua_pushlstring(L, tl_Error.data(), tl_Error.size());
    return lua_error(L);
}

void PushSafe(lua_State* L, const engine::Variant& v, const engine::TypeInfo* hint) {
    switch (v.Kind()) {
        // Nothing to allocate: pushed directly.
        case engine::VariantKind::Nil:
        case engine::VariantKind::Bool:
        case engine::VariantKind::Int:
        case engine::VariantKind::Float:
            if (!lua_checkstack(L, 1)) throw LuaError("the Lua stack is full");
            BindingOf(L).PushRaw(L, v, hint);
            return;
        default:
            PushProtected(L, PushRequest{&v, hint, {}, false});
    }
}

void PushStringSafe(lua_State* L, std::string_view s) {
    PushProtected(L, PushRequest{nullptr, nullptr, s, true});
}

int RefSafe(lua_State* L, int idx) {
    idx = lua_absindex(L, idx);
    if (!lua_checkstack(L, 3)) throw LuaError("the Lua stack is full");
#if LUA_VERSION_RELEASE_NUM >= 50403
    // With a free slot on the registry's free list (its head sits right after
    // the predefined entries) luaL_ref reuses it and allocates nothing.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_LAST + 1);
    const bool reuses = lua_tointeger(L, -1) > 0;
    lua_pop(L, 1);
    if (reuses) {
        lua_pushvalue(L, idx);
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
#endif
    lua_pushcfunction(L, RefBody);
    lua_pushvalue(L, idx);
    int status = lua_pcall(L, 1, 1, 0);
    if (status != LUA_OK) {
        std::string text = StatusText(L, status);
        lua_pop(L, 1);
        throw LuaError(std::move(text));
    }
    int ref = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return ref;
}

}  // namespace detail

}  // namespace brio::lua
