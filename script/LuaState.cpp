// The state itself: options from the settings, construction and closing, the
// standard libraries with the host's print and setmetatable, JSON and the
// binding, function identities across reloads and references released late.
// Loading, look-ups, calls, hooks, the heap cap and the watchdog have files of
// their own beside it (LuaStateInternal.h lists what they share).
#include "script/LuaState.h"

#include <pthread.h>

#include <mutex>
#include <thread>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "script/LuaBinding.h"
#include "script/LuaSandbox.h"
#include "script/LuaStateInternal.h"

namespace brio::lua {

using namespace detail;

namespace {

// ---- library functions (plain C frames: no C++ object lives across a raise) ----

// Hands the text to the host's print sink (an upvalue), else to the engine's log.
int PrintOut(void* sink, const char* s, size_t len) noexcept {
    try {
        if (sink)
            (*static_cast<std::function<void(std::string_view)>*>(sink))(std::string_view(s, len));
        else
            engine::Debug::Log(std::string_view(s, len));
    } catch (...) {
    }
    return 0;
}

int Print(lua_State* L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) luaL_addchar(&b, '\t');
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    return PrintOut(lua_touserdata(L, lua_upvalueindex(1)), s, len);
}

// setmetatable and debug.setmetatable, watching for a metatable on the
// globals table (then global look-ups may run metamethods).
int WatchedSetMetatable(lua_State* L) {
    lua_pushglobaltable(L);
    if (lua_rawequal(L, 1, -1)) LuaState::From(L)->NoteGlobalsMetatable();
    lua_pop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

}  // namespace

// ---- construction ----

namespace {
std::vector<std::string> PlatformRoots() {
    auto& p = engine::Platform::Instance();
    std::vector<std::string> roots;
    for (const std::string* dir : {&p.streamingAssetsPath, &p.dataPath, &p.persistentDataPath})
        if (!dir->empty()) roots.push_back(*dir);
    return roots;
}
}  // namespace

LuaStateOptions LuaStateOptions::FromSettings() {
    auto& s = engine::Settings::Instance();
    LuaStateOptions o;
    const double mb = s.GetNumber("lua.MemoryLimitMB", 1024);
    o.memoryLimit = mb > 0 ? static_cast<size_t>(mb * 1024 * 1024) : 0;
    const double seconds = s.GetNumber("lua.CallTimeLimitSeconds", 10);
    o.callTimeLimit = seconds > 0 ? seconds : 0;
    const std::string debug = s.GetOr("lua.Debug", "false");
    o.fullDebugLibrary = debug == "true" || debug == "1";
    const std::string gc = s.GetOr("lua.GCMode", "generational");
    if (gc != "generational" && gc != "incremental")
        engine::Debug::LogWarningFormat(
            "lua.GCMode \"{0}\" is neither \"generational\" nor \"incremental\"; "
            "generational is taken",
            gc);
    o.generationalGC = gc != "incremental";
    o.fileRoots = PlatformRoots();
    return o;
}

LuaState::LuaState(LuaStateOptions options) : m_Options(std::move(options)) {
    m_Life = std::make_shared<LuaStateLife>();
    m_Life->state = this;
    m_L = lua_newstate(&LuaState::Allocate, this);
    if (!m_L) throw std::bad_alloc();
    *static_cast<LuaState**>(lua_getextraspace(m_L)) = this;
    lua_atpanic(m_L, &LuaState::Panic);
    lua_setwarnf(m_L, &LuaState::Warn, this);
    // Incremental mode lets objects with finalizers (the binding's values) pile
    // up between cycles: scrolling a list swung the heap by tens of MB.
    // (0: Lua's default for each parameter.)
    if (m_Options.generationalGC)
        lua_gc(m_L, LUA_GCGEN, 0, 0);
    else
        lua_gc(m_L, LUA_GCINC, 0, 0, 0);
    m_Threads[0] = m_L;
    m_ThreadDepth = 1;
    m_Binding = std::make_unique<LuaBinding>(*this);
    InstallInterruptHandler(&LuaState::OnInterruptSignal);
    bool watch = false;
    {
        std::lock_guard lock(g_SlotsMutex);
        for (auto& slot : g_Slots) {
            if (slot.state.load()) continue;
            slot.owner = pthread_self();
            slot.seenMark = 0;
            slot.fired = false;
            slot.limit = m_Options.callTimeLimit;
            slot.closing = false;
            slot.state = this;
            watch = m_Options.callTimeLimit > 0;
            break;
        }
    }
    if (watch) {
        static std::once_flag once;
        std::call_once(once, [] { std::thread(&LuaState::WatchCalls).detach(); });
    }
}

LuaState::~LuaState() {
    if (LuaDebugHooks* d = std::exchange(m_Debugger, nullptr)) d->Closing();
    {
        // Function references die with the state: later calls do nothing.
        std::lock_guard<std::mutex> lock(m_Life->pendingMutex);
        m_Life->state = nullptr;
        m_Life->pendingUnrefs.clear();
    }
    ClearAbort();
    // Closing runs the scripts' finalizers, on the clock: Lua runs them with hooks
    // off, so past the time limit the watchdog ends the process (the quit events
    // have run by then).
    m_TimedDepth = 1;
    BumpCallMark();
    ++g_Closing;
    {
        std::lock_guard lock(g_SlotsMutex);
        for (auto& slot : g_Slots)
            if (slot.state.load() == this) slot.closing = true;
    }
    lua_close(m_L);
    --g_Closing;
    m_ThreadDepth = 0;
    {
        std::lock_guard lock(g_SlotsMutex);
        for (auto& slot : g_Slots)
            if (slot.state.load() == this) slot.state = nullptr;
    }
    m_Binding.reset();
}

int LuaState::Panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    engine::Debug::LogError(std::string("Lua panic (unprotected error): ") + (msg ? msg : "?"));
    std::abort();
}

void LuaState::Warn(void* ud, const char* msg, int tocont) {
    auto* self = static_cast<LuaState*>(ud);
    if (!tocont && msg[0] == '@') return;  // control messages
    self->m_WarnBuffer += msg;
    if (tocont) return;
    engine::Debug::LogWarning("Lua warning: " + self->m_WarnBuffer);
    self->m_WarnBuffer.clear();
}

// ---- libraries ----

void LuaState::OpenStandardLibs() {
    lua_State* L = m_L;
    luaL_openlibs(L);
    InstallLoaderFunctions();
    if (m_Options.print) {
        lua_pushlightuserdata(L, &m_Options.print);
    } else {
        lua_pushnil(L);
    }
    lua_pushcclosure(L, Print, 1);
    lua_setglobal(L, "print");
    lua_getglobal(L, "setmetatable");
    lua_pushcclosure(L, WatchedSetMetatable, 1);
    lua_setglobal(L, "setmetatable");
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "setmetatable");
    lua_pushcclosure(L, WatchedSetMetatable, 1);
    lua_setfield(L, -2, "setmetatable");
    lua_pop(L, 1);
    m_FileRoots = m_Options.fileRoots.empty() ? PlatformRoots() : m_Options.fileRoots;
    InstallSandbox(*this, m_Options.fullDebugLibrary);
}

void LuaState::OpenJson() {
    // Both modules refuse nesting deeper than 256 levels, as the host's own JSON does.
    const std::pair<const char*, lua_CFunction> modules[] = {{"cjson", luaopen_cjson},
                                                             {"cjson.safe", luaopen_cjson_safe}};
    for (auto [name, open] : modules) {
        luaL_requiref(m_L, name, open, 0);
        lua_getfield(m_L, -1, "decode_max_depth");
        if (lua_isfunction(m_L, -1)) {
            lua_pushinteger(m_L, 256);
            lua_pcall(m_L, 1, 0, 0);
        } else {
            lua_pop(m_L, 1);
        }
        lua_pop(m_L, 1);
    }
}

void LuaState::OpenBinding() {
    m_Binding->Open();
}

const char LuaState::kFunctionAliases = 0;

const void* LuaState::FunctionIdentity(lua_State* L, int idx) const {
    const void* self = lua_topointer(L, idx);
    if (!m_HasFunctionAliases || !lua_isfunction(L, idx)) return self;
    idx = lua_absindex(L, idx);
    if (!lua_checkstack(L, 2)) return self;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kFunctionAliases) != LUA_TTABLE) {
        lua_pop(L, 1);
        return self;
    }
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    const void* first = lua_isfunction(L, -1) ? lua_topointer(L, -1) : self;
    lua_pop(L, 2);
    return first;
}

void LuaState::ReleasePendingReferences() {
    ReleasePendingReferences(Running());
}

void LuaState::ReleasePendingReferences(lua_State* L) {
    if (!m_Life->hasPending.load(std::memory_order_relaxed)) return;
    std::vector<int> refs;
    {
        std::lock_guard<std::mutex> lock(m_Life->pendingMutex);
        refs.swap(m_Life->pendingUnrefs);
        m_Life->hasPending = false;
    }
    for (int r : refs) luaL_unref(L, LUA_REGISTRYINDEX, r);
}

}  // namespace brio::lua
