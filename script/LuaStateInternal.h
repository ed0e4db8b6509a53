#pragma once
// What the state's own files share (LuaState.cpp and the LuaWatchdog, LuaHooks,
// LuaAllocator, LuaStateLoad, LuaLookup and LuaCalls files beside it): the
// table of live states that signal handlers and the watchdog read, the stop
// flag, and the error text of a failed call. Other code uses LuaState.h.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "script/LuaState.h"

namespace brio::lua::detail {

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
extern Slot g_Slots[kMaxStates];
extern std::mutex g_SlotsMutex;
// Set by InterruptAll until CancelInterrupts (or an abort's end).
extern std::atomic<bool> g_StopRequested;
// States closing now (their finalizers run).
extern std::atomic<int> g_Closing;

// Installs the handler of the signal that sets a state's hooks on its own
// thread; the first call does it.
void InstallInterruptHandler(void (*handler)(int));

// The error value at idx as text.
std::string ErrorText(lua_State* L, int idx);

}  // namespace brio::lua::detail
