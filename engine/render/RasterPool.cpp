#include "engine/render/RasterPool.h"

#include <algorithm>

namespace engine {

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
    std::unique_lock lock(m_Mutex);
    m_Job = &job;
    m_Count = count;
    m_Busy = int(m_Workers.size());
    ++m_Round;
    lock.unlock();
    m_Start.notify_all();
    lock.lock();
    Take(lock, 0);
    m_Done.wait(lock, [this] { return m_Busy == 0; });
    m_Job = nullptr;
    m_Count = 0;
}

void RasterPool::Take(std::unique_lock<std::mutex>& lock, int thread) {
    const Job* job = m_Job;
    const size_t count = m_Count, step = m_Workers.size() + 1;
    lock.unlock();
    for (size_t i = size_t(thread); i < count; i += step) (*job)(i, thread);
    lock.lock();
}

void RasterPool::Work(int thread) {
    uint64_t seen = 0;
    std::unique_lock lock(m_Mutex);
    for (;;) {
        m_Start.wait(lock, [&] { return m_Stop || m_Round != seen; });
        if (m_Stop) return;
        seen = m_Round;
        Take(lock, thread);
        if (--m_Busy == 0) m_Done.notify_one();
    }
}

}  // namespace engine
