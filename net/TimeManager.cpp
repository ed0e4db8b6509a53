/*
 * Keeps two second counters, the server's last reported second and a local copy that ticks on
 * between replies, and turns second counts into date-times. SetTimeFromServer levels both
 * counters, IncreaseServerTimeBySecondInClient moves only the local one, and IsExceedTimeError
 * measures how far they have drifted apart. The counters are read and written under m_Lock. The
 * conversions work from constant origins through AddWhole and need no lock of their own.
 */
#include "net/TimeManager.h"

#include <cstdlib>
#include <stdexcept>

namespace net {

using engine::DateTime;

namespace {
// `origin` plus whole seconds and minutes; throws std::out_of_range outside the
// years 1 to 9999.
DateTime AddWhole(const DateTime& origin, int64_t minutes, int64_t seconds) {
    // Both products and both sums are checked, because a second count from a caller can overflow
    // 64 bits before the range test sees it. With origin 1970-01-01 00:00, 0 minutes and 86400
    // seconds, the result is 1970-01-02 00:00 of the origin's kind.
    int64_t a = 0, b = 0, ticks = 0;
    if (__builtin_mul_overflow(minutes, DateTime::TicksPerMinute, &a) ||
        __builtin_mul_overflow(seconds, DateTime::TicksPerSecond, &b) ||
        __builtin_add_overflow(a, b, &ticks) ||
        __builtin_add_overflow(ticks, origin.Ticks(), &ticks) || ticks < 0 ||
        ticks > DateTime::MaxTicks)
        throw std::out_of_range(
            "The added or subtracted value results in an un-representable DateTime.");
    return DateTime(ticks, origin.Kind());
}
}  // namespace

TimeManager& TimeManager::Instance() {
    // Allocated once, on first use, and never deleted, so the object remains valid for code that
    // runs during static destruction. The language makes this initialisation thread-safe.
    static TimeManager* m_Instance = new TimeManager();
    return *m_Instance;
}

void TimeManager::SetTimeFromServer(int32_t theSecond) {
    std::lock_guard lock(m_Lock);
    // Both counters change under one lock, so no reader of the pair sees a half-made update, and
    // the drift starts again from zero.
    m_ServerSecond = theSecond;
    m_ServerSecondBackUp = theSecond;
}

int32_t TimeManager::GetSecondFromServer() const {
    std::lock_guard lock(m_Lock);
    return m_ServerSecond;
}

DateTime TimeManager::GetCurrentServerDateTime() const {
    // GetSecondFromServer takes m_Lock itself and std::mutex is not recursive, so the lock must
    // not be held here.
    int64_t second = GetSecondFromServer();
    return AddWhole(m_DefaultServerTime, m_DefaultServerTimeZone, second);
}

void TimeManager::IncreaseServerTimeBySecondInClient() {
    std::lock_guard lock(m_Lock);
    ++m_ServerSecondBackUp;
}

bool TimeManager::IsExceedTimeError() const {
    std::lock_guard lock(m_Lock);
    // Widened before subtracting, since the difference of two int32_t values may not fit in 32
    // bits.
    int64_t difference = static_cast<int64_t>(m_ServerSecondBackUp) - m_ServerSecond;
    // Drift counts in both directions, and the limit itself is still accepted: with the default of
    // 7, a drift of 7 gives false and 8 gives true.
    return std::llabs(difference) > HeartBeatOutTime.load();
}

void TimeManager::ResetLocalCounter() {
    std::lock_guard lock(m_Lock);
    m_ServerSecondBackUp = m_ServerSecond;
}

DateTime TimeManager::GetLocalDateTime(int64_t second) const {
    // The origin already stands at 08:00, which supplies the eight-hour offset: second 0 gives
    // 08:00 and second 3600 gives 09:00 on 1970-01-01.
    return AddWhole(m_LocalServerTime, 0, second);
}

double TimeManager::GetLocalDateTimeSpan(int64_t second) const {
    return AddWhole(m_LocalServerTime, m_DefaultServerTimeZone, second) - DateTime::Now();
}

int64_t TimeManager::GetLocalTimeTotalSecond() const {
    // Converting to whole seconds drops the fraction, so 1.9 seconds counts as 1.
    return DateTime::Now().TicksSince(m_LocalServerTime) / DateTime::TicksPerSecond;
}

int64_t TimeManager::GetLocalTimeTotalMillisecond() const {
    return DateTime::Now().TicksSince(m_LocalServerTime) / DateTime::TicksPerMillisecond;
}

void TimeManager::Reflect(engine::TypeBuilder<TimeManager>& t) {
    using TM = TimeManager;
    // The m_Instance getter builds its shared_ptr from an empty owner, so it points at the
    // singleton without ever deleting it. The three const members get a null setter.
    t.Name("TimeManager")
        .Field("HeartBeatOutTime", &TM::HeartBeatOutTime)
        .StaticFieldOf(
            "m_Instance", [] { return std::shared_ptr<TM>(std::shared_ptr<void>(), &Instance()); },
            nullptr, false)
        .FieldOf(
            "m_ServerSecond",
            [](const TM& m) {
                std::lock_guard<std::mutex> lock(m.m_Lock);
                return m.m_ServerSecond;
            },
            [](TM& m, int32_t v) {
                // Writes one counter only, unlike SetTimeFromServer, so setting it through
                // reflection changes the drift that IsExceedTimeError measures.
                std::lock_guard<std::mutex> lock(m.m_Lock);
                m.m_ServerSecond = v;
            },
            false)
        .FieldOf(
            "m_ServerSecondBackUp",
            [](const TM& m) {
                std::lock_guard<std::mutex> lock(m.m_Lock);
                return m.m_ServerSecondBackUp;
            },
            [](TM& m, int32_t v) {
                std::lock_guard<std::mutex> lock(m.m_Lock);
                m.m_ServerSecondBackUp = v;
            },
            false)
        .FieldOf(
            "m_DefaultServerTimeZone", [](const TM& m) { return m.m_DefaultServerTimeZone; },
            nullptr, false)
        .FieldOf(
            "m_DefaultServerTime", [](const TM& m) { return m.m_DefaultServerTime; }, nullptr,
            false)
        .FieldOf(
            "m_LocalServerTime", [](const TM& m) { return m.m_LocalServerTime; }, nullptr, false);
}

}  // namespace net
