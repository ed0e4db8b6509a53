#include "engine/render/RasterPool.h"

#include <algorithm>
#include <chrono>

namespace engine {

namespace {

// How long a thread waits awake for the next run (a worker) or for the
// workers (Run) before it sleeps.
constexpr auto kWorkerSpin = std::chrono::microseconds(300);
constexpr auto kRunSpin = std::chrono::milliseconds(2);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until `done()` or `limit` has passed; whether it is done.
template <typename F>
bool SpinUntil(F done, std::chrono::steady_clock::duration limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (unsigned n = 1;; ++n) {
        if (done()) return true;
        Pause();
        if (n % 64 == 0 && std::chrono::steady_clock::now() >= end) return done();
    }
}

}  // namespace

RasterPool::RasterPool(int threads) {
    const int workers = std::max(threads, 1) - 1;
    m_Workers.reserve(size_t(workers));
    for (int i = 0; i < workers; ++i) m_Workers.emplace_back([this, i] { Work(i + 1); });
}

RasterPool::~RasterPool() {
    {
        std::lock_guard lock(m_Mutex);
        m_Stop = true;
    }
    m_Start.notify_all();
    for (std::thread& t : m_Workers) t.join();
}

void RasterPool::Run(size_t count, const Job& job) {
    if (count == 0) return;
    if (m_Workers.empty() || count == 1) {
        for (size_t i = 0; i < count; ++i) job(i, 0);
        return;
    }
    // Back to back: this run started within a worker's wait after the last.
    const auto start = std::chrono::steady_clock::now();
    m_Spin.store(start - m_LastEnd <= kWorkerSpin, std::memory_order_relaxed);
    m_Job = &job;
    m_Count = count;
    m_Next.store(0, std::memory_order_relaxed);
    m_Pending.store(int(m_Workers.size()), std::memory_order_relaxed);
    {
        // Under the lock: a worker going to sleep sees either the new round
        // or the notification.
        std::lock_guard lock(m_Mutex);
        m_Round.fetch_add(1, std::memory_order_release);
    }
    m_Start.notify_all();
    Take(0);
    auto done = [this] { return m_Pending.load(std::memory_order_acquire) == 0; };
    if (!SpinUntil(done, kRunSpin)) {
        std::unique_lock lock(m_Mutex);
        m_Done.wait(lock, done);
    }
    m_Job = nullptr;
    m_Count = 0;
    m_LastEnd = std::chrono::steady_clock::now();
}

void RasterPool::Take(int thread) {
    const Job& job = *m_Job;
    const size_t count = m_Count;
    for (size_t i; (i = m_Next.fetch_add(1, std::memory_order_relaxed)) < count;) job(i, thread);
}

void RasterPool::Work(int thread) {
    uint64_t seen = 0;
    for (;;) {
        auto next = [&] {
            return m_Stop.load(std::memory_order_relaxed) ||
                   m_Round.load(std::memory_order_acquire) != seen;
        };
        if (!m_Spin.load(std::memory_order_relaxed) || !SpinUntil(next, kWorkerSpin)) {
            std::unique_lock lock(m_Mutex);
            m_Start.wait(lock, next);
        }
        if (m_Stop.load()) return;
        seen = m_Round.load(std::memory_order_acquire);
        Take(thread);
        if (m_Pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(m_Mutex);
            m_Done.notify_one();
        }
    }
}

}  // namespace engine
