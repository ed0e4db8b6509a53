#pragma once
// The server's clock from the last ping reply, a local count of it advanced once
// a second, the heartbeat time-out that compares the two, and conversions
// between second counts and date-times. A process-wide singleton; the counters
// take the object's lock, so any thread may use them.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/DateTime.h"
#include "engine/TypeRegistry.h"

namespace net {

class TimeManager {
public:
    static TimeManager& Instance();

    // Heartbeat time-out in seconds; scripts may change it.
    std::atomic<int32_t> HeartBeatOutTime{7};

    void SetTimeFromServer(int32_t theSecond);
    int32_t GetSecondFromServer() const;
    // The server's UTC time at its last reply.
    engine::DateTime GetCurrentServerDateTime() const;
    void IncreaseServerTimeBySecondInClient();
    // True when the local count has moved more than HeartBeatOutTime seconds away
    // from the server's second.
    bool IsExceedTimeError() const;
    void ResetLocalCounter();

    static engine::DateTime GetCurrentLocalDateTime() { return engine::DateTime::Now(); }
    static engine::DateTime GetCurrentLocalUtcDateTime() { return engine::DateTime::UtcNow(); }
    // The conversions throw std::out_of_range for a moment outside the years 1 to 9999.
    // The UTC+8 wall-clock time of a count of seconds since 1970-01-01 00:00 UTC.
    engine::DateTime GetLocalDateTime(int64_t second) const;
    // Seconds from now until GetLocalDateTime(second) (negative once it has passed).
    double GetLocalDateTimeSpan(int64_t second) const;
    // Now, counted from 1970-01-01 08:00 local.
    int64_t GetLocalTimeTotalSecond() const;
    int64_t GetLocalTimeTotalMillisecond() const;

    int32_t DefaultServerTimeZone() const { return m_DefaultServerTimeZone; }

    // The non-public members, for reflection (the counters read under the lock).
    static void Reflect(engine::TypeBuilder<TimeManager>& t);

private:
    TimeManager() = default;

    const int32_t m_DefaultServerTimeZone = 0;  // minutes
    const engine::DateTime m_DefaultServerTime{1970, 1, 1, 0, 0, 0, 0, engine::DateTimeKind::Utc};
    const engine::DateTime m_LocalServerTime{1970, 1, 1, 8, 0, 0, 0, engine::DateTimeKind::Local};

    mutable std::mutex m_Lock;
    int32_t m_ServerSecond = 0;
    int32_t m_ServerSecondBackUp = 0;
};

}  // namespace net
