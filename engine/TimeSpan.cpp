/*
 * Turns seconds into ticks, writes ticks as text and describes the type to the registry. ToString
 * works on an unsigned magnitude with the sign put in front, so a negative span prints like its
 * positive twin. Reflect gives the name first, then the members.
 */
#include "engine/TimeSpan.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace engine {

TimeSpan TimeSpan::FromSeconds(double seconds) {
    // NaN becomes a zero span, because casting it to an integer is undefined.
    if (std::isnan(seconds)) return {};
    double t = std::round(seconds * TicksPerSecond);
    constexpr double kMax = static_cast<double>(std::numeric_limits<int64_t>::max());
    // As a double, kMax rounds up to 2^63, one past the largest tick count, so equality must clamp
    // too. The lower clamp stops at min + 1, which keeps a clamped result negatable.
    if (t >= kMax) return {std::numeric_limits<int64_t>::max()};
    if (t <= -kMax) return {std::numeric_limits<int64_t>::min() + 1};
    return {static_cast<int64_t>(t)};
}

std::string TimeSpan::ToString() const {
    int64_t t = ticks;
    bool negative = t < 0;
    // Adding one before negating avoids overflow at the smallest int64: -1 becomes 0, then 1.
    uint64_t u = negative ? static_cast<uint64_t>(-(t + 1)) + 1 : static_cast<uint64_t>(t);
    uint64_t days = u / (86'400ULL * TicksPerSecond);
    uint64_t rest = u % (86'400ULL * TicksPerSecond);
    unsigned h = static_cast<unsigned>(rest / (3600ULL * TicksPerSecond));
    unsigned m = static_cast<unsigned>((rest / (60ULL * TicksPerSecond)) % 60);
    unsigned s = static_cast<unsigned>((rest / TicksPerSecond) % 60);
    unsigned f = static_cast<unsigned>(rest % TicksPerSecond);
    char buf[64];
    std::string out = negative ? "-" : "";
    // For example, -90061.5 seconds prints as -1.01:01:01.5000000.
    if (days) out += std::to_string(days) + ".";
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", h, m, s);
    out += buf;
    if (f) {
        std::snprintf(buf, sizeof buf, ".%07u", f);
        out += buf;
    }
    return out;
}

void TimeSpan::Reflect(TypeBuilder<TimeSpan>& t) {
    t.Name("TimeSpan")
        .Constructor<>()
        .Field("Ticks", &TimeSpan::ticks)
        .Method("FromSeconds", &TimeSpan::FromSeconds)
        .Property("Days", &TimeSpan::Days)
        .Property("Hours", &TimeSpan::Hours)
        .Property("Minutes", &TimeSpan::Minutes)
        .Property("Seconds", &TimeSpan::Seconds)
        .Property("Milliseconds", &TimeSpan::Milliseconds)
        .Property("TotalSeconds", &TimeSpan::TotalSeconds)
        .Property("TotalMilliseconds", &TimeSpan::TotalMilliseconds)
        .Property("TotalMinutes", &TimeSpan::TotalMinutes)
        .Property("TotalHours", &TimeSpan::TotalHours)
        .Property("TotalDays", &TimeSpan::TotalDays)
        .Method("ToString", &TimeSpan::ToString);
}

}  // namespace engine
