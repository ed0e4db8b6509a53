// The raster's threads: every job of a run runs once, on one of the pool's
// threads, and Run returns only when all are done, whether the workers were
// awake for it or asleep since the run before.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/render/RasterPool.h"

TEST(RasterPool, EachJobRunsOnceBeforeRunReturnsAwakeOrAfterASleep) {
    for (int threads : {1, 3, 8}) {
        engine::RasterPool pool(threads);
        EXPECT_EQ(pool.Threads(), threads);
        for (int run = 0; run < 60; ++run) {
            const size_t count = size_t(run % 7) * 5 + size_t(run % 2);  // 0, 1 and many
            std::vector<std::atomic<int>> ran(count);
            std::atomic<int> badThread{0};
            pool.Run(count, [&](size_t i, int thread) {
                if (thread < 0 || thread >= threads) ++badThread;
                if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
                ++ran[i];
            });
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(ran[i].load(), 1) << threads << " threads, run " << run << ", job " << i;
            EXPECT_EQ(badThread.load(), 0);
            // Now and then long enough between runs for the workers to sleep.
            if (run % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
}
