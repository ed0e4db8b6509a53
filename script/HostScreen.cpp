#include "script/HostScreen.h"

#include <lua.hpp>

#include <cstring>
#include <string>

#include "engine/Debug.h"
#include "engine/render/ScreenPainter.h"

namespace brio::lua {

namespace {

// Kept apart from the Lua calls: nothing with a destructor lives across them.
// A failure is logged as well as returned.
bool CaptureScreen(const char* path, std::string& error) noexcept {
    try {
        if (engine::ScreenPainter::Instance().Capture(path, error)) return true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    try {
        engine::Debug::LogError("Host.Screenshot: " + error);
    } catch (...) {
    }
    return false;
}

int Screenshot(lua_State* L) {
    size_t length = 0;
    const char* path = luaL_checklstring(L, 1, &length);
    luaL_argcheck(L, length > 0, 1, "the file name is empty");
    luaL_argcheck(L, std::strlen(path) == length, 1, "the file name holds a zero byte");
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
