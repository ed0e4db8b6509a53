/*
 * Holds a signed tick count and derives clock parts and fractional totals from it. The parts use
 * integer division, so they truncate toward zero and carry the sign of the ticks; the totals
 * divide as doubles and keep the fraction.
 */
#pragma once
// A duration in 100-nanosecond ticks (the unit of engine::DateTime).
#include <cstdint>
#include <string>

#include "engine/TypeRegistry.h"

namespace engine {

struct TimeSpan {
    int64_t ticks = 0;

    static constexpr int64_t TicksPerSecond = 10'000'000;
    // Seconds beyond what 64-bit ticks hold are clamped.
    static TimeSpan FromSeconds(double seconds);

    // For -90 seconds Minutes gives -1 and Seconds -30, while TotalMinutes gives -1.5. Even the
    // largest tick count is about 10.7 million days, which fits an int.
    int Days() const { return static_cast<int>(ticks / (86'400 * TicksPerSecond)); }
    int Hours() const { return static_cast<int>((ticks / (3600 * TicksPerSecond)) % 24); }
    int Minutes() const { return static_cast<int>((ticks / (60 * TicksPerSecond)) % 60); }
    int Seconds() const { return static_cast<int>((ticks / TicksPerSecond) % 60); }
    int Milliseconds() const { return static_cast<int>((ticks / 10'000) % 1000); }
    double TotalSeconds() const { return static_cast<double>(ticks) / TicksPerSecond; }
    double TotalMilliseconds() const { return static_cast<double>(ticks) / 10'000; }
    double TotalMinutes() const { return TotalSeconds() / 60; }
    double TotalHours() const { return TotalSeconds() / 3600; }
    double TotalDays() const { return TotalSeconds() / 86'400; }
    // "[-][d.]hh:mm:ss[.fffffff]".
    std::string ToString() const;
    friend bool operator==(const TimeSpan&, const TimeSpan&) = default;

    static void Reflect(TypeBuilder<TimeSpan>& t);
};

}  // namespace engine
