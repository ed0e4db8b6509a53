// Feeds arbitrary bytes as the package's entry script through the host's script
// loader, with IsUseLuaBytecode off: a binary chunk (byte code, crafted or not)
// must be refused with a message, text must run as text, and nothing may crash.
// The state has the host's sandboxed libraries, a heap cap and an instruction
// budget; files may be touched only inside the fuzzer's own temporary package.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/LuaEntryFuzz.h"

namespace {
std::string g_Entry;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_Entry = fuzz::MakeEntryPackage("fuzz_lua_script_file", "lua", false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Through the host's own path and through the scripts' require and dofile.
    fuzz::RunEntry(g_Entry, std::string_view(reinterpret_cast<const char*>(data), size), true,
                   "pcall(require, 'Framework.Main') pcall(dofile, 'Framework/Main.lua')");
    return 0;
}
