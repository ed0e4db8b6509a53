// Feeds arbitrary bytes as the package's entry script through the host's script
// loader, with IsUseLuaBytecode off: a binary chunk (byte code, crafted or not)
// must be refused with a message, text must run as text, and nothing may crash.
// The state has the host's sandboxed libraries, a heap cap and an instruction
// budget; files may be touched only inside the fuzzer's own temporary package.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "script/LuaState.h"
#include "script/MyLuaResLoader.h"

namespace fs = std::filesystem;

namespace {
std::string g_Entry;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    std::string tmpl = (fs::temp_directory_path() / "fuzz_lua_script_file.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    auto& p = engine::Platform::Instance();
    p.streamingAssetsPath = tmpl + "/pkg";
    p.dataPath = p.streamingAssetsPath;
    p.persistentDataPath = tmpl + "/data";
    fs::create_directories(tmpl + "/pkg/Lua/Framework");
    fs::create_directories(tmpl + "/data");
    g_Entry = tmpl + "/pkg/Lua/Framework/Main.lua";
    Custom::SystemConfig::Instance()->IsUseLuaBytecode = false;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(g_Entry, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    brio::lua::LuaStateOptions options;
    options.memoryLimit = 32 * 1024 * 1024;
    options.print = [](std::string_view) {};
    brio::lua::LuaState state(options);
    Custom::MyLuaResLoader loader;
    state.SetLoader(&loader);
    state.OpenStandardLibs();
    state.OpenJson();
    state.SetInstructionLimit(200000);
    // Through the host's own path and through the scripts' require and dofile.
    try {
        state.DoFile("Framework/Main.lua");
    } catch (const brio::lua::LuaError&) {
    }
    state.ClearAbort();
    state.SetInstructionLimit(200000);
    try {
        state.DoString("pcall(require, 'Framework.Main') pcall(dofile, 'Framework/Main.lua')",
                       "=again");
    } catch (const brio::lua::LuaError&) {
    }
    return 0;
}
