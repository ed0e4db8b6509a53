/*
 * Keeps one tick count as the stored reading and derives calendar fields, zones and text from it.
 * The calendar constructor and Civil are inverses: one turns a date into a day number through
 * DaysFromCivil, the other splits it again for Year, Month, Day and ToString. Zone conversions go
 * through LocalOffsetTicks, which needs a UTC instant, so ToUniversalTime has to approximate that
 * instant first. The binary form uses both conversions to carry local readings as UTC.
 */
#include "engine/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace engine {

namespace {

// Days from 0001-01-01 for a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years run from March here: January and February belong to the year before, so a leap day
    // falls at the year's end and shifts no other month.
    y -= m <= 2;
    // Subtracting 399 makes the truncating division round down for negative years, which keeps yoe
    // in 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0 the month starts follow a linear formula: 1 January has index 10 and
    // gives (1530 + 2) / 5 = 306 days after 1 March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 0001-01-01 arrives with era 0 and doe 306, and 306 - 719468 + 719162 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + 719162;  // shift to 0001-01-01
}

int64_t RoundTicks(double v) {
    return static_cast<int64_t>(std::llround(v));
}

}  // namespace

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                   DateTimeKind kind)
    : m_Kind(kind) {
    int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    m_Ticks = days * TicksPerDay + (hour * 3600LL + minute * 60LL + second) * TicksPerSecond +
              millisecond * TicksPerMillisecond;
}

void DateTime::Civil(int& year, int& month, int& day) const {
    int64_t z = m_Ticks / TicksPerDay - 719162 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Leap days come out before the division, so the last day of a leap year stays in its own
    // year: doe 1460 gives (1460 - 1) / 365 = 3, where 1460 / 365 would give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

int DateTime::Year() const {
    int y, m, d;
    Civil(y, m, d);
    return y;
}
int DateTime::Month() const {
    int y, m, d;
    Civil(y, m, d);
    return m;
}
int DateTime::Day() const {
    int y, m, d;
    Civil(y, m, d);
    return d;
}

DateTime DateTime::UtcNow() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // A tick is 100 nanoseconds; anything finer is cut off.
    int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    return {UnixEpochTicks + ticks, DateTimeKind::Utc};
}

DateTime DateTime::Now() {
    return UtcNow().ToLocalTime();
}

DateTime DateTime::FromUnixMilliseconds(int64_t ms, DateTimeKind kind) {
    return {UnixEpochTicks + ms * TicksPerMillisecond, kind};
}

int64_t DateTime::LocalOffsetTicks(int64_t utcTicks) {
    std::time_t t = static_cast<std::time_t>((utcTicks - UnixEpochTicks) / TicksPerSecond);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<int64_t>(local.tm_gmtoff) * TicksPerSecond;
}

DateTime DateTime::AddSeconds(double seconds) const {
    return {m_Ticks + RoundTicks(seconds * TicksPerSecond), m_Kind};
}

DateTime DateTime::AddMilliseconds(double ms) const {
    return {m_Ticks + RoundTicks(ms * TicksPerMillisecond), m_Kind};
}

DateTime DateTime::ToUniversalTime() const {
    // Unspecified counts as local here, while ToLocalTime takes it as UTC.
    if (m_Kind == DateTimeKind::Utc) return *this;
    // The local offset at a local reading: take it at the reading as if UTC, then refine once.
    int64_t guess = m_Ticks - LocalOffsetTicks(m_Ticks);
    // Where the offset goes from +1 to +2 hours at 01:00 UTC, local 01:30 first takes +2 and
    // guesses 23:30 the day before; the offset there is +1, which gives the right 00:30.
    int64_t utc = m_Ticks - LocalOffsetTicks(guess);
    return {utc, DateTimeKind::Utc};
}

DateTime DateTime::ToLocalTime() const {
    if (m_Kind == DateTimeKind::Local) return *this;
    return {m_Ticks + LocalOffsetTicks(m_Ticks), DateTimeKind::Local};
}

int64_t DateTime::ToBinary() const {
    constexpr uint64_t TicksMask = (uint64_t{1} << 62) - 1;
    // Stored as its UTC instant, so a value written in one zone reads back as the same instant in
    // another.
    if (m_Kind == DateTimeKind::Local) {
        uint64_t utc = static_cast<uint64_t>(ToUniversalTime().m_Ticks) & TicksMask;
        return static_cast<int64_t>(utc | (uint64_t{1} << 63));
    }
    uint64_t kindBits = m_Kind == DateTimeKind::Utc ? (uint64_t{1} << 62) : 0;
    return static_cast<int64_t>((static_cast<uint64_t>(m_Ticks) & TicksMask) | kindBits);
}

DateTime DateTime::FromBinary(int64_t data) {
    constexpr uint64_t TicksMask = (uint64_t{1} << 62) - 1;
    uint64_t u = static_cast<uint64_t>(data);
    int64_t ticks = static_cast<int64_t>(u & TicksMask);
    if (u & (uint64_t{1} << 63)) return DateTime(ticks, DateTimeKind::Utc).ToLocalTime();
    if (u & (uint64_t{1} << 62)) return {ticks, DateTimeKind::Utc};
    return {ticks, DateTimeKind::Unspecified};
}

std::string DateTime::ToString(std::string_view f) const {
    int y, mo, d;
    Civil(y, mo, d);
    std::string out;
    auto pad = [&](int64_t v, int width) {
        std::string s = std::to_string(v);
        if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
        out += s;
    };
    for (size_t i = 0; i < f.size();) {
        auto run = [&](char c) {
            size_t n = 0;
            while (i + n < f.size() && f[i + n] == c) ++n;
            return n;
        };
        char c = f[i];
        size_t n = run(c);
        switch (c) {
            case 'y':
                // One or two letters give the year within its century (2005 as "yy" is "05");
                // longer runs give the whole year, padded but never cut.
                pad(n <= 2 ? y % 100 : y, static_cast<int>(n));
                break;
            case 'M':
                pad(mo, static_cast<int>(n));
                break;
            case 'd':
                pad(d, static_cast<int>(n));
                break;
            case 'H':
                pad(Hour(), static_cast<int>(n));
                break;
            case 'h':
                pad(Hour() % 12 == 0 ? 12 : Hour() % 12, static_cast<int>(n));
                break;
            case 'm':
                pad(Minute(), static_cast<int>(n));
                break;
            case 's':
                pad(Second(), static_cast<int>(n));
                break;
            case 'f': {
                // 5 ms is 50,000 ticks, padded to "0050000", so "fff" yields "005"; further digits
                // are dropped, not rounded.
                int64_t frac = m_Ticks % TicksPerSecond;  // 7 digits
                std::string s = std::to_string(frac);
                s.insert(0, 7 - s.size(), '0');
                out += s.substr(0, n > 7 ? 7 : n);
                break;
            }
            case 't':
                out += std::string_view(Hour() < 12 ? "AM" : "PM").substr(0, n >= 2 ? 2 : 1);
                break;
            default:
                out.append(n, c);
                break;
        }
        i += n;
    }
    return out;
}

}  // namespace engine
