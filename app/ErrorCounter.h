#pragma once
// Counting the errors a command logs (its exit status tells of them).
#include <atomic>

#include "engine/Debug.h"

namespace brio::app {

// Counts exception records (Lua errors among them), or entries of another
// lowest level, while it is a log sink; records of events the game was told
// about (LogEntry::reportedToGame) are no fault and not counted.
class ErrorCounter : public engine::LogSink {
public:
    explicit ErrorCounter(engine::LogLevel lowest = engine::LogLevel::Exception)
        : m_Lowest(lowest) {}
    void Write(const engine::LogEntry& entry) override {
        if (entry.level >= m_Lowest && !entry.reportedToGame) ++count;
    }
    std::atomic<int> count{0};

private:
    engine::LogLevel m_Lowest;
};

}  // namespace brio::app
