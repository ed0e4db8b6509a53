// Waits in real time for `brio script`, for what answers on the wall clock (a
// game server, HTTP, the heartbeat's timers, worker threads):
//
//   Host.Sleep(seconds [, dt])            frames for `seconds` of real time; true,
//                                         or false when the app quit first
//   Host.WaitUntil(fn, timeout [, dt])    frames until fn() answers true, for at most
//                                         `timeout` seconds of real time; true or
//                                         false, and the seconds waited
//
// A frame is due every `dt` seconds (1/60; 0: back to back) and steps the
// clock by the real time since the one before, so Time.realtimeSinceStartup
// and game time keep up with the wall clock meanwhile (Host.RunFrames steps
// them by its dt, however long the frames take). Each frame also delivers the
// received packets (NetManager.Dispatch) unless the boot component does; the
// thread bridge and web requests run in every frame anyway. fn is called first
// and after each frame, on the caller's thread; it must not yield.
//
// Ctrl-C, SIGTERM and os.exit end a wait within a slice of the sleep, a quit
// (Application.Quit) too. Both work on the main thread and in coroutines, but
// not inside a frame (from a callback or a routine: a routine yields instead).
#include "script/HostWait.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "net/NetManager.h"
#include "script/LuaState.h"
#include "shell/GlobalManager.h"

namespace brio::lua {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDefaultPeriod = 1.0 / 60.0;
// The longest wait and frame period: far past any test, short of the clock's range.
constexpr double kMaxSeconds = 1e6;
// The longest sleep between two looks at the stop signals.
constexpr auto kSlice = std::chrono::milliseconds(10);

struct Pace {
    Clock::time_point start;
    Clock::time_point deadline;
    Clock::time_point last;  // the last frame (or the start)
    Clock::duration period;
};

Clock::duration Duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

Pace StartPace(double seconds, double period) {
    const Clock::time_point now = Clock::now();
    return {now, now + Duration(seconds), now, Duration(period)};
}

double Since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

bool Stopping(const LuaState& s) {
    return LuaState::InterruptRequested() || s.IsAborting() ||
           engine::Platform::Instance().QuitRequested();
}

// Sleeps for `d` or until a signal comes (nanosleep is not resumed after one).
void SleepFor(Clock::duration d) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    if (ns <= 0) return;
    timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    nanosleep(&t, nullptr);
}

// Sleeps until the next frame is due (at the latest the deadline) and runs it:
// 1 when a frame ran, 0 when the deadline had come, -1 when the wait is to end
// (a stop, a quit, a frame that could not run).
int Step(lua_State* L, Pace& p) noexcept {
    LuaState* s = LuaState::From(L);
    try {
        // The script's own time limit does not run while it waits.
        LuaState::TopLevelScope scope(*s);
        LuaState::RunningScope running(L);
        Clock::time_point now = Clock::now();
        if (now >= p.deadline) return 0;
        const Clock::time_point due = std::min(p.last + p.period, p.deadline);
        while (now < due) {
            if (Stopping(*s)) return -1;
            SleepFor(std::min<Clock::duration>(due - now, kSlice));
            now = Clock::now();
        }
        if (Stopping(*s)) return -1;
        const double step = Since(p.last, now);
        p.last = now;
        engine::World::Instance().RunFrame(step);
        // Without the boot component nobody else delivers the packets.
        if (!Custom::GlobalManager::Instance) net::NetManager::Dispatch();
        return Stopping(*s) ? -1 : 1;
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
        return -1;
    }
}

double Seconds(lua_State* L, int at, const char* fn, const char* what) {
    int isNumber = 0;
    const double v = lua_tonumberx(L, at, &isNumber);
    if (!isNumber)
        luaL_error(L, "Host.%s: %s must be a number of seconds, not %s", fn, what,
                   luaL_typename(L, at));
    if (!(v >= 0 && v <= kMaxSeconds))
        luaL_error(L, "Host.%s: %s must be 0 to %d seconds, not %f", fn, what,
                   static_cast<int>(kMaxSeconds), v);
    return v;
}

double Period(lua_State* L, int at, const char* fn) {
    return lua_isnoneornil(L, at) ? kDefaultPeriod : Seconds(L, at, fn, "the frame period (dt)");
}

bool Callable(lua_State* L, int at) {
    if (lua_isfunction(L, at)) return true;
    if (luaL_getmetafield(L, at, "__call") == LUA_TNIL) return false;
    lua_pop(L, 1);
    return true;
}

int Sleep(lua_State* L) {
    const double seconds = Seconds(L, 1, "Sleep", "the time");
    const double period = Period(L, 2, "Sleep");
    CheckOutsideFrames(L, "Sleep");
    Pace p = StartPace(seconds, period);
    int r = 1;
    while (r > 0) r = Step(L, p);
    lua_pushboolean(L, r == 0);
    return 1;
}

int WaitUntil(lua_State* L) {
    if (!Callable(L, 1))
        return luaL_error(L, "Host.WaitUntil: the condition must be a function, not %s",
                          luaL_typename(L, 1));
    const double timeout = Seconds(L, 2, "WaitUntil", "the time-out");
    const double period = Period(L, 3, "WaitUntil");
    CheckOutsideFrames(L, "WaitUntil");
    lua_settop(L, 1);
    Pace p = StartPace(timeout, period);
    bool met = false;
    while (true) {
        // The condition's errors reach the caller as its own.
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        met = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (met || Step(L, p) <= 0) break;
    }
    lua_pushboolean(L, met);
    lua_pushnumber(L, Since(p.start, Clock::now()));
    return 2;
}

}  // namespace

void CheckOutsideFrames(lua_State* L, const char* fn) {
    if (engine::World::Instance().InFrame())
        luaL_error(L,
                   "Host.%s: a frame is running (this call came from a callback or a routine); "
                   "frames run only from the script itself, and a routine yields to wait",
                   fn);
}

void InstallHostWait(lua_State* L) {
    static const luaL_Reg fns[] = {
        {"Sleep", Sleep},
        {"WaitUntil", WaitUntil},
        {nullptr, nullptr},
    };
    luaL_setfuncs(L, fns, 0);
}

}  // namespace brio::lua
