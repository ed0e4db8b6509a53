// The lines a chunk holds code on, read from arbitrary bytes: as byte code
// (the package's .bytes files are outside input) and as text compiled.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/debug/LuaChunkLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<brio::lua::LuaFunctionLines> functions;
    std::string error;
    brio::lua::LuaChunkLines::Read(bytes, functions, error);
    if (size < 4096) brio::lua::LuaChunkLines::FromText(bytes, "@fuzz.lua", functions, error);
    return 0;
}
