#pragma once
// A fixed set of worker threads for the software raster: Run hands out the
// jobs of one frame (bands of one picture) to the workers and the calling
// thread and returns once every job is done, so no worker runs between
// frames. Jobs do pixel work only: they touch no engine or Lua state and take
// no lock of anyone's. One thread calls Run at a time.
//
// Each thread takes the same share of jobs every time (every Threads()-th,
// from its own number): the bands of a frame stay with one thread frame after
// frame, and so do their pixels in that thread's caches.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class RasterPool {
public:
    // `threads` counting the caller's: threads - 1 workers (none for 1).
    explicit RasterPool(int threads);
    ~RasterPool();
    RasterPool(const RasterPool&) = delete;
    RasterPool& operator=(const RasterPool&) = delete;

    int Threads() const { return int(m_Workers.size()) + 1; }
    // Runs job(i, thread) for every i in [0, count), each once, on the
    // workers and this thread (`thread` tells which: 0 is this one, each
    // worker has its own from 1 to Threads() - 1; it runs the jobs i with
    // i % Threads() == thread); returns when all have returned.
    using Job = std::function<void(size_t index, int thread)>;
    void Run(size_t count, const Job& job);

private:
    void Work(int thread);
    // Runs the share of `thread` (the lock held on entry and exit).
    void Take(std::unique_lock<std::mutex>& lock, int thread);

    std::vector<std::thread> m_Workers;
    std::mutex m_Mutex;
    std::condition_variable m_Start, m_Done;
    const Job* m_Job = nullptr;  // the run's, under m_Mutex
    size_t m_Count = 0;
    uint64_t m_Round = 0;  // changes for each run
    int m_Busy = 0;        // workers inside the current run
    bool m_Stop = false;
};

}  // namespace engine
