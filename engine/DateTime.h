#pragma once
// Wall-clock readings: 100-nanosecond ticks since 0001-01-01 00:00 with a kind.
// Arithmetic and differences act on the reading alone, never converting zones.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

enum class DateTimeKind { Unspecified = 0, Utc = 1, Local = 2 };

class DateTime {
public:
    static constexpr int64_t TicksPerMillisecond = 10'000;
    static constexpr int64_t TicksPerSecond = 10'000'000;
    static constexpr int64_t TicksPerMinute = 60 * TicksPerSecond;
    static constexpr int64_t TicksPerDay = 86'400 * TicksPerSecond;
    static constexpr int64_t MaxTicks = 3'155'378'975'999'999'999LL;  // 9999-12-31 23:59:59.9999999
    static constexpr int64_t UnixEpochTicks = 621'355'968'000'000'000LL;

    constexpr DateTime() = default;
    constexpr DateTime(int64_t ticks, DateTimeKind kind) : m_Ticks(ticks), m_Kind(kind) {}
    DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
             int millisecond = 0, DateTimeKind kind = DateTimeKind::Unspecified);

    static DateTime Now();     // local wall clock
    static DateTime UtcNow();  // UTC wall clock
    static DateTime FromUnixMilliseconds(int64_t ms, DateTimeKind kind = DateTimeKind::Utc);
    // Offset of the local zone from UTC at the given UTC reading, in ticks.
    static int64_t LocalOffsetTicks(int64_t utcTicks);

    int64_t Ticks() const { return m_Ticks; }
    DateTimeKind Kind() const { return m_Kind; }
    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const { return static_cast<int>((m_Ticks / (3600 * TicksPerSecond)) % 24); }
    int Minute() const { return static_cast<int>((m_Ticks / TicksPerMinute) % 60); }
    int Second() const { return static_cast<int>((m_Ticks / TicksPerSecond) % 60); }
    int Millisecond() const { return static_cast<int>((m_Ticks / TicksPerMillisecond) % 1000); }
    int DayOfWeek() const {
        return static_cast<int>((m_Ticks / TicksPerDay + 1) % 7);
    }  // 0 = Sunday

    DateTime AddTicks(int64_t ticks) const { return {m_Ticks + ticks, m_Kind}; }
    DateTime AddSeconds(double seconds) const;
    DateTime AddMilliseconds(double ms) const;
    DateTime AddMinutes(double minutes) const { return AddSeconds(minutes * 60.0); }
    DateTime AddDays(double days) const { return AddSeconds(days * 86400.0); }

    DateTime ToUniversalTime() const;
    DateTime ToLocalTime() const;

    // 64-bit binary form: bits 0..61 ticks (a local time stored as UTC), bits 62..63 the kind
    // (bit 62: UTC, bit 63: local).
    int64_t ToBinary() const;
    static DateTime FromBinary(int64_t data);

    // Custom formats: yyyy MM dd HH hh mm ss fff tt; other characters are copied.
    std::string ToString(std::string_view format = "yyyy-MM-dd HH:mm:ss") const;

    // Difference of readings in seconds / milliseconds.
    friend double operator-(const DateTime& a, const DateTime& b) {
        return static_cast<double>(a.m_Ticks - b.m_Ticks) / TicksPerSecond;
    }
    int64_t TicksSince(const DateTime& other) const { return m_Ticks - other.m_Ticks; }

    friend bool operator==(const DateTime& a, const DateTime& b) { return a.m_Ticks == b.m_Ticks; }
    friend auto operator<=>(const DateTime& a, const DateTime& b) {
        return a.m_Ticks <=> b.m_Ticks;
    }

private:
    void Civil(int& year, int& month, int& day) const;
    int64_t m_Ticks = 0;
    DateTimeKind m_Kind = DateTimeKind::Unspecified;
};

}  // namespace engine
