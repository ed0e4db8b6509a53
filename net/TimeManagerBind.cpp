// Lua exposure of the server time.
#include "net/TimeManager.h"
#include "script/BindSupport.h"

namespace brio::lua {

void BindTimeManager() {
    using net::TimeManager;
    Binder<TimeManager> b;
    b.Name("TimeManager")
        .StaticProperty("Instance", [] { return Unowned(TimeManager::Instance()); })
        .Property(
            "HeartBeatOutTime", [](const TimeManager& t) { return t.HeartBeatOutTime.load(); },
            [](TimeManager& t, int32_t v) { t.HeartBeatOutTime = v; })
        .Method("SetTimeFromServer", &TimeManager::SetTimeFromServer)
        .Method("GetSecondFromServer", &TimeManager::GetSecondFromServer)
        .Method("GetCurrentServerDateTime", &TimeManager::GetCurrentServerDateTime)
        .Method("IncreaseServerTimeBySecondInClient",
                &TimeManager::IncreaseServerTimeBySecondInClient)
        .Method("IsExceedTimeError", &TimeManager::IsExceedTimeError)
        .Method("ResetLocalCounter", &TimeManager::ResetLocalCounter)
        .Method("GetCurrentLocalDateTime", &TimeManager::GetCurrentLocalDateTime)
        .Method("GetCurrentLocalUtcDateTime", &TimeManager::GetCurrentLocalUtcDateTime)
        .Method("GetLocalDateTime", &TimeManager::GetLocalDateTime)
        .Method("GetLocalDateTimeSpan", &TimeManager::GetLocalDateTimeSpan)
        .Method("GetLocalTimeTotalSecond", &TimeManager::GetLocalTimeTotalSecond)
        .Method("GetLocalTimeTotalMillisecond", &TimeManager::GetLocalTimeTotalMillisecond)
        .Method("DefaultServerTimeZone", &TimeManager::DefaultServerTimeZone);
}

}  // namespace brio::lua
