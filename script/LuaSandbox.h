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

// Whether `path` (relative paths against the working directory) lies inside
// one of `roots`, with every link of it resolved, one to a missing file too;
// the last component only when followLast (a call on the name itself, as
// remove and rename, is inside when the link itself is).
bool IsInsideRoots(std::string_view path, const std::vector<std::string>& roots,
                   bool followLast = true);

}  // namespace brio::lua
