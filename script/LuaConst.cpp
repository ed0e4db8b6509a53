/*
 * Derives the script directories from the platform's asset and data paths and exposes the settings
 * to reflection by address. The path strings stay empty until Refresh runs, and a later change to
 * osDir reaches them only through another Refresh.
 */
#include "script/LuaConst.h"

#include "engine/Format.h"
#include "engine/Platform.h"

namespace Custom {

void LuaConst::Refresh() {
    const auto& p = engine::Platform::Instance();
    luaDir = p.streamingAssetsPath + "/Lua";
    runtimeDir = p.streamingAssetsPath + "/Lua/" + runtimeName;
    luaResDir = engine::Format("{0}/{1}/Lua", p.persistentDataPath, osDir);
    // Needs luaResDir from the line above: "/data" and "Android" give "/data/Android/Lua", then
    // "/data/Android/Lua/mobdebug/".
    zbsDir = luaResDir + "/mobdebug/";
}

void LuaConst::Reflect(engine::TypeBuilder<LuaConst>& t) {
    t.Name("LuaConst")
        .StaticField("luaDir", &luaDir)
        .StaticField("runtimeDir", &runtimeDir)
        .StaticField("osDir", &osDir)
        .StaticField("luaResDir", &luaResDir)
        .StaticField("zbsDir", &zbsDir)
        .StaticField("openLuaSocket", &openLuaSocket)
        .StaticField("openZbsDebugger", &openZbsDebugger)
        .StaticField("openLuaDebugger", &openLuaDebugger);
}

}  // namespace Custom
