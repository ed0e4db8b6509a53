// The log writes a line repeated within a few seconds once, then a summary of
// the repeats; counters and captures still get every record.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "engine/World.h"

namespace {

using engine::Debug;
using engine::LogCapture;
using engine::LogLevel;
using engine::LogView;

// Moves the repeat windows' clock by hand.
class LogRepeatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetRepeatClock([this] { return now; });
    }
    void TearDown() override {
        Debug::SummariseRepeats();
        Debug::SetRepeatClock(nullptr);
    }
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    LogCapture every;
    LogCapture written{true, LogView::Written};
};

TEST_F(LogRepeatsTest, AFloodIsWrittenOnceThenSummarisedWhenItsWindowEnds) {
    const std::string refused = "TCPClientWorker.Send: a packet of 20 bytes was refused";
    for (int i = 0; i < 12346; ++i) {
        Debug::LogError(refused);
        if (i == 100) Debug::Log("Ping:20ms");
        now += std::chrono::microseconds(100);  // 1.2 s in all
    }
    // The same text at another level is another line.
    Debug::LogWarning(refused);
    EXPECT_EQ(every.Count(refused, LogLevel::Error), 12346u);
    EXPECT_EQ(written.Count(refused), 2u) << written.Dump();
    EXPECT_FALSE(written.Contains("more like this"));

    // The next log call after the window's end writes the summary first, at the
    // line's own level and naming it.
    now += std::chrono::seconds(4);
    Debug::Log("after");
    const auto lines = written.Entries();
    ASSERT_EQ(lines.size(), 5u) << written.Dump();
    EXPECT_EQ(lines[0].message, refused);
    EXPECT_EQ(lines[1].message, "Ping:20ms");
    EXPECT_EQ(lines[3].level, LogLevel::Error);
    EXPECT_EQ(lines[3].message, "… 12,345 more like this in the last 5 s: " + refused);
    EXPECT_EQ(lines[4].message, "after");
    EXPECT_FALSE(every.Contains("more like this"));

    // A new window starts with the line in full again.
    Debug::LogError(refused);
    EXPECT_EQ(written.Count(refused, LogLevel::Error), 3u);
}

TEST_F(LogRepeatsTest, SummariesComeFromTheFrameLoopAndAtTheEnd) {
    Debug::LogException("SocketException", "recv: connection reset", "at DoReceive\nat Run");
    Debug::LogException("SocketException", "recv: connection reset", "at DoReceive\nat Run");
    Debug::LogError("undrawable image a.png");
    Debug::LogError("undrawable image a.png");
    Debug::LogError("undrawable image a.png");
    Debug::LogError("logged once");

    now += std::chrono::seconds(5);
    engine::World::Instance().RunFrame(1.0 / 60);
    engine::World::Reset();
    EXPECT_EQ(written.Count("… 1 more like this in the last 5 s: SocketException: recv: "
                            "connection reset…",
                            LogLevel::Exception),
              1u)
        << written.Dump();
    EXPECT_TRUE(written.Contains("… 2 more like this in the last 5 s: undrawable image a.png"));
    EXPECT_FALSE(written.Contains("s: logged once"));

    // Removing a reader, or the end of the run, writes what is pending.
    now += std::chrono::seconds(1);
    Debug::LogError("undrawable image b.png");
    Debug::LogError("undrawable image b.png");
    written.Clear();
    auto file = std::make_shared<engine::MemorySink>(true);
    Debug::AddSink(file);
    Debug::RemoveSink(file);
    ASSERT_EQ(file->Entries().size(), 1u);
    EXPECT_EQ(file->Entries()[0].message,
              "… 1 more like this in the last 5 s: undrawable image b.png");
    Debug::SummariseRepeats();
    EXPECT_EQ(written.Dump(),
              "error: … 1 more like this in the last 5 s: undrawable image b.png\n");
}

TEST_F(LogRepeatsTest, ThreadsLoggingOneLineAtOnceCountEveryRecord) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) Debug::LogError("tcp close");
        });
    for (auto& t : threads) t.join();
    Debug::SummariseRepeats();
    EXPECT_EQ(every.Count("tcp close"), 16000u);
    EXPECT_EQ(written.Count("tcp close"), 2u) << written.Dump();
    EXPECT_TRUE(written.Contains("… 15,999 more like this in the last 5 s: tcp close"));
}

// Lines enough to fill the watch are still written, each of them.
TEST_F(LogRepeatsTest, ManyDistinctLinesAreAllWritten) {
    for (int i = 0; i < 5000; ++i) Debug::Log("packet " + std::to_string(i));
    Debug::Log("packet 4999");
    EXPECT_EQ(written.Count("packet "), 5001u);
    EXPECT_FALSE(written.Contains("more like this"));
}

}  // namespace
