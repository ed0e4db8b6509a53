#pragma once
// A periodic system timer: its callback runs on the process's timer thread (a
// pool thread, never the main thread), first after `due`, then every `period`.
// Callbacks of all timers run one at a time, outside every lock of the timer.
//
// Dispose never waits: it may be called from any thread, from inside a drain of
// the thread bridge or from the timer's own callback. A callback already under
// way finishes; none starts after Dispose has returned. Whatever a callback
// uses must therefore be owned by the callback itself (capture shared state).
#include <chrono>
#include <functional>
#include <memory>

namespace net {

class SystemTimer {
public:
    using Clock = std::chrono::steady_clock;

    SystemTimer(std::function<void()> callback, std::chrono::milliseconds due,
                std::chrono::milliseconds period);
    ~SystemTimer();
    SystemTimer(const SystemTimer&) = delete;
    SystemTimer& operator=(const SystemTimer&) = delete;

    void Dispose();
    bool IsDisposed() const;

    // Waits until no timer callback is running (shutdown and tests). Never from a
    // timer callback, nor while holding a lock that a callback may take.
    static void WaitIdle();

    struct Entry;

private:
    std::shared_ptr<Entry> m_Entry;
};

}  // namespace net
