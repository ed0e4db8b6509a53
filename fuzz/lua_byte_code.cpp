// Feeds arbitrary bytes as a byte-code file of the package through the host's
// script loader, with IsUseLuaBytecode on: the header check must refuse every
// damaged, truncated or headerless chunk with a message before Lua sees it, an
// intact one (the seeds) or text must run, and nothing may crash. The state has
// the host's sandboxed libraries, a heap cap and an instruction budget.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "script/LuaByteCode.h"
#include "script/LuaState.h"
#include "script/MyLuaResLoader.h"

namespace fs = std::filesystem;

namespace {
std::string g_Entry;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    std::string tmpl = (fs::temp_directory_path() / "fuzz_lua_byte_code.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    auto& p = engine::Platform::Instance();
    p.platform = engine::RuntimePlatform::Android;
    p.streamingAssetsPath = tmpl + "/pkg";
    p.dataPath = p.streamingAssetsPath;
    p.persistentDataPath = tmpl + "/data";
    fs::create_directories(tmpl + "/pkg/Lua/Framework");
    fs::create_directories(tmpl + "/data");
    g_Entry = tmpl + "/pkg/Lua/Framework/Main.bytes";
    Custom::SystemConfig::Instance()->IsUseLuaBytecode = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string why;
    const bool opens = brio::lua::LuaByteCode::Open(input, why).has_value();
    if (opens == !why.empty()) std::abort();  // a result, or a reason: never both
    {
        std::ofstream out(g_Entry, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    brio::lua::LuaStateOptions options;
    options.memoryLimit = 32 * 1024 * 1024;
    options.print = [](std::string_view) {};
    brio::lua::LuaState state(options);
    Custom::MyLuaResLoader loader;
    state.SetLoader(&loader);
    state.OpenStandardLibs();
    state.SetInstructionLimit(200000);
    try {
        state.DoFile("Framework/Main.lua");
    } catch (const brio::lua::LuaError&) {
    }
    state.ClearAbort();
    state.SetInstructionLimit(200000);
    try {
        state.DoString("pcall(require, 'Framework.Main')", "=again");
    } catch (const brio::lua::LuaError&) {
    }
    return 0;
}
