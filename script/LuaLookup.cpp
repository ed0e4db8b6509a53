// Look-ups of functions by global name or dotted path ("MsgManager.DispatchMsg"):
// raw on the hot path, where the string of an absent name may pass the heap
// cap, and protected where metamethods may run.
#include <cstring>

#include "engine/Debug.h"
#include "script/LuaFunction.h"
#include "script/LuaState.h"

namespace brio::lua {

namespace {

// Past its text, what a new Lua string takes (header and terminator), with room.
constexpr size_t kStringGrace = 64;

// Looks a dotted path up with metamethods, inside a protected call; the path
// is a string_view behind the light userdata at 1, so its strings are made
// inside the call too.
int LookupPath(lua_State* L) {
    const auto* path = static_cast<const std::string_view*>(lua_touserdata(L, 1));
    const char* p = path->data();
    const size_t len = path->size();
    lua_pushglobaltable(L);
    size_t start = 0;
    while (start <= len) {
        const char* dot = static_cast<const char*>(std::memchr(p + start, '.', len - start));
        size_t end = dot ? static_cast<size_t>(dot - p) : len;
        if (!lua_istable(L, -1) && !lua_isuserdata(L, -1)) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlstring(L, p + start, end - start);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        start = end + 1;
    }
    return 1;
}

// strchr and strlen in one pass without the calls: names are short. The
// length counts up to the first dot.
bool HasDot(const char* s, size_t& length) {
    const char* p = s;
    for (; *p; ++p)
        if (*p == '.') break;
    length = static_cast<size_t>(p - s);
    return *p == '.';
}

bool IsCallable(lua_State* L, int idx) {
    if (lua_isfunction(L, idx)) return true;
    if (!lua_getmetatable(L, idx)) return false;
    bool has = lua_getfield(L, -1, "__call") != LUA_TNIL;
    lua_pop(L, 2);
    return has;
}

}  // namespace

// ---- look-ups ----

bool LuaState::PushGlobalFrame(lua_State* L, const char* name) {
    // Without a metatable on the globals table the plain look-up runs no
    // script code, and the string of an absent name may pass the heap cap, so
    // it cannot raise outside a protected call.
    size_t length = 0;
    if (m_GlobalsHaveMetatable || HasDot(name, length)) return PushRawPath(L, name, name);
    m_LookupGrace = length + kStringGrace;
    const int t = lua_getglobal(L, name);
    m_LookupGrace = 0;
    if (t == LUA_TFUNCTION || (t != LUA_TNIL && IsCallable(L, -1))) return true;
    lua_pop(L, 1);
    return false;
}

// Walks the path with raw look-ups, leaving the tables passed on the stack
// below the function (callers clear them with the call frame).
bool LuaState::PushPathKeep(lua_State* L, std::string_view path, const char* cstr) {
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    size_t start = 0;
    for (;;) {
        size_t end = path.find('.', start);
        const bool last = end == std::string_view::npos;
        if (last) end = path.size();
        std::string_view key = path.substr(start, end - start);
        if (key.empty() || (start > 0 && lua_type(L, -1) != LUA_TTABLE)) {
            lua_settop(L, top);
            return false;
        }
        // An absent key's string may pass the heap cap (no raise here); a
        // whole C string goes through Lua's cache of C strings: no hashing.
        m_LookupGrace = key.size() + kStringGrace;
        if (cstr && start == 0 && last)
            lua_pushstring(L, cstr);
        else
            lua_pushlstring(L, key.data(), key.size());
        m_LookupGrace = 0;
        if (lua_rawget(L, -2) == LUA_TNIL) {
            // A metatable may provide it (classes with __index): look again, protected.
            bool meta = lua_getmetatable(L, -2);
            lua_settop(L, top);
            return meta && PushPathProtected(L, path);
        }
        if (last) break;
        start = end + 1;
    }
    if (lua_type(L, -1) != LUA_TFUNCTION && !IsCallable(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    return true;
}

bool LuaState::PushRawPath(lua_State* L, std::string_view path, const char* cstr) {
    int top = lua_gettop(L);
    if (!PushPathKeep(L, path, cstr)) return false;
    // Only the function stays.
    if (lua_gettop(L) > top + 1) {
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
    }
    return true;
}

bool LuaState::PushPathProtected(lua_State* L, std::string_view path) {
    int top = lua_gettop(L);
    lua_pushcfunction(L, LookupPath);
    lua_pushlightuserdata(L, &path);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK || !IsCallable(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    return true;
}

bool LuaState::PushFunction(std::string_view path) {
    return PushRawPath(m_L, path);
}

void LuaState::LogMiss(std::string_view path) {
    engine::Debug::LogWarningFormat("Lua function '{0}' not found", path);
}

LuaFunctionPtr LuaState::GetFunction(std::string_view path, bool logMiss) {
    if (!PushFunction(path)) {
        if (logMiss) LogMiss(path);
        return nullptr;
    }
    auto f = LuaFunction::Create(m_L, -1);
    lua_pop(m_L, 1);
    return f;
}
}  // namespace brio::lua
