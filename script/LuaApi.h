#pragma once
// The Lua 5.4 C API (a C library: its errors unwind with longjmp) and the JSON
// module's entry points.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}
