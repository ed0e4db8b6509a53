// Loads arbitrary bytes as a Lua text chunk and runs it, in a state with the
// standard libraries, the JSON module and the whole binding surface, under an
// instruction budget and a memory limit (1 to 32 MB). Whatever the chunk does,
// coroutines and routines included, the host must not crash or leak. Members that reach outside the
// process (files, processes, the network) are taken out of the registry first, so a run touches
// nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"
#include "net/EventDispatcher.h"
#include "net/GlobalEventServer.h"
#include "net/ThreadCommunicationEventServer.h"
#include "script/LuaLooper.h"
#include "script/LuaState.h"
#include "script/ScriptTypes.h"

namespace fs = std::filesystem;

namespace {

void Strip(const char* typeName, std::initializer_list<const char*> members = {}) {
    auto* t = const_cast<engine::TypeInfo*>(engine::TypeRegistry::Instance().FindByName(typeName));
    if (!t) return;
    if (members.size() == 0) {
        t->methods.clear();
        t->fields.clear();
        t->constructors.clear();
        t->makeDefault = nullptr;
        return;
    }
    for (const char* m : members) {
        std::erase_if(t->methods, [&](const engine::MethodInfo& x) { return x.name == m; });
        std::erase_if(t->fields, [&](const engine::FieldInfo& x) { return x.name == m; });
    }
}

const char* kSandbox = R"(
io = nil
os.execute, os.remove, os.rename, os.exit, os.tmpname, os.getenv = nil, nil, nil, nil, nil, nil
)";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    std::string tmpl = (fs::temp_directory_path() / "fuzz_lua_chunk.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    auto& p = engine::Platform::Instance();
    p.persistentDataPath = tmpl + "/data";
    p.streamingAssetsPath = tmpl + "/pkg";
    p.dataPath = p.streamingAssetsPath;
    p.temporaryCachePath = tmpl + "/tmp";
    brio::RegisterScriptTypes();
    Strip("Custom.FileUtil");
    Strip("Custom.ZIPTool");
    Strip("Custom.CMDTool");
    Strip("TCPClientWorker");
    Strip("WebRequest");
    Strip("IPTool");
    Strip("Custom.DESCrypto", {"EncryptFile", "DecryptFile"});
    Strip("LocalData", {"Save", "SetValue", "Read"});
    Strip("Application", {"OpenURL", "Quit"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        brio::lua::LuaStateOptions options;
        // 1 to 32 MB, chosen by the input, so that binding calls often meet the limit.
        options.memoryLimit = (1 + (size ? data[0] % 32 : 31)) * size_t{1024 * 1024};
        options.print = [](std::string_view) {};
        brio::lua::LuaState state(options);
        state.OpenStandardLibs();
        state.OpenJson();
        state.OpenBinding();
        brio::lua::LuaLooper::InstallBeats(state);
        state.DoString(kSandbox, "=sandbox");
        state.SetInstructionLimit(200000);
        try {
            state.LoadString(std::string_view(reinterpret_cast<const char*>(data), size), "=fuzz");
            state.Call(0, 0);
        } catch (const brio::lua::LuaError&) {
        }
        // Frames, as a host would run them, with whatever the chunk left behind.
        state.ClearAbort();
        state.SetInstructionLimit(200000);
        try {
            engine::World::Instance().RunFrames(2, 0.02);
        } catch (const std::exception&) {
        }
    }
    net::ThreadCommunicationEventServer::Clear();
    net::ThreadCommunicationEventServer::DrainQueue();
    net::GlobalEventServer::Instance().mEventServer.Clear();
    net::EventDispatcher::Cleanup();
    engine::World::Reset();
    engine::Platform::Instance().ClearQuit();
    return 0;
}
