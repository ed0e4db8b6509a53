#pragma once
// The Lua API reference, written from the type registry: a Markdown page
// (docs/lua-api.md) and LuaLS annotation stubs for editors.
#include <string>

namespace brio::lua {

class LuaApiWriter {
public:
    // Registers every exposure first (the same list the host binds).
    static std::string Markdown();
    static std::string LuaLS();
    // Writes LuaLS() to DIR/brio.lua (the directory is created). False with `error` set.
    static bool WriteLuaLS(const std::string& dir, std::string& error);
};

}  // namespace brio::lua
