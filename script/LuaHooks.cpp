// The hook on each thread of a state that runs now: the list of those threads
// (kept around every resume), aborts and the instruction budget, and the
// debugger's line, call and return events beside them.
#include <algorithm>

#include "script/LuaStateInternal.h"

namespace brio::lua {

using namespace detail;

namespace {
constexpr int kBudgetStep = 1000;
}  // namespace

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
}  // namespace brio::lua
