// Ctrl-C and SIGTERM: the first stops the running scripts, another ends the process.
#include "app/StopSignals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "script/LuaState.h"

namespace brio::app {

namespace {

std::atomic<int64_t> g_FirstStopMs{-1};
std::atomic<bool> g_Stopped{false};
const char* g_AgainMessage = "";

void OnStopSignal(int) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ms = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    int64_t first = -1;
    const bool again = !g_FirstStopMs.compare_exchange_strong(first, ms) && ms - first >= 1000;
    if (again || brio::lua::LuaState::AnyClosing()) {
        [[maybe_unused]] auto n = ::write(2, g_AgainMessage, std::strlen(g_AgainMessage));
        ::_exit(130);
    }
    g_Stopped = true;
    brio::lua::LuaState::InterruptAll();
}

}  // namespace

void InstallStopSignals(const char* againMessage) {
    g_AgainMessage = againMessage;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

void RemoveStopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool StopRequested() {
    return g_Stopped;
}

}  // namespace brio::app
