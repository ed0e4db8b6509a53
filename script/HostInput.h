#pragma once
// Input and screen functions of the `Host` table of `brio script`.
#include "script/LuaApi.h"

namespace brio::lua {

// Adds the functions to the table on top of the stack.
void InstallHostInput(lua_State* L);

}  // namespace brio::lua
