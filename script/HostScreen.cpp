#include "script/HostScreen.h"

#include <lua.hpp>

#include <string>

#include "engine/Debug.h"
#include "engine/Screen.h"

namespace brio::lua {

namespace {

// Kept apart from the Lua calls: nothing with a destructor lives across them.
bool CaptureScreen(const char* path, std::string& error) noexcept {
    try {
        return engine::Screen::Instance().Capture(path, error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

int Screenshot(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    luaL_argcheck(L, *path != '\0', 1, "the file name is empty");
    static std::string error;
    error.clear();
    if (CaptureScreen(path, error)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    lua_pushstring(L, error.c_str());
    return 2;
}

}  // namespace

void InstallHostScreen(lua_State* L) {
    lua_pushcfunction(L, Screenshot);
    lua_setfield(L, -2, "Screenshot");
}

}  // namespace brio::lua
