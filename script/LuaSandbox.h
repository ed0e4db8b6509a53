#pragma once
// What the host's scripts can reach of Lua's own libraries: files only inside
// the package, cache and data folders, no processes, no native modules, the
// debug library's traceback and getinfo only (all of it for debuggers), and
// coroutines whose running threads the state can interrupt. Installed by
// LuaState::OpenStandardLibs over the standard libraries.
#include <string>
#include <string_view>
#include <vector>

#include "script/LuaApi.h"

namespace brio::lua {

class LuaState;

// Replaces the standard functions in the state's globals (see above).
void InstallSandbox(LuaState& state, bool fullDebugLibrary);

// os.exit's status argument at `idx`: true 0, false 1, an integer as given,
// none or nil 0 (anything else raises the argument error).
int ExitStatusArg(lua_State* L, int idx);

// Whether `path` (relative paths against the working directory; links
// resolved) lies inside one of `roots`.
bool IsInsideRoots(std::string_view path, const std::vector<std::string>& roots);

}  // namespace brio::lua
