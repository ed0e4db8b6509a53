// Feeds arbitrary bytes as a byte-code file of the package through the host's
// script loader, with IsUseLuaBytecode on: the header check must refuse every
// damaged, truncated or headerless chunk with a message before Lua sees it, an
// intact one (the seeds) or text must run, and nothing may crash. The state has
// the host's sandboxed libraries, a heap cap and an instruction budget.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/LuaEntryFuzz.h"
#include "script/LuaByteCode.h"

namespace {
std::string g_Entry;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_Entry = fuzz::MakeEntryPackage("fuzz_lua_byte_code", "bytes", true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string why;
    const bool opens = brio::lua::LuaByteCode::Open(input, why).has_value();
    if (opens == !why.empty()) std::abort();  // a result, or a reason: never both
    fuzz::RunEntry(g_Entry, input, false, "pcall(require, 'Framework.Main')");
    return 0;
}
