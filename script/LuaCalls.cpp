// Protected calls into Lua: the message handler that adds the traceback, the
// per-call clock of the outermost call, and the errors they throw or log.
#include "engine/Debug.h"
#include "script/LuaStateInternal.h"

namespace brio::lua {

namespace detail {

std::string ErrorText(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    if (s) return std::string(s, len);
    return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
}

}  // namespace detail

using namespace detail;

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
}  // namespace brio::lua
