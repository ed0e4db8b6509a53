#include "net/SystemTimer.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "engine/Debug.h"

namespace net {

struct SystemTimer::Entry {
    std::function<void()> callback;
    Clock::duration period;
    bool disposed = false;  // under the pool's lock
};

namespace {

// The timer thread, started when a timer is added and ending once none is left.
// The pool lives as long as the process (like the thread bridge), so a timer may
// be disposed from anywhere without joining anything.
class TimerPool {
    using Clock = SystemTimer::Clock;

public:
    static TimerPool& Instance() {
        static TimerPool* pool = new TimerPool();
        return *pool;
    }

    void Add(std::shared_ptr<SystemTimer::Entry> entry, Clock::time_point at) {
        {
            std::lock_guard lock(m_Lock);
            m_Due.emplace(at, std::move(entry));
            if (!m_ThreadAlive) {
                m_ThreadAlive = true;
                std::thread([this] { Run(); }).detach();
            }
        }
        m_Wake.notify_one();
    }

    void Dispose(SystemTimer::Entry& entry) {
        std::lock_guard lock(m_Lock);
        if (entry.disposed) return;
        entry.disposed = true;
        // The pool lets go; the captures go with the SystemTimer, on the caller's thread
        // (or after the callback, on the timer thread, when it is running).
        for (auto it = m_Due.begin(); it != m_Due.end(); ++it) {
            if (it->second.get() == &entry) {
                m_Due.erase(it);
                break;
            }
        }
        m_Wake.notify_one();  // with nothing left, the thread ends
    }

    bool IsDisposed(const SystemTimer::Entry& entry) {
        std::lock_guard lock(m_Lock);
        return entry.disposed;
    }

    void WaitIdle() {
        std::unique_lock lock(m_Lock);
        m_Idle.wait(lock, [this] { return !m_Running; });
    }

private:
    TimerPool() = default;

    void Run() {
        std::unique_lock lock(m_Lock);
        for (;;) {
            if (m_Due.empty()) {
                m_ThreadAlive = false;
                return;
            }
            auto first = m_Due.begin();
            Clock::time_point at = first->first;
            if (Clock::now() < at) {
                m_Wake.wait_until(lock, at);
                continue;
            }
            std::shared_ptr<SystemTimer::Entry> entry = std::move(first->second);
            m_Due.erase(first);
            m_Running = true;
            lock.unlock();
            try {
                // Never changed after construction; `entry` keeps it alive past Dispose.
                if (entry->callback) entry->callback();
            } catch (const std::exception& e) {
                engine::Debug::LogException(e);
            } catch (...) {
                engine::Debug::LogError("SystemTimer: a timer callback threw a non-standard error");
            }
            lock.lock();
            if (entry->disposed) {
                // What the callback holds is released outside the lock.
                lock.unlock();
                entry.reset();
                lock.lock();
            } else {
                // The next beat keeps the period; a callback that overran makes no burst.
                Clock::time_point next = at + entry->period;
                Clock::time_point now = Clock::now();
                m_Due.emplace(next > now ? next : now, std::move(entry));
            }
            m_Running = false;
            m_Idle.notify_all();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    bool m_Running = false;      // a callback is under way
    bool m_ThreadAlive = false;  // the timer thread runs
    std::multimap<Clock::time_point, std::shared_ptr<SystemTimer::Entry>> m_Due;
};

}  // namespace

SystemTimer::SystemTimer(std::function<void()> callback, std::chrono::milliseconds due,
                         std::chrono::milliseconds period)
    : m_Entry(std::make_shared<Entry>()) {
    m_Entry->callback = std::move(callback);
    m_Entry->period = std::max(period, std::chrono::milliseconds(1));
    TimerPool::Instance().Add(m_Entry, Clock::now() + std::max(due, std::chrono::milliseconds(0)));
}

SystemTimer::~SystemTimer() {
    Dispose();
}

void SystemTimer::Dispose() {
    if (m_Entry) TimerPool::Instance().Dispose(*m_Entry);
}

void SystemTimer::WaitIdle() {
    TimerPool::Instance().WaitIdle();
}

bool SystemTimer::IsDisposed() const {
    return !m_Entry || TimerPool::Instance().IsDisposed(*m_Entry);
}

}  // namespace net
