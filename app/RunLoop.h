#pragma once
// The frame loop of `brio run`: frames stepped by the wall clock (fixed steps
// with --no-sleep) and paced to the frame rate, until the app quits, Ctrl-C or
// SIGTERM, a --frames or --seconds limit, or the scripts fail to start.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/RunOptions.h"
#include "app/window/Display.h"

namespace brio::app {

// Stops the scripts when --seconds has passed and a frame is still running.
class Deadline {
public:
    // Counts from now; none without `seconds`.
    explicit Deadline(std::optional<double> seconds);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    bool Passed() const { return m_Passed; }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_Finished = false;
    std::atomic<bool> m_Passed{false};
    std::thread m_Thread;
};

// Runs the frames into `screen`; why the scripts did not start, when that
// ended the loop.
std::optional<std::string> RunFrames(const RunOptions& opt, Display& screen,
                                     const Deadline& deadline);

}  // namespace brio::app
