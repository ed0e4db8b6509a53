#pragma once
// Path settings of the binding runtime, filled from the platform facts when the
// script host starts (Refresh).
#include <string>

#include "engine/TypeRegistry.h"

namespace Custom {

class LuaConst {
public:
    // The binding runtime's own name: its scripts live in "Lua/" + this + "/".
    static inline const std::string runtimeName = "BrioLua";

    static inline std::string luaDir;      // package assets + "/Lua"
    static inline std::string runtimeDir;  // package assets + "/Lua/" + runtimeName
    static inline std::string osDir = "Android";
    static inline std::string luaResDir;  // "{persistent}/{osDir}/Lua"
    static inline std::string zbsDir;     // luaResDir + "/mobdebug/"
    // Whether a socket module can be loaded (set when the host opens its libraries).
    static inline bool openLuaSocket = false;
    static inline bool openZbsDebugger = false;
    static inline bool openLuaDebugger = false;

    // Recomputes the paths from engine::Platform.
    static void Refresh();

    static void Reflect(engine::TypeBuilder<LuaConst>& t);
};

}  // namespace Custom
