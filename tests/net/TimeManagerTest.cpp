/*
 * Checks a shared time manager that holds the last server time and a count of ticks since the last
 * reply, and converts seconds to dates. Both tests use the one instance, so state carries over
 * between them, and each sets the server time before relying on it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "net/TimeManager.h"

using namespace net;
using engine::DateTime;
using engine::DateTimeKind;

TEST(TimeManager, HeartbeatCountsTicksSinceTheLastReply) {
    TimeManager& t = TimeManager::Instance();
    EXPECT_EQ(&t, &TimeManager::Instance());
    t.SetTimeFromServer(1000);
    EXPECT_EQ(t.GetSecondFromServer(), 1000);
    for (int i = 0; i < 7; ++i) t.IncreaseServerTimeBySecondInClient();
    // The limit is passed only when the count is greater than it: seven ticks are still fine and
    // the eighth is too many. With a limit of 0 below, one tick is enough, but a fresh count of 0
    // is not.
    EXPECT_FALSE(t.IsExceedTimeError());
    t.IncreaseServerTimeBySecondInClient();
    EXPECT_TRUE(t.IsExceedTimeError());
    t.ResetLocalCounter();
    EXPECT_FALSE(t.IsExceedTimeError());

    t.HeartBeatOutTime = 0;
    t.IncreaseServerTimeBySecondInClient();
    EXPECT_TRUE(t.IsExceedTimeError());
    // A reply sets both counters again.
    t.SetTimeFromServer(5);
    EXPECT_FALSE(t.IsExceedTimeError());
}

TEST(TimeManager, Conversions) {
    TimeManager& t = TimeManager::Instance();
    t.SetTimeFromServer(86400);
    DateTime server = t.GetCurrentServerDateTime();
    EXPECT_EQ(server.ToString(), "1970-01-02 00:00:00");
    EXPECT_EQ(server.Kind(), DateTimeKind::Utc);

    // Local time here is eight hours ahead of UTC, so second 0 reads 08:00.
    DateTime local0 = t.GetLocalDateTime(0);
    EXPECT_EQ(local0.ToString(), "1970-01-01 08:00:00");
    EXPECT_EQ(local0.Kind(), DateTimeKind::Local);
    EXPECT_EQ(t.GetLocalDateTime(3600 * 24 * 365).ToString(), "1971-01-01 08:00:00");
    // Such a value lies far outside the range of dates and must throw, not wrap round to a wrong
    // one.
    EXPECT_THROW(t.GetLocalDateTime(INT64_MAX / 2), std::out_of_range);

    // The total counts and the span agree with the clock, within a generous second.
    DateTime now = DateTime::Now();
    int64_t expected = now.TicksSince(local0) / DateTime::TicksPerSecond;
    EXPECT_NEAR(static_cast<double>(t.GetLocalTimeTotalSecond()), static_cast<double>(expected),
                1.0);
    EXPECT_NEAR(static_cast<double>(t.GetLocalTimeTotalMillisecond()) / 1000.0,
                static_cast<double>(expected), 1.0);
    // The span is the given second minus now, so a future time is positive and a past one
    // negative.
    EXPECT_NEAR(t.GetLocalDateTimeSpan(expected + 60), 60.0, 1.0);
    EXPECT_NEAR(t.GetLocalDateTimeSpan(expected - 60), -60.0, 1.0);
}
