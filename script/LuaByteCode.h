#pragma once
// Compiled Lua byte code, in the two file variants the loader asks for:
// ".bytes" and ".64.bytes" (64-bit iOS). This runtime's byte code does not
// depend on the pointer width, so both variants hold the same chunk.
#include <string>
#include <string_view>
#include <vector>

namespace brio::lua {

class LuaByteCode {
public:
    // The chunk compiled from `source`; `chunkName` ("@Framework/Main.lua") is
    // what tracebacks show unless `strip` drops the debug information.
    // Throws LuaError on a syntax error.
    static std::string Compile(std::string_view source, const std::string& chunkName, bool strip);
    static bool IsByteCode(std::string_view bytes);

    struct PackResult {
        int compiled = 0;
        std::vector<std::string> written;  // output paths
        std::vector<std::string> errors;   // "path:line: message"
    };
    // Compiles every ".lua" below srcDir into outDir (same relative paths), each
    // as NAME.bytes and NAME.64.bytes; chunk names are the paths below srcDir.
    static PackResult PackFolder(const std::string& srcDir, const std::string& outDir, bool strip);
};

}  // namespace brio::lua
