// Stopping scripts from outside: InterruptAll (from signal handlers), the
// watchdog thread that stops a host call past its time limit, the signal that
// sets the hooks on a state's own thread, and os.exit's request.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Platform.h"
#include "script/LuaStateInternal.h"

namespace brio::lua {

namespace {

// Sent to a state's thread to set its interrupt hook there (default action: ignored).
constexpr int kInterruptSignal = SIGURG;
constexpr int kInterruptExitCode = 130;
std::atomic<bool> g_ExitRequested{false};
std::atomic<int> g_ExitCode{0};

}  // namespace

namespace detail {

Slot g_Slots[kMaxStates];
std::mutex g_SlotsMutex;
std::atomic<bool> g_StopRequested{false};
std::atomic<int> g_Closing{0};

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

}  // namespace detail

using namespace detail;

namespace {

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
}  // namespace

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

void LuaState::WakeHooks() {
    m_HookWake = true;
    for (auto& slot : g_Slots)
        if (slot.state.load() == this) pthread_kill(slot.owner.load(), kInterruptSignal);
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
}  // namespace brio::lua
