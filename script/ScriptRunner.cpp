#include "script/ScriptRunner.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "script/HostInput.h"
#include "script/HostScreen.h"
#include "script/HostWait.h"
#include "script/LuaError.h"
#include "script/LuaManager.h"
#include "script/LuaReload.h"
#include "script/LuaSandbox.h"
#include "storage/FileUtil.h"
#include "ui/UIManager.h"

namespace brio::lua {

namespace fs = std::filesystem;

namespace {

// Set by RunScript for the length of one run and null otherwise; BootImpl reads the package
// directory through it. It points at the caller's options and owns nothing.
const ScriptRunOptions* g_Options = nullptr;
// More arguments than a command line carries are refused with a clear error.
constexpr size_t kMaxScriptArgs = 100000;

LuaState* StateOf(lua_State* L) {
    return LuaState::From(L);
}

// os.exit(code): ends the script with that status, unwinding every Lua call.
int Exit(lua_State* L) {
    // The abort and its status are recorded first, because lua_error does not return. RunScript
    // compares the abort's message with "os.exit" and prints nothing on a match, so these literals
    // have to agree.
    StateOf(L)->Abort("os.exit", ExitStatusArg(L, 1));
    lua_pushliteral(L, "os.exit");
    return lua_error(L);
}

// Returns the number of frames completed. An exception is logged and ends the loop, and the frame
// that threw is not counted: if the second of three frames throws, the result is 1. Catching here
// keeps C++ exceptions out of Lua's C frames and lets both scopes unwind.
int RunFramesImpl(lua_State* L, lua_Integer n, double dt) noexcept {
    LuaState* s = StateOf(L);
    int done = 0;
    try {
        LuaState::TopLevelScope scope(*s);
        // Callbacks of the frames run on the thread that asked for them.
        LuaState::RunningScope running(L);
        auto& world = engine::World::Instance();
        for (lua_Integer i = 0; i < n; ++i) {
            // Tested before each frame, so a quit requested during frame 2 of 5 lets that frame
            // finish and gives 2. A request already pending gives 0.
            if (s->IsAborting() || engine::Platform::Instance().QuitRequested()) break;
            world.RunFrame(dt);
            ++done;
        }
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
    }
    return done;
}

int RunFrames(lua_State* L) {
    lua_Integer n = luaL_checkinteger(L, 1);
    double dt = luaL_optnumber(L, 2, 1.0 / 60.0);
    luaL_argcheck(L, n >= 0, 1, "the frame count must not be negative");
    luaL_argcheck(L, dt >= 0, 2, "the frame time must not be negative");
    CheckOutsideFrames(L, "RunFrames");
    int done = RunFramesImpl(L, n, dt);
    lua_pushinteger(L, done);
    return 1;
}

int RunFrame(lua_State* L) {
    double dt = luaL_optnumber(L, 1, 1.0 / 60.0);
    luaL_argcheck(L, dt >= 0, 1, "the frame time must not be negative");
    CheckOutsideFrames(L, "RunFrame");
    lua_pushinteger(L, RunFramesImpl(L, 1, dt));
    return 1;
}

// Loads the package's scene list and then its first scene. False covers every failure alike: no
// run in progress, unreadable settings, an empty list, a scene that does not load, or an
// exception, which is also logged. The emptiness test comes before index 0 is used.
bool BootImpl(lua_State* L) noexcept {
    try {
        LuaState::RunningScope running(L);
        auto& world = engine::World::Instance();
        if (!g_Options || !world.LoadBuildSettings(g_Options->packageDir)) return false;
        return !world.BuildScenes().empty() && world.LoadScene(0);
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
        return false;
    }
}

int Boot(lua_State* L) {
    lua_pushboolean(L, BootImpl(L));
    return 1;
}

// Three results: 1 when main started, 0 when there is no host, it declined or an exception was
// logged, and -1 when the script was ended meanwhile. LuaAbort has its own handler ahead of the
// general one, so an exit is not logged as an error.
int StartMainImpl() noexcept {
    try {
        Custom::LuaManager* host = Custom::LuaManager::Instance();
        return host && host->StartMainNow() ? 1 : 0;
    } catch (const LuaAbort&) {
        return -1;
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
        return 0;
    }
}

int StartMain(lua_State* L) {
    int r = StartMainImpl();
    // The abort was caught as a C++ exception below, so it is raised again as a Lua error to go on
    // unwinding the calling script.
    if (r < 0) {
        lua_pushliteral(L, "os.exit");
        return lua_error(L);
    }
    lua_pushboolean(L, r == 1);
    return 1;
}

// Host.Reload's work: 1 done, 0 failed (the reason in t_ReloadError), -1 the
// scripts were stopped meanwhile.
thread_local std::string t_ReloadError;

int ReloadImpl(lua_State* L, const char* name) noexcept {
    try {
        LuaState* s = StateOf(L);
        LuaState::RunningScope running(L);
        std::vector<ReloadResult> results;
        if (!name) {
            results = ReloadChanged(*s);
        } else if (s->Modules().count(name)) {
            results.push_back(ReloadModule(*s, name));
        } else {
            // A plain script by its file ("Framework/Main.lua").
            const std::string chunk = "@" + LuaFileLoader::DisplayName(name);
            auto it = s->Scripts().find(chunk);
            if (it == s->Scripts().end()) {
                t_ReloadError =
                    engine::Format("Host.Reload: no module or script named '{0}' has run", name);
                return 0;
            }
            results.push_back(ReloadScript(*s, it->second.file));
        }
        for (const ReloadResult& r : results) {
            if (r.aborted) return -1;
            // A failure is the caller's to report: it gets the message.
            if (r.ok) LogReload(r);
        }
        for (const ReloadResult& r : results)
            if (!r.ok) {
                t_ReloadError = r.error;
                return 0;
            }
        return 1;
    } catch (const std::exception& e) {
        t_ReloadError = e.what();
        return 0;
    }
}

// Host.Reload([name]): true, or false and the error with its file and line.
int Reload(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    const int r = ReloadImpl(L, name);
    if (r < 0) {
        lua_pushliteral(L, "os.exit");
        return lua_error(L);
    }
    lua_pushboolean(L, r == 1);
    if (r == 1) return 1;
    lua_pushstring(L, t_ReloadError.c_str());
    return 2;
}

// A platform fact by name (or number): 0 set, -1 unknown name.
int SetFact(lua_State* L, int which) noexcept {
    try {
        auto& p = engine::Platform::Instance();
        // True only for integers proper. The string "2" is treated as a name, and so is the float
        // 2.0, which becomes the text "2.0".
        if (lua_isinteger(L, 1)) {
            int v = static_cast<int>(lua_tointeger(L, 1));
            if (which == 0) p.platform = static_cast<engine::RuntimePlatform>(v);
            if (which == 1) p.systemLanguage = static_cast<engine::SystemLanguage>(v);
            if (which == 2) p.internetReachability = static_cast<engine::NetworkReachability>(v);
            return 0;
        }
        const char* s = lua_tostring(L, 1);
        // Nil, booleans and tables have no string form here and count as unknown.
        if (!s) return -1;
        std::string name = s;
        if (which == 0) {
            auto v = engine::ParseRuntimePlatform(name);
            if (!v) return -1;
            p.platform = *v;
        } else if (which == 1) {
            auto v = engine::ParseSystemLanguage(name);
            if (!v) return -1;
            p.systemLanguage = *v;
        } else {
            using R = engine::NetworkReachability;
            // Reachability also takes short names, matched with exact letter case; "wifi" and
            // "lan" mean the same.
            if (name == "NotReachable" || name == "offline")
                p.internetReachability = R::NotReachable;
            else if (name == "ReachableViaCarrierDataNetwork" || name == "carrier")
                p.internetReachability = R::ReachableViaCarrierDataNetwork;
            else if (name == "ReachableViaLocalAreaNetwork" || name == "wifi" || name == "lan")
                p.internetReachability = R::ReachableViaLocalAreaNetwork;
            else
                return -1;
        }
        return 0;
    } catch (...) {
        // The function is noexcept, so whatever is thrown has to stop here; it is reported as an
        // unknown value.
        return -1;
    }
}

int SetFactChecked(lua_State* L, int which, const char* what) {
    // The last part of the function name comes from the caller: "Language" gives
    // "Host.SetLanguage: unknown value ...". luaL_tolstring makes text of a nil or a table too, so
    // the message can show whatever was passed.
    if (SetFact(L, which) < 0)
        return luaL_error(L, "Host.Set%s: unknown value '%s'", what, luaL_tolstring(L, 1, nullptr));
    return 0;
}
int SetPlatform(lua_State* L) {
    return SetFactChecked(L, 0, "Platform");
}
int SetLanguage(lua_State* L) {
    return SetFactChecked(L, 1, "Language");
}
int SetReachability(lua_State* L) {
    return SetFactChecked(L, 2, "Reachability");
}

int GetPlatform(lua_State* L) {
    lua_pushstring(L, engine::RuntimePlatformName(engine::Platform::Instance().platform));
    return 1;
}
int GetLanguage(lua_State* L) {
    lua_pushstring(L, engine::SystemLanguageName(engine::Platform::Instance().systemLanguage));
    return 1;
}
// Returns the long names, which SetReachability accepts, so a script can save the value and
// restore it later. Values other than the first two read as the local network.
int GetReachability(lua_State* L) {
    switch (engine::Platform::Instance().internetReachability) {
        case engine::NetworkReachability::NotReachable:
            lua_pushliteral(L, "NotReachable");
            break;
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork:
            lua_pushliteral(L, "ReachableViaCarrierDataNetwork");
            break;
        default:
            lua_pushliteral(L, "ReachableViaLocalAreaNetwork");
            break;
    }
    return 1;
}

// Pushes the Host table: its functions and the run's paths.
void PushHostTable(lua_State* L, const ScriptRunOptions& o) {
    static const luaL_Reg host[] = {
        {"RunFrames", RunFrames},
        {"RunFrame", RunFrame},
        {"Boot", Boot},
        {"StartMain", StartMain},
        {"Reload", Reload},
        {"SetPlatform", SetPlatform},
        {"SetLanguage", SetLanguage},
        {"SetReachability", SetReachability},
        {"GetPlatform", GetPlatform},
        {"GetLanguage", GetLanguage},
        {"GetReachability", GetReachability},
        {"Exit", Exit},
        {nullptr, nullptr},
    };
    luaL_newlib(L, host);
    InstallHostScreen(L);
    InstallHostInput(L);
    InstallHostWait(L);
    lua_pushstring(L, o.scriptPath.c_str());
    lua_setfield(L, -2, "ScriptPath");
    lua_pushstring(L, o.packageDir.c_str());
    lua_setfield(L, -2, "PackageDir");
    lua_pushstring(L, engine::Platform::Instance().persistentDataPath.c_str());
    lua_setfield(L, -2, "DataDir");
}

void InstallHost(LuaState& s, const ScriptRunOptions& o) {
    lua_State* L = s.L();
    lua_getglobal(L, "os");
    lua_pushcfunction(L, Exit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);

    PushHostTable(L, o);
    lua_setglobal(L, "Host");

    lua_createtable(L, static_cast<int>(o.args.size()), 1);
    lua_pushstring(L, o.scriptPath.c_str());
    lua_rawseti(L, -2, 0);
    for (size_t i = 0; i < o.args.size(); ++i) {
        lua_pushstring(L, o.args[i].c_str());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    lua_setglobal(L, "arg");
}

void Write(const std::function<void(std::string_view)>& sink, FILE* fallback,
           std::string_view text) {
    // A sink gets the text without a line end; the fallback stream adds one and flushes. The
    // length is passed to fwrite because a string_view need not end in a zero byte.
    if (sink) {
        sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), fallback);
    std::fputc('\n', fallback);
    std::fflush(fallback);
}

}  // namespace

void QuietEmptyPackage(const std::string& dir) {
    std::error_code ec;
    const fs::path flags = fs::path(dir) / Custom::SystemConfig::fileName;
    // A package with its own configuration, plain or with the encrypted suffix, is left alone, as
    // is one already loaded. The error code overloads keep a bad path from throwing; it counts as
    // no file.
    if (Custom::SystemConfig::IsInit || fs::exists(flags, ec) ||
        fs::exists(flags.string() + Custom::FileUtil::EncryptXMLFileSuffix, ec))
        return;
    // A minimal document with a single row stands in for the absent file. Setting IsInit
    // afterwards makes a second call return at the test above.
    Custom::SystemConfig::LoadFromText("<root><SystemConfig><id>0</id></SystemConfig></root>",
                                       Custom::SystemConfig::fileName);
    Custom::SystemConfig::IsInit = true;
}

int RunScript(const ScriptRunOptions& options) {
    std::ifstream in(options.scriptPath, std::ios::binary);
    if (!in) {
        Write(options.err, stderr, "brio script: cannot read " + options.scriptPath);
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();

    g_Options = &options;
    struct Reset {
        ~Reset() {
            g_Options = nullptr;
            Custom::LuaManager::DeferStartMain = false;
            Custom::LuaManager::ScriptSourceDir.clear();
            Custom::LuaManager::PrintSink = nullptr;
            Custom::UIManager::NoCanvasIsExpected = false;
        }
    } reset;
    std::error_code ec;
    fs::path scriptDir = fs::absolute(options.scriptPath, ec).parent_path();
    Custom::LuaManager::DeferStartMain = true;
    // Scripts run game logic without a canvas often: that is said once, as a warning.
    Custom::UIManager::NoCanvasIsExpected = true;
    Custom::LuaManager::ScriptSourceDir = scriptDir.string();
    Custom::LuaManager::PrintSink = [&options](std::string_view s) {
        Write(options.out, stdout, s);
    };

    if (!options.packageGiven) QuietEmptyPackage(options.packageDir);
    auto& world = engine::World::Instance();
    // The package's scene list, when it has one, so scripts can load its scenes.
    if (!options.packageDir.empty() &&
        fs::exists(fs::path(options.packageDir) / "Scenes" / "BuildSettings.json", ec))
        world.LoadBuildSettings(options.packageDir);
    world.GetActiveScene();
    engine::Node* node = engine::Node::Create("ScriptHost");
    engine::DontDestroyOnLoad(node);
    auto* host = node->AddComponent<Custom::LuaManager>();
    LuaState* s = host->State();
    if (!s || !host->IsStarted()) {
        Write(options.err, stderr, "brio script: the script host did not start (see the log)");
        return 1;
    }
    InstallHost(*s, options);

    int status = 0;
    lua_State* L = s->L();
    try {
        std::string chunk = "@" + options.scriptPath;
        s->LoadString(text.str(), chunk);
        // The chunk's `...`: room for every argument first (Lua guarantees 20).
        if (options.args.size() > kMaxScriptArgs ||
            !lua_checkstack(L, static_cast<int>(options.args.size())))
            throw LuaError(engine::Format("brio script: too many arguments ({0}, at most {1})",
                                          options.args.size(), kMaxScriptArgs));
        for (const auto& a : options.args) lua_pushstring(L, a.c_str());
        s->Call(static_cast<int>(options.args.size()), 0);
    } catch (const LuaAbort& e) {
        status = e.ExitCode();
        if (e.Message() != "os.exit") Write(options.err, stderr, "brio script: " + e.Message());
    } catch (const LuaError& e) {
        Write(options.err, stderr, e.what());
        status = 1;
    }
    s->ClearAbort();
    lua_settop(L, 0);
    world.Quit();
    if (engine::Node* n = host->GetNode()) world.DestroyImmediate(n);
    engine::Platform::Instance().ClearQuit();
    return status;
}

std::vector<HostMember> HostMembers() {
    std::vector<HostMember> out;
    lua_State* L = luaL_newstate();
    if (!L) return out;
    PushHostTable(L, ScriptRunOptions{});
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING)
            out.push_back({lua_tostring(L, -2), lua_isfunction(L, -1) != 0});
        lua_pop(L, 1);
    }
    lua_close(L);
    std::sort(out.begin(), out.end(),
              [](const HostMember& a, const HostMember& b) { return a.name < b.name; });
    return out;
}

}  // namespace brio::lua
