/*
 * Checks the time prefix of log messages and the level that each logging call uses. The fixture
 * replaces the static LogTool::Clock with a fixed time, so that whole messages can be compared,
 * and captures the entries. The other tests call TimePrefix directly, with a given time or with
 * the default clock.
 */
#include "devaids/LogTool.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/Debug.h"

namespace {

using Custom::LogTool;
using engine::DateTime;
using engine::LogLevel;

TEST(LogToolTest, TimePrefixUsesTwelveHourClockAndMilliseconds) {
    struct Case {
        DateTime at;
        const char* prefix;
    };
    // Hour 15 shows as 03 and 23 as 11, while both midnight and noon show as 12. Milliseconds are
    // padded to three digits, so 7 gives 007.
    for (const Case& c : {Case{DateTime(2026, 5, 1, 15, 7, 9, 42), "[03:07:09 042] "},
                          Case{DateTime(2026, 5, 1, 0, 0, 0, 0), "[12:00:00 000] "},
                          Case{DateTime(2026, 5, 1, 12, 30, 5, 999), "[12:30:05 999] "},
                          Case{DateTime(2026, 5, 1, 9, 59, 59, 7), "[09:59:59 007] "},
                          Case{DateTime(2026, 5, 1, 23, 1, 2, 300), "[11:01:02 300] "}}) {
        EXPECT_EQ(LogTool::TimePrefix(c.at), c.prefix);
    }
}

class LogToolLevels : public ::testing::Test {
protected:
    void SetUp() override {
        LogTool::Clock = [] {
            return DateTime(2026, 5, 1, 15, 7, 9, 42, engine::DateTimeKind::Local);
        };
    }
    // The clock is static and outlives the test, so the fixed time has to be taken out again.
    void TearDown() override { LogTool::Clock = nullptr; }
    engine::LogCapture m_Log;
};

TEST_F(LogToolLevels, EachLevelCarriesThePrefix) {
    LogTool::Log("hello");
    LogTool::LogWarning(42);
    LogTool::LogWarning("careful");
    LogTool::LogError("broken");
    auto entries = m_Log.Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].level, LogLevel::Info);
    EXPECT_EQ(entries[0].message, "[03:07:09 042] hello");
    EXPECT_EQ(entries[1].level, LogLevel::Warning);
    EXPECT_EQ(entries[1].message, "[03:07:09 042] 42");
    EXPECT_EQ(entries[2].message, "[03:07:09 042] careful");
    EXPECT_EQ(entries[3].level, LogLevel::Error);
    EXPECT_EQ(entries[3].message, "[03:07:09 042] broken");
}

TEST_F(LogToolLevels, ExceptionIsThePrefixAloneThenTheRecord) {
    LogTool::LogException(std::runtime_error("disk on fire"));
    auto entries = m_Log.Entries();
    // One call makes two entries, and the exception's text is in the second.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, LogLevel::Error);
    EXPECT_EQ(entries[0].message, "[03:07:09 042] ");
    EXPECT_EQ(entries[1].level, LogLevel::Exception);
    EXPECT_NE(entries[1].message.find("disk on fire"), std::string::npos);
}

TEST(LogToolTest, DefaultClockIsTheLocalWallClock) {
    std::string prefix = LogTool::TimePrefix();
    // The real time is unknown here, so only the shape is checked: a bracket, 8 characters of
    // time, a space, 3 digits, a bracket and a space make 15.
    ASSERT_EQ(prefix.size(), 15u);
    EXPECT_EQ(prefix.front(), '[');
    EXPECT_EQ(prefix.substr(13), "] ");
    int hour = std::stoi(prefix.substr(1, 2));
    EXPECT_GE(hour, 1);
    EXPECT_LE(hour, 12);
}

}  // namespace
