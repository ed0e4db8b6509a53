#pragma once
// A fixed set of worker threads for the software raster: Run hands out the
// jobs of one frame (bands of one picture) to the workers and the calling
// thread and returns once every job is done, so no worker runs between
// frames. Jobs do pixel work only: they touch no engine or Lua state and take
// no lock of anyone's. One thread calls Run at a time.
//
// Jobs go to whichever thread asks next, so a thread that starts late or runs
// slow takes fewer. Run waits awake a little for the workers before it
// sleeps. A thread that sleeps and is woken for every frame runs the frame's
// pixel work much slower than one kept busy (its core idles between), so when
// runs come back to back (the last one started within the wait of the one
// before) a worker that finished waits awake for the next run before it
// sleeps; runs further apart (a window at its refresh rate, one that draws
// nothing) let the workers sleep at once and burn nothing between frames.
#include <atomic>
#include <chrono>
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
    // worker has its own from 1 to Threads() - 1); returns when all have
    // returned.
    using Job = std::function<void(size_t index, int thread)>;
    void Run(size_t count, const Job& job);

private:
    void Work(int thread);
    // Runs jobs not taken yet on `thread` until none are left.
    void Take(int thread);

    std::vector<std::thread> m_Workers;
    std::mutex m_Mutex;
    std::condition_variable m_Start, m_Done;
    // The run's job and count, written before m_Round changes.
    const Job* m_Job = nullptr;
    size_t m_Count = 0;
    std::atomic<size_t> m_Next{0};     // the next job not taken
    std::atomic<uint64_t> m_Round{0};  // changes for each run
    std::atomic<int> m_Pending{0};     // workers not done with the current run
    std::atomic<bool> m_Stop{false};
    // Whether workers wait awake for the next run: the runs come back to back.
    std::atomic<bool> m_Spin{false};
    std::chrono::steady_clock::time_point m_LastEnd;  // Run's caller only
};

}  // namespace engine
