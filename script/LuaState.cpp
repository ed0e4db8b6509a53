#include "script/LuaState.h"

#include <cstdlib>
#include <cstring>

#include "engine/Debug.h"
#include "script/LuaBinding.h"
#include "script/LuaFunction.h"

namespace brio::lua {

namespace {

constexpr int kBudgetStep = 1000;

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

int DoFileFn(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    if (LuaState::From(L)->LoadFromLoader(name) != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

int LoadFileFn(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, nullptr);
    int env = lua_isnone(L, 3) ? 0 : 3;
    if (LuaState::From(L)->LoadFromLoader(name, mode) == LUA_OK) {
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
        int st = luaL_loadbufferx(L, src->bytes.data(), src->bytes.size(), src->chunkName.c_str(),
                                  src->allowByteCode ? "bt" : "t");
        if (st != LUA_OK) {
            lua_pushfstring(L, "error loading module '%s' from file '%s':\n\t%s", module,
                            src->chunkName.c_str() + 1, lua_tostring(L, -1));
            lua_remove(L, -2);
            return -1;
        }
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

// Looks a dotted path up with metamethods, inside a protected call.
int LookupPath(lua_State* L) {
    size_t len = 0;
    const char* p = lua_tolstring(L, 1, &len);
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

// strchr without the call: names are short.
bool HasDot(const char* s) {
    for (; *s; ++s)
        if (*s == '.') return true;
    return false;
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

LuaState::LuaState(LuaStateOptions options) : m_Options(std::move(options)) {
    m_Life = std::make_shared<LuaStateLife>();
    m_Life->state = this;
    m_L = lua_newstate(&LuaState::Allocate, this);
    if (!m_L) throw std::bad_alloc();
    *static_cast<LuaState**>(lua_getextraspace(m_L)) = this;
    lua_atpanic(m_L, &LuaState::Panic);
    lua_setwarnf(m_L, &LuaState::Warn, this);
    m_Binding = std::make_unique<LuaBinding>(*this);
}

LuaState::~LuaState() {
    {
        // Function references die with the state: later calls do nothing.
        std::lock_guard<std::mutex> lock(m_Life->pendingMutex);
        m_Life->state = nullptr;
        m_Life->pendingUnrefs.clear();
    }
    lua_sethook(m_L, nullptr, 0, 0);
    lua_close(m_L);
    m_Binding.reset();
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
        self->m_MemoryUsed + (nsize - old) > self->m_Options.memoryLimit)
        return nullptr;
    void* p = std::realloc(ptr, nsize);
    if (!p) return nullptr;
    self->m_MemoryUsed = self->m_MemoryUsed - old + nsize;
    return p;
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
}

bool LuaState::PushGlobalFrame(lua_State* L, const char* name) {
    // Without a metatable on the globals table the plain look-up runs no
    // script code, so it cannot raise outside a protected call.
    if (m_GlobalsHaveMetatable || HasDot(name)) return PushRawPath(L, name, name);
    const int t = lua_getglobal(L, name);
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
    luaL_requiref(m_L, "cjson", luaopen_cjson, 0);
    lua_pop(m_L, 1);
    luaL_requiref(m_L, "cjson.safe", luaopen_cjson_safe, 0);
    lua_pop(m_L, 1);
}

void LuaState::OpenBinding() {
    m_Binding->Open();
}

// ---- loading and running ----

int LuaState::LoadFromLoader(const std::string& fileName, const char* mode) {
    std::optional<LuaChunkSource> src;
    try {
        src = m_Loader->Fetch(fileName);
    } catch (const std::exception& e) {
        lua_pushfstring(m_L, "cannot open %s: %s", fileName.c_str(), e.what());
        return LUA_ERRFILE;
    }
    if (!src) {
        lua_pushfstring(m_L, "cannot open %s", fileName.c_str());
        return LUA_ERRFILE;
    }
    const char* allowed = "t";
    if (src->allowByteCode)
        allowed = mode ? mode : "bt";
    else if (mode && !std::strchr(mode, 't'))
        allowed = "";
    return luaL_loadbufferx(m_L, src->bytes.data(), src->bytes.size(), src->chunkName.c_str(),
                            allowed);
}

void LuaState::LoadFile(const std::string& fileName) {
    if (LoadFromLoader(fileName) != LUA_OK) {
        std::string msg = ErrorText(m_L, -1);
        lua_pop(m_L, 1);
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
    LoadFile(fileName);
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
        // A whole C string goes through Lua's cache of C strings: no hashing.
        if (cstr && start == 0 && last)
            lua_pushstring(L, cstr);
        else
            lua_pushlstring(L, key.data(), key.size());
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
    lua_pushlstring(L, path.data(), path.size());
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
    ++m_RunDepth;
    ++m_ActiveCalls;
    int status = lua_pcall(L, nargs, nresults, -(nargs + 2));
    --m_ActiveCalls;
    --m_RunDepth;
    if (status == LUA_OK) return;
    std::string text = status == LUA_ERRMEM ? std::string("not enough memory") : ErrorText(L, -1);
    lua_pop(L, 2);  // the error and the handler
    if (m_Aborting) throw LuaAbort(m_AbortMessage, m_AbortCode);
    throw MakeError(text);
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
    engine::Debug::LogException("LuaException", e.Message(), e.Traceback());
}

// ---- abort and budget ----

void LuaState::AbortHook(lua_State* L, lua_Debug*) {
    LuaState* s = From(L);
    lua_pushstring(L, s->m_AbortMessage.c_str());
    lua_error(L);
}

void LuaState::BudgetHook(lua_State* L, lua_Debug*) {
    LuaState* s = From(L);
    s->m_Spent += kBudgetStep;
    if (s->m_Budget > 0 && s->m_Spent > s->m_Budget) {
        s->m_Aborting = true;
        s->m_AbortCode = 1;
        s->m_AbortMessage = "instruction limit reached";
        lua_sethook(s->m_L, &LuaState::AbortHook, LUA_MASKCOUNT, 1);
        if (L != s->m_L) lua_sethook(L, &LuaState::AbortHook, LUA_MASKCOUNT, 1);
        lua_pushstring(L, s->m_AbortMessage.c_str());
        lua_error(L);
    }
}

void LuaState::Abort(std::string message, int exitCode) {
    m_Aborting = true;
    m_AbortCode = exitCode;
    m_AbortMessage = std::move(message);
    lua_sethook(m_L, &LuaState::AbortHook, LUA_MASKCOUNT, 1);
}

void LuaState::ClearAbort() {
    m_Aborting = false;
    m_AbortCode = 0;
    m_AbortMessage.clear();
    m_Spent = 0;
    if (m_Budget > 0)
        lua_sethook(m_L, &LuaState::BudgetHook, LUA_MASKCOUNT, kBudgetStep);
    else
        lua_sethook(m_L, nullptr, 0, 0);
}

void LuaState::SetInstructionLimit(int64_t instructions) {
    m_Budget = instructions;
    m_Spent = 0;
    if (m_Aborting) return;
    if (instructions > 0)
        lua_sethook(m_L, &LuaState::BudgetHook, LUA_MASKCOUNT, kBudgetStep);
    else
        lua_sethook(m_L, nullptr, 0, 0);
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
