#pragma once
// Which lines of a Lua chunk hold code, function by function: read from the
// chunk's byte code (Lua 5.4's dump format, with its debug information), so
// that the functions a script has not created yet are known too. Breakpoints
// are verified against it, and the debugger's call hook asks only "does this
// function hold a breakpoint line?".
#include <string>
#include <string_view>
#include <vector>

namespace brio::lua {

struct LuaFunctionLines {
    int firstLine = 0;       // as lua_getinfo's linedefined (0: the main chunk)
    int lastLine = 0;        // lastlinedefined
    std::vector<int> lines;  // the lines holding code, ascending, each once
};

class LuaChunkLines {
public:
    static constexpr int kMaxNesting = 200;

    // Every function of the chunk, outermost first. False with `error` set for
    // a chunk that is not 5.4 byte code of this build, is cut short or
    // malformed, or carries no line information (stripped).
    static bool Read(std::string_view byteCode, std::vector<LuaFunctionLines>& out,
                     std::string& error);
    // A script file's functions: its text compiled (not run), or its byte code read.
    static bool ReadFile(const std::string& path, std::vector<LuaFunctionLines>& out,
                         std::string& error);
    // The same for text already read.
    static bool FromText(std::string_view text, const std::string& chunkName,
                         std::vector<LuaFunctionLines>& out, std::string& error);
};

}  // namespace brio::lua
