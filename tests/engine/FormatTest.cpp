/*
 * Checks the engine's text and value helpers: placeholder formatting, log capture, settings and
 * date-times. Each test stands alone and compares results with literal values. The settings test
 * works on the shared Settings instance, so its keys are set there and not on a local object.
 */
#include <gtest/gtest.h>

#include "engine/DateTime.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Settings.h"

using engine::Format;

TEST(Format, FillsPlaceholdersInAnyOrder) {
    // The results are computed while the table is built, and the loop below just compares. Edge
    // cases: 29.996 rounds up to 30.00, doubled braces give literal ones, and an index with no
    // argument stays in the text as written. The lowest 64-bit value is spelled as a subtraction
    // because its magnitude does not fit in a long long literal.
    struct Case {
        std::string got, want;
    } cases[] = {
        {Format("{0}-{1}", "a", 2), "a-2"},
        {Format("{1:s}{0}", "x", "y"), "yx"},
        {Format("FPS:{0:F2}", 29.996), "FPS:30.00"},
        {Format("{0:D3}", 7), "007"},
        {Format("{0:X}", 255), "FF"},
        {Format("{0} {0}", true), "True True"},
        {Format("{{0}} {0}", 1), "{0} 1"},
        {Format("{2} kept", 1), "{2} kept"},
        {Format("{0}", -9223372036854775807LL - 1), "-9223372036854775808"},
        {Format("{0}", 0.1), "0.1"},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Debug, CaptureSeesLevelsAndText) {
    engine::LogCapture log;
    engine::Debug::Log("hello");
    engine::Debug::LogWarning("careful");
    engine::Debug::LogErrorFormat("bad {0}", 3);
    // The captured text has the exception's type name in front of its message.
    engine::Debug::LogException(std::runtime_error("boom"));
    EXPECT_TRUE(log.Contains("hello", engine::LogLevel::Info));
    EXPECT_TRUE(log.Contains("careful", engine::LogLevel::Warning));
    EXPECT_TRUE(log.Contains("bad 3", engine::LogLevel::Error));
    EXPECT_TRUE(log.Contains("std::runtime_error: boom", engine::LogLevel::Exception));
}

TEST(Settings, SecretsAreMaskedInDump) {
    auto& s = engine::Settings::Instance();
    s.LoadJsonText(R"({"a": "1", "net": {"port": 9000}, "flag": true})");
    s.Set("key", "hunter2");
    s.DeclareSecret("key");
    // Nested objects are reached by dotted keys, and numbers and booleans read back as text.
    EXPECT_EQ(s.GetOr("net.port", ""), "9000");
    EXPECT_EQ(s.GetOr("flag", ""), "true");
    // Checks both that the value is absent and that the key is still listed with a mask.
    EXPECT_EQ(s.Dump().find("hunter2"), std::string::npos);
    EXPECT_NE(s.Dump().find("key = <secret>"), std::string::npos);
    // The top level must be an object, so an array is refused.
    EXPECT_THROW(s.LoadJsonText("[1]"), std::runtime_error);
}

TEST(DateTime, CivilFieldsFormatAndBinaryRoundTrip) {
    engine::DateTime t(1970, 1, 2, 3, 4, 5, 6, engine::DateTimeKind::Utc);
    // January 2 is one full day after the epoch, hence 86400 seconds plus the time of day, with
    // the 6 ms added separately.
    EXPECT_EQ(t.Ticks(), engine::DateTime::UnixEpochTicks +
                             (86400LL + 3 * 3600 + 4 * 60 + 5) * engine::DateTime::TicksPerSecond +
                             6 * engine::DateTime::TicksPerMillisecond);
    EXPECT_EQ(t.ToString(), "1970-01-02 03:04:05");
    EXPECT_EQ(t.ToString("hh:mm:ss fff"), "03:04:05 006");
    EXPECT_EQ(engine::DateTime(2024, 2, 29).Day(), 29);
    // Ticks count from the first day of year 1.
    EXPECT_EQ(engine::DateTime(1, 1, 1).Ticks(), 0);
    EXPECT_EQ(engine::DateTime::FromBinary(t.ToBinary()), t);
    auto local = engine::DateTime::Now();
    auto back = engine::DateTime::FromBinary(local.ToBinary());
    EXPECT_EQ(back, local);
    // Compared separately, so that losing the kind on the way through the binary form shows up by
    // itself.
    EXPECT_EQ(back.Kind(), engine::DateTimeKind::Local);
    // "hh" is the 12-hour clock, so 15 becomes 03.
    EXPECT_EQ(engine::DateTime(2026, 12, 23, 15, 7, 9).ToString("hh"), "03");
}
