#pragma once
// Real-time waits of the `Host` table of `brio script` (script/HostWait.cpp):
// Host.Sleep and Host.WaitUntil run frames while real time passes.
#include "script/LuaApi.h"

namespace brio::lua {

// Adds Sleep and WaitUntil to the table on top of the stack.
void InstallHostWait(lua_State* L);

// Raises "Host.<fn>: ..." when a frame is running: a Host function that runs
// frames was called from a callback or a routine. Call it before any C++
// object is alive in the calling function.
void CheckOutsideFrames(lua_State* L, const char* fn);

}  // namespace brio::lua
