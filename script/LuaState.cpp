#include "script/LuaState.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "script/LuaBinding.h"
#include "script/LuaByteCode.h"
#include "script/LuaFunction.h"
#include "script/LuaSandbox.h"

namespace brio::lua {

namespace {

constexpr int kBudgetStep = 1000;
// Sent to a state's thread to set its interrupt hook there (default action: ignored).
constexpr int kInterruptSignal = SIGURG;
constexpr int kInterruptExitCode = 130;
// Past its text, what a new Lua string takes (header and terminator), with room.
constexpr size_t kStringGrace = 64;

// Every live state, for signal handlers (lock-free reads) and the watchdog
// (under g_SlotsMutex, as are registration and removal).
struct Slot {
    std::atomic<LuaState*> state{nullptr};
    std::atomic<pthread_t> owner{};
    // The watchdog's view of the state's per-call clock.
    uint64_t seenMark = 0;
    std::chrono::steady_clock::time_point since{};
    bool fired = false;
    double limit = 0;
    std::atomic<bool> closing{false};
};
constexpr int kMaxStates = 64;
Slot g_Slots[kMaxStates];
std::mutex g_SlotsMutex;
std::atomic<bool> g_StopRequested{false};
std::atomic<int> g_Closing{0};
std::atomic<bool> g_ExitRequested{false};
std::atomic<int> g_ExitCode{0};

static_assert(std::atomic<pthread_t>::is_always_lock_free);
static_assert(std::atomic<LuaState*>::is_always_lock_free);

void InstallInterruptHandler(void (*handler)(int)) {
    static std::once_flag once;
    std::call_once(once, [handler] {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(kInterruptSignal, &sa, nullptr);
    });
}

// The innermost function of `L` that was called from C (the host, pcall, a
// resume): "function 'Update' (Game.lua:3)".
std::string DescribeCallee(lua_State* L) {
    lua_Debug ar;
    int found = -1;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "S", &ar);
        if (std::strcmp(ar.what, "C") != 0)
            found = level;
        else if (found >= 0)
            break;
    }
    if (found < 0 || !lua_getstack(L, found, &ar)) return "a C function";
    lua_getinfo(L, "Sf", &ar);
    std::string where = engine::Format("{0}:{1}", ar.short_src, ar.linedefined);
    if (std::strcmp(ar.what, "main") == 0) {
        lua_pop(L, 1);
        return "the main chunk of " + std::string(ar.short_src);
    }
    // A global function, or else a function in a global table ("MsgManager.DispatchMsg").
    std::string name;
    const int fn = lua_gettop(L);
    lua_pushglobaltable(L);
    const int globals = lua_gettop(L);
    for (int pass = 0; pass < 2 && name.empty(); ++pass) {
        lua_pushnil(L);
        while (name.empty() && lua_next(L, globals)) {
            if (lua_type(L, -2) == LUA_TSTRING) {
                if (pass == 0 && lua_rawequal(L, -1, fn)) {
                    name = lua_tostring(L, -2);
                } else if (pass == 1 && lua_type(L, -1) == LUA_TTABLE &&
                           !lua_rawequal(L, -1, globals)) {
                    lua_pushnil(L);
                    while (lua_next(L, -2)) {
                        if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, fn)) {
                            name = std::string(lua_tostring(L, -4)) + "." + lua_tostring(L, -2);
                            lua_pop(L, 2);
                            break;
                        }
                        lua_pop(L, 1);
                    }
                }
            }
            lua_pop(L, 1);
        }
        if (!name.empty()) lua_pop(L, 1);  // the key lua_next left
    }
    lua_settop(L, fn - 1);
    if (name.empty()) return "function <" + where + ">";
    return "function '" + name + "' (" + where + ")";
}

// A traceback read without allocating from Lua (for the allocator's use).
std::string PlainTraceback(lua_State* L) {
    std::string out = "stack traceback:";
    lua_Debug ar;
    for (int level = 0; level < 20 && lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sln", &ar);
        out += "\n\t";
        out += ar.short_src;
        if (ar.currentline > 0) out += ":" + std::to_string(ar.currentline);
        out += ": in ";
        if (ar.namewhat && *ar.namewhat)
            out += std::string(ar.namewhat) + " '" + (ar.name ? ar.name : "?") + "'";
        else if (std::strcmp(ar.what, "main") == 0)
            out += "main chunk";
        else if (std::strcmp(ar.what, "C") == 0)
            out += "?";
        else
            out += engine::Format("function <{0}:{1}>", ar.short_src, ar.linedefined);
    }
    return out;
}

std::string ErrorText(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    if (s) return std::string(s, len);
    return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
}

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

// Loads the file through the loader onto L (the calling thread, a coroutine's
// too) and notes it as a plain script. The status, with the chunk or the
// message pushed; -1 when nothing could be pushed (memory). No C++ object
// outlives the call, so callers raise from a plain frame.
int LoadThroughLoader(lua_State* L, const char* name, const char* mode, bool note) noexcept {
    const int top = lua_gettop(L);
    try {
        LoadedScript loaded;
        LuaState* s = LuaState::From(L);
        const int status = s->LoadFromLoader(L, name, mode, note ? &loaded : nullptr);
        if (status == LUA_OK && note) s->NoteScript(std::move(loaded));
        return status;
    } catch (...) {
        // Out of memory in C++: a chunk already loaded still runs, unnoted.
        return lua_gettop(L) > top ? LUA_OK : -1;
    }
}

int DoFileFn(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    const int status = LoadThroughLoader(L, name, nullptr, true);
    if (status < 0) return luaL_error(L, "not enough memory");
    if (status != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

int LoadFileFn(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, nullptr);
    int env = lua_isnone(L, 3) ? 0 : 3;
    const int status = LoadThroughLoader(L, name, mode, false);
    if (status < 0) return luaL_error(L, "not enough memory");
    if (status == LUA_OK) {
        if (env) {
            lua_pushvalue(L, env);
            if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
        }
        return 1;
    }
    luaL_pushfail(L);
    lua_insert(L, -2);
    return 2;
}

// load() with the mode forced to text: byte code never comes from strings.
int TextOnlyLoad(lua_State* L) {
    int n = lua_gettop(L);
    if (n < 3) lua_settop(L, 3);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    int args = n < 3 ? 3 : n;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, LUA_MULTRET);
    return lua_gettop(L);
}

// Loads a script file's chunk; a binary chunk from a source that may not give
// byte code, or one whose byte-code header does not hold (damaged, truncated, or
// without a digest), is refused with a message naming the file. Pushes the chunk
// or the message.
int LoadChunk(lua_State* L, const LuaChunkSource& src, const char* mode) {
    const bool binary = !src.bytes.empty() && src.bytes[0] == LUA_SIGNATURE[0];
    if (binary && !src.allowByteCode) {
        lua_pushfstring(L,
                        "%s: refused: compiled byte code loads only with IsUseLuaBytecode on, "
                        "from the package or the code archive",
                        src.chunkName.c_str() + 1);
        return LUA_ERRSYNTAX;
    }
    const char* allowed = "t";
    if (src.allowByteCode)
        allowed = mode ? mode : "bt";
    else if (mode && !std::strchr(mode, 't'))
        allowed = "";
    std::string_view bytes = src.bytes;
    if (binary && std::strchr(allowed, 'b')) {
        // Lua has no byte-code verifier: only a chunk whose header holds reaches it.
        std::string why;
        const auto chunk = LuaByteCode::Open(bytes, why);
        if (!chunk) {
            lua_pushfstring(L, "%s: refused: %s",
                            src.origin.empty() ? src.chunkName.c_str() + 1 : src.origin.c_str(),
                            why.c_str());
            return LUA_ERRSYNTAX;
        }
        bytes = *chunk;
    }
    return luaL_loadbufferx(L, bytes.data(), bytes.size(), src.chunkName.c_str(), allowed);
}

// 2: loader and file name pushed; 1: "not found" message pushed; -1: error message pushed.
int SearchModule(lua_State* L, const char* module) noexcept {
    try {
        std::string file(module);
        for (auto& c : file)
            if (c == '.') c = '/';
        LuaState* state = LuaState::From(L);
        auto src = state->Loader().Fetch(file);
        if (!src) {
            lua_pushfstring(L, "no file '%s' from the script loader",
                            LuaFileLoader::DisplayName(file).c_str());
            return 1;
        }
        int st = LoadChunk(L, *src, nullptr);
        if (st != LUA_OK) {
            lua_pushfstring(L, "error loading module '%s' from file '%s':\n\t%s", module,
                            src->chunkName.c_str() + 1, lua_tostring(L, -1));
            lua_remove(L, -2);
            return -1;
        }
        state->NoteModule(module, LoadedScript{std::move(file), src->chunkName,
                                               LoadedScript::Digest(src->bytes)});
        lua_pushstring(L, src->chunkName.c_str() + 1);
        return 2;
    } catch (const std::exception& e) {
        lua_pushfstring(L, "error loading module '%s': %s", module, e.what());
        return -1;
    }
}

int Searcher(lua_State* L) {
    const char* module = luaL_checkstring(L, 1);
    int r = SearchModule(L, module);
    if (r < 0) return lua_error(L);
    return r;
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

// Looks a dotted path up with metamethods, inside a protected call; the path
// is a string_view behind the light userdata at 1, so its strings are made
// inside the call too.
int LookupPath(lua_State* L) {
    const auto* path = static_cast<const std::string_view*>(lua_touserdata(L, 1));
    const char* p = path->data();
    const size_t len = path->size();
    lua_pushglobaltable(L);
    size_t start = 0;
    while (start <= len) {
        const char* dot = static_cast<const char*>(std::memchr(p + start, '.', len - start));
        size_t end = dot ? static_cast<size_t>(dot - p) : len;
        if (!lua_istable(L, -1) && !lua_isuserdata(L, -1)) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlstring(L, p + start, end - start);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        start = end + 1;
    }
    return 1;
}

// strchr and strlen in one pass without the calls: names are short. The
// length counts up to the first dot.
bool HasDot(const char* s, size_t& length) {
    const char* p = s;
    for (; *p; ++p)
        if (*p == '.') break;
    length = static_cast<size_t>(p - s);
    return *p == '.';
}

bool IsCallable(lua_State* L, int idx) {
    if (lua_isfunction(L, idx)) return true;
    if (!lua_getmetatable(L, idx)) return false;
    bool has = lua_getfield(L, -1, "__call") != LUA_TNIL;
    lua_pop(L, 2);
    return has;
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

// ---- interrupts ----

void LuaState::HookRunningThreads(LuaState* s) noexcept {
    // The debugger's events stay on beside the count.
    const int events = s->m_Debugger ? s->m_Debugger->baseMask.load() : 0;
    const int depth = std::min(s->m_ThreadDepth.load(), kMaxThreads);
    for (int i = 0; i < depth; ++i)
        if (lua_State* L = s->m_Threads[i].load())
            lua_sethook(L, &LuaState::InterruptHook, LUA_MASKCOUNT | events, 1);
}

void LuaState::OnInterruptSignal(int) noexcept {
    const int saved = errno;
    const pthread_t self = pthread_self();
    for (auto& slot : g_Slots) {
        LuaState* s = slot.state.load();
        if (!s || !pthread_equal(slot.owner.load(), self)) continue;
        if (g_StopRequested.load() || s->m_TimeLimitPending.load() != 0 ||
            s->m_HookWake.exchange(false))
            HookRunningThreads(s);
    }
    errno = saved;
}

void LuaState::InterruptAll() noexcept {
    const int saved = errno;
    g_StopRequested = true;
    const pthread_t self = pthread_self();
    for (auto& slot : g_Slots) {
        LuaState* s = slot.state.load();
        if (!s) continue;
        // Hooks are set on the thread that runs the state, never from another.
        const pthread_t owner = slot.owner.load();
        if (pthread_equal(owner, self))
            HookRunningThreads(s);
        else
            pthread_kill(owner, kInterruptSignal);
    }
    errno = saved;
}

bool LuaState::InterruptRequested() {
    return g_StopRequested;
}

bool LuaState::AnyClosing() {
    return g_Closing > 0;
}

void LuaState::CancelInterrupts() {
    g_StopRequested = false;
    const pthread_t self = pthread_self();
    for (auto& slot : g_Slots) {
        LuaState* s = slot.state.load();
        if (!s || !pthread_equal(slot.owner.load(), self)) continue;
        if (s->m_ActiveCalls == 0) s->ClearAbort();
    }
}

void LuaState::RequestExit(int code) {
    g_ExitCode = code;
    g_ExitRequested = true;
    engine::Platform::Instance().Quit();
    Abort("os.exit", code);
}

std::optional<int> LuaState::RequestedExit() {
    if (!g_ExitRequested) return std::nullopt;
    return g_ExitCode.load();
}

void LuaState::ClearRequestedExit() {
    g_ExitRequested = false;
    g_ExitCode = 0;
}

void LuaState::EnterThread(lua_State* co) {
    const int depth = m_ThreadDepth.load(std::memory_order_relaxed);
    if (m_Untracked > 0 || depth >= kMaxThreads) {
        ++m_Untracked;
        return;
    }
    m_Threads[depth].store(co);
    m_ThreadDepth.store(depth + 1);
    // A stop asked for while this thread was suspended reaches it too.
    if (m_Aborting || g_StopRequested.load(std::memory_order_relaxed))
        lua_sethook(co, &LuaState::InterruptHook, LUA_MASKCOUNT, 1);
    else if (m_Debugger)
        SetDebugMask(co, m_Debugger->MaskFor(co));
}

int LuaState::Resume(lua_State* co, lua_State* from, int nargs, int* nres, bool caught) {
    // A coroutine resumed outside a timed call (a routine, from the frame
    // loop) is a call of its own: on the clock, and stopped alone past it.
    const bool timed = m_TimedDepth == 0;
    if (timed) {
        m_TimedDepth = 1;
        BumpCallMark();
    }
    ++m_ActiveCalls;
    if (m_Debugger) m_Debugger->ThreadEntered(co);
    EnterThread(co);
    const int status = lua_resume(co, from, nargs, nres);
    LeaveThread();
    --m_ActiveCalls;
    if (timed) {
        m_TimedDepth = 0;
        BumpCallMark();
    }
    if (status != LUA_OK && status != LUA_YIELD) {
        if (m_Aborting && timed && m_AbortKind == AbortKind::TimeLimit)
            ClearAbort();  // the coroutine ends with the message; the host goes on
        else if (!m_Aborting && m_WatchErrors && m_Debugger)
            m_Debugger->Error(co, lua_gettop(co), caught);
    }
    if (m_Debugger) m_Debugger->ThreadLeft(co);
    return status;
}

void LuaState::SetDebugger(LuaDebugHooks* debugger) {
    m_Debugger = debugger;
    if (!debugger) m_WatchErrors = false;
    RefreshDebugMasks();
}

void LuaState::SetDebugMask(lua_State* L, int mask) {
    if (m_Aborting) return;  // the abort hook stays until the abort ends
    if (g_StopRequested.load(std::memory_order_relaxed) || m_TimeLimitPending.load() != 0) {
        // An interrupt not yet seen keeps its hook.
        lua_sethook(L, &LuaState::InterruptHook, LUA_MASKCOUNT | mask, 1);
    } else if (m_Budget > 0) {
        lua_sethook(L, &LuaState::BudgetHook, LUA_MASKCOUNT | mask, kBudgetStep);
    } else if (mask != 0) {
        if (lua_gethook(L) != &LuaState::DebugHook || lua_gethookmask(L) != mask)
            lua_sethook(L, &LuaState::DebugHook, mask, 0);
    } else {
        lua_sethook(L, nullptr, 0, 0);
    }
}

void LuaState::RefreshDebugMasks() {
    const int depth = std::min(m_ThreadDepth.load(), kMaxThreads);
    for (int i = 0; i < depth; ++i)
        if (lua_State* t = m_Threads[i].load()) RestoreHook(t);
}

void LuaState::WakeHooks() {
    m_HookWake = true;
    for (auto& slot : g_Slots)
        if (slot.state.load() == this) pthread_kill(slot.owner.load(), kInterruptSignal);
}

bool LuaState::ForwardDebugEvent(lua_State* L, lua_Debug* ar) {
    if (ar->event == LUA_HOOKCOUNT) return false;
    if (LuaDebugHooks* d = From(L)->m_Debugger) d->Event(L, ar);
    return true;
}

void LuaState::DebugHook(lua_State* L, lua_Debug* ar) {
    ForwardDebugEvent(L, ar);
}

void LuaState::LeaveThread() {
    if (m_Untracked > 0) {
        --m_Untracked;
        return;
    }
    const int depth = m_ThreadDepth.load(std::memory_order_relaxed);
    if (depth > 1) m_ThreadDepth.store(depth - 1);
}

// The watchdog: a host call that keeps the same mark for longer than its
// state's limit gets its thread signalled, and the hook stops it there.
void LuaState::WatchCalls() {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(g_SlotsMutex);
        const auto now = Clock::now();
        for (auto& slot : g_Slots) {
            LuaState* s = slot.state.load();
            if (!s || slot.limit <= 0) continue;
            const uint64_t mark = s->m_CallMark.load(std::memory_order_relaxed);
            if (mark != slot.seenMark) {
                slot.seenMark = mark;
                slot.since = now;
                slot.fired = false;
                continue;
            }
            if ((mark & 1) == 0 || slot.fired) continue;
            if (std::chrono::duration<double>(now - slot.since).count() < slot.limit) continue;
            if (slot.closing) {
                engine::Debug::LogError(engine::Format(
                    "Lua finalizers (__gc) ran longer than {0} s while the state closed (setting "
                    "lua.CallTimeLimitSeconds); they cannot be interrupted: exiting",
                    slot.limit));
                std::_Exit(1);
            }
            slot.fired = true;
            s->m_TimeLimitPending = mark;
            pthread_kill(slot.owner.load(), kInterruptSignal);
        }
    }
}

void* LuaState::Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* self = static_cast<LuaState*>(ud);
    size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        self->m_MemoryUsed -= old;
        return nullptr;
    }
    if (self->m_Options.memoryLimit && nsize > old &&
        self->m_MemoryUsed + (nsize - old) > self->m_Options.memoryLimit) {
        if (self->m_LookupGrace < nsize - old) {
            self->NoteMemoryLimit();
            return nullptr;
        }
        self->m_LookupGrace -= nsize - old;
    }
    void* p = std::realloc(ptr, nsize);
    if (!p) return nullptr;
    self->m_MemoryUsed = self->m_MemoryUsed - old + nsize;
    return p;
}

// Where the heap ran out, read now: Lua calls no message handler for memory errors.
void LuaState::NoteMemoryLimit() {
    if (m_MemoryLimitHit) return;
    m_MemoryLimitHit = true;
    const int depth = m_ThreadDepth.load(std::memory_order_relaxed);
    lua_State* running = depth > 0 ? m_Threads[std::min(depth, kMaxThreads) - 1].load() : nullptr;
    if (!running || m_ActiveCalls == 0) return;
    try {
        m_MemoryTraceback = PlainTraceback(running);
    } catch (...) {
        m_MemoryTraceback.clear();
    }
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

bool LuaState::PushGlobalFrame(lua_State* L, const char* name) {
    // Without a metatable on the globals table the plain look-up runs no
    // script code, and the string of an absent name may pass the heap cap, so
    // it cannot raise outside a protected call.
    size_t length = 0;
    if (m_GlobalsHaveMetatable || HasDot(name, length)) return PushRawPath(L, name, name);
    m_LookupGrace = length + kStringGrace;
    const int t = lua_getglobal(L, name);
    m_LookupGrace = 0;
    if (t == LUA_TFUNCTION || (t != LUA_TNIL && IsCallable(L, -1))) return true;
    lua_pop(L, 1);
    return false;
}

void LuaState::InstallLoaderFunctions() {
    lua_State* L = m_L;
    lua_pushcfunction(L, DoFileFn);
    lua_setglobal(L, "dofile");
    lua_pushcfunction(L, LoadFileFn);
    lua_setglobal(L, "loadfile");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, TextOnlyLoad, 1);
    lua_setglobal(L, "load");

    lua_getglobal(L, "package");
    // require: the preload table, then the loader; no native modules.
    lua_getfield(L, -1, "searchers");
    lua_createtable(L, 2, 0);
    lua_rawgeti(L, -2, 1);
    lua_rawseti(L, -2, 1);
    lua_pushcfunction(L, Searcher);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -3, "searchers");
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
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

// ---- loading and running ----

int LuaState::LoadFromLoader(const std::string& fileName, const char* mode, bool* missing) {
    return LoadFromLoader(m_L, fileName, mode, nullptr, missing);
}

int LuaState::LoadFromLoader(lua_State* L, const std::string& fileName, const char* mode,
                             LoadedScript* loaded, bool* missing) {
    std::optional<LuaChunkSource> src;
    try {
        src = m_Loader->Fetch(fileName);
    } catch (const std::exception& e) {
        lua_pushfstring(L, "cannot open %s: %s", fileName.c_str(), e.what());
        return LUA_ERRFILE;
    }
    if (!src) {
        if (missing) *missing = true;
        lua_pushfstring(L, "cannot open %s", fileName.c_str());
        return LUA_ERRFILE;
    }
    if (loaded) *loaded = LoadedScript{fileName, src->chunkName, LoadedScript::Digest(src->bytes)};
    return LoadChunk(L, *src, mode);
}

int LuaState::LoadSource(lua_State* L, const LuaChunkSource& src, const char* mode) {
    return LoadChunk(L, src, mode);
}

uint64_t LoadedScript::Digest(std::string_view bytes) {
    // FNV-1a: a change of the file's bytes, not a secret.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

void LuaState::NoteModule(std::string_view name, LoadedScript loaded) {
    auto it = m_Modules.find(name);
    if (it == m_Modules.end())
        m_Modules.emplace(std::string(name), std::move(loaded));
    else
        it->second = std::move(loaded);
}

void LuaState::NoteScript(LoadedScript loaded) {
    std::string key = loaded.chunkName;
    m_Scripts.insert_or_assign(std::move(key), std::move(loaded));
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

void LuaState::LoadFile(const std::string& fileName) {
    bool missing = false;
    if (LoadFromLoader(fileName, nullptr, &missing) != LUA_OK) {
        std::string msg = ErrorText(m_L, -1);
        lua_pop(m_L, 1);
        if (missing) throw LuaFileMissing(msg);
        throw LuaError(msg);
    }
}

void LuaState::LoadString(std::string_view text, const std::string& chunkName) {
    if (luaL_loadbufferx(m_L, text.data(), text.size(), chunkName.c_str(), "t") != LUA_OK) {
        std::string msg = ErrorText(m_L, -1);
        lua_pop(m_L, 1);
        throw LuaError(msg);
    }
}

void LuaState::DoFile(const std::string& fileName) {
    LoadedScript loaded;
    bool missing = false;
    if (LoadFromLoader(m_L, fileName, nullptr, &loaded, &missing) != LUA_OK) {
        std::string msg = ErrorText(m_L, -1);
        lua_pop(m_L, 1);
        if (missing) throw LuaFileMissing(msg);
        throw LuaError(msg);
    }
    NoteScript(std::move(loaded));
    Call(0, 0);
}

void LuaState::DoString(std::string_view text, const std::string& chunkName) {
    LoadString(text, chunkName);
    Call(0, 0);
}

// ---- look-ups ----

// Walks the path with raw look-ups, leaving the tables passed on the stack
// below the function (callers clear them with the call frame).
bool LuaState::PushPathKeep(lua_State* L, std::string_view path, const char* cstr) {
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    size_t start = 0;
    for (;;) {
        size_t end = path.find('.', start);
        const bool last = end == std::string_view::npos;
        if (last) end = path.size();
        std::string_view key = path.substr(start, end - start);
        if (key.empty() || (start > 0 && lua_type(L, -1) != LUA_TTABLE)) {
            lua_settop(L, top);
            return false;
        }
        // An absent key's string may pass the heap cap (no raise here); a
        // whole C string goes through Lua's cache of C strings: no hashing.
        m_LookupGrace = key.size() + kStringGrace;
        if (cstr && start == 0 && last)
            lua_pushstring(L, cstr);
        else
            lua_pushlstring(L, key.data(), key.size());
        m_LookupGrace = 0;
        if (lua_rawget(L, -2) == LUA_TNIL) {
            // A metatable may provide it (classes with __index): look again, protected.
            bool meta = lua_getmetatable(L, -2);
            lua_settop(L, top);
            return meta && PushPathProtected(L, path);
        }
        if (last) break;
        start = end + 1;
    }
    if (lua_type(L, -1) != LUA_TFUNCTION && !IsCallable(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    return true;
}

bool LuaState::PushRawPath(lua_State* L, std::string_view path, const char* cstr) {
    int top = lua_gettop(L);
    if (!PushPathKeep(L, path, cstr)) return false;
    // Only the function stays.
    if (lua_gettop(L) > top + 1) {
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
    }
    return true;
}

bool LuaState::PushPathProtected(lua_State* L, std::string_view path) {
    int top = lua_gettop(L);
    lua_pushcfunction(L, LookupPath);
    lua_pushlightuserdata(L, &path);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK || !IsCallable(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    return true;
}

bool LuaState::PushFunction(std::string_view path) {
    return PushRawPath(m_L, path);
}

void LuaState::LogMiss(std::string_view path) {
    engine::Debug::LogWarningFormat("Lua function '{0}' not found", path);
}

LuaFunctionPtr LuaState::GetFunction(std::string_view path, bool logMiss) {
    if (!PushFunction(path)) {
        if (logMiss) LogMiss(path);
        return nullptr;
    }
    auto f = LuaFunction::Create(m_L, -1);
    lua_pop(m_L, 1);
    return f;
}

// ---- calls ----

int LuaState::MessageHandler(lua_State* L) {
    LuaState* s = From(L);
    if (s->m_Aborting) return 1;
    if (s->m_WatchErrors && s->m_Debugger) s->m_Debugger->Error(L, 1, false);
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
            msg = lua_tostring(L, -1);
        else
            msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, msg, 1);
    return 1;
}

LuaError LuaState::MakeError(std::string_view text) {
    static constexpr std::string_view kMark = "\nstack traceback:";
    size_t pos = text.find(kMark);
    if (pos == std::string_view::npos) return LuaError(std::string(text));
    return LuaError(std::string(text.substr(0, pos)), std::string(text.substr(pos + 1)));
}

void LuaState::Call(int nargs, int nresults) {
    lua_State* L = m_L;
    const int fn = lua_gettop(L) - nargs;
    lua_pushcfunction(L, &LuaState::MessageHandler);
    lua_insert(L, fn);
    CallTop(nargs, nresults);
    lua_remove(L, fn);
}

void LuaState::CallTop(lua_State* L, int nargs, int nresults) {
    // The outermost call runs on the per-call clock.
    const bool timed = m_TimedDepth++ == 0;
    if (timed) BumpCallMark();
    ++m_RunDepth;
    ++m_ActiveCalls;
    int status = lua_pcall(L, nargs, nresults, -(nargs + 2));
    --m_ActiveCalls;
    --m_RunDepth;
    --m_TimedDepth;
    if (timed) BumpCallMark();
    if (status == LUA_OK) {
        if (timed) m_MemoryLimitHit = false;
        return;
    }
    std::string text = status == LUA_ERRMEM ? std::string("not enough memory") : ErrorText(L, -1);
    lua_pop(L, 2);  // the error and the handler
    if (m_Aborting) {
        // A call stopped for its time is an error of that call: the host goes on.
        if (m_AbortKind == AbortKind::TimeLimit && timed) {
            LuaError e(m_AbortMessage, m_AbortTraceback);
            ClearAbort();
            throw e;
        }
        throw LuaAbort(m_AbortMessage, m_AbortCode);
    }
    LuaError error = MakeStateError(text);
    if (timed) m_MemoryLimitHit = false;
    throw error;
}

LuaError LuaState::MakeStateError(std::string_view text) {
    if (!m_MemoryLimitHit || text != "not enough memory") return MakeError(text);
    m_MemoryLimitHit = false;
    return LuaError(engine::Format("not enough memory: the Lua heap reached its limit of {0} MB "
                                   "(setting lua.MemoryLimitMB)",
                                   m_Options.memoryLimit >> 20),
                    std::exchange(m_MemoryTraceback, {}));
}

namespace {
// Runs a call; a Lua error is logged with its traceback and gives false, an abort gives false.
template <typename F>
bool Logged(F&& call) {
    try {
        call();
        return true;
    } catch (const LuaAbort&) {
        return false;
    } catch (const LuaError& e) {
        LuaState::LogError(e);
        return false;
    }
}
}  // namespace

bool LuaState::CallTopLogged(lua_State* L, int nargs, int nresults) {
    return Logged([&] { CallTop(L, nargs, nresults); });
}

bool LuaState::CallLogged(int nargs, int nresults) {
    return Logged([&] { Call(nargs, nresults); });
}

void LuaState::LogError(const LuaError& e) {
    if (dynamic_cast<const LuaAbort*>(&e)) return;
    engine::Debug::LogException("LuaException", e.Message(), e.Traceback());
}

// ---- abort and budget ----

void LuaState::RestoreHook(lua_State* L) {
    SetDebugMask(L, m_Debugger ? m_Debugger->MaskFor(L) : 0);
}

void LuaState::AbortHook(lua_State* L, lua_Debug*) {
    LuaState* s = From(L);
    if (!s->m_Aborting) {  // a thread hooked by an abort that has ended
        s->RestoreHook(L);
        return;
    }
    lua_pushstring(L, s->m_AbortMessage.c_str());
    lua_error(L);
}

void LuaState::InterruptHook(lua_State* L, lua_Debug* ar) {
    if (ForwardDebugEvent(L, ar)) return;
    LuaState* s = From(L);
    if (s->m_Aborting) return AbortHook(L, nullptr);
    if (g_StopRequested) {
        s->BeginAbort(AbortKind::Stop, "interrupted", kInterruptExitCode, L);
    } else if (const uint64_t mark = s->m_TimeLimitPending.exchange(0);
               mark != 0 && mark == s->m_CallMark.load(std::memory_order_relaxed) &&
               s->m_TimedDepth > 0) {
        // (A mark of a call that has ended since is stale: the call now running is new.)
        // No C++ object of this frame is alive while Lua may raise.
        s->m_AbortMessage = engine::Format(
            "{0} ran longer than {1} s and was stopped (setting lua.CallTimeLimitSeconds)",
            DescribeCallee(L), s->m_Options.callTimeLimit);
        luaL_traceback(L, L, s->m_AbortMessage.c_str(), 0);
        s->m_AbortTraceback = MakeError(lua_tostring(L, -1)).Traceback();
        lua_pop(L, 1);
        s->BeginAbort(AbortKind::TimeLimit, s->m_AbortMessage, 1, L);
    } else {
        s->RestoreHook(L);
        return;
    }
    lua_pushstring(L, s->m_AbortMessage.c_str());
    lua_error(L);
}

void LuaState::BeginAbort(AbortKind kind, std::string message, int exitCode, lua_State* running) {
    m_Aborting = true;
    m_AbortKind = kind;
    m_AbortCode = exitCode;
    m_AbortMessage = std::move(message);
    const int depth = std::min(m_ThreadDepth.load(), kMaxThreads);
    for (int i = 0; i < depth; ++i)
        if (lua_State* t = m_Threads[i].load())
            lua_sethook(t, &LuaState::AbortHook, LUA_MASKCOUNT, 1);
    if (running) lua_sethook(running, &LuaState::AbortHook, LUA_MASKCOUNT, 1);
}

void LuaState::BudgetHook(lua_State* L, lua_Debug* ar) {
    if (ForwardDebugEvent(L, ar)) return;
    LuaState* s = From(L);
    s->m_Spent += kBudgetStep;
    if (s->m_Budget > 0 && s->m_Spent > s->m_Budget) {
        s->BeginAbort(AbortKind::Stop, "instruction limit reached", 1, L);
        lua_pushstring(L, s->m_AbortMessage.c_str());
        lua_error(L);
    }
}

void LuaState::Abort(std::string message, int exitCode) {
    BeginAbort(AbortKind::Stop, std::move(message), exitCode, nullptr);
}

void LuaState::ClearAbort() {
    g_StopRequested = false;
    m_Aborting = false;
    m_AbortKind = AbortKind::Stop;
    m_AbortCode = 0;
    m_AbortMessage.clear();
    m_AbortTraceback.clear();
    m_Spent = 0;
    const int depth = std::min(m_ThreadDepth.load(), kMaxThreads);
    for (int i = 0; i < depth; ++i)
        if (lua_State* t = m_Threads[i].load()) RestoreHook(t);
}

void LuaState::SetInstructionLimit(int64_t instructions) {
    m_Budget = instructions;
    m_Spent = 0;
    if (m_Aborting) return;
    RestoreHook(m_L);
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
